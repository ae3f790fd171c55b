#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ng/json.h"

namespace ng {

struct JsonError {
    bool failed = false;
    std::string message;
};

// Parses the zero-terminated text (one object or one array; block comments allowed between
// tokens; an empty text, or one of only whitespace and comments, gives null). On success target
// receives the tree and error (when given) reads false and empty. On failure target is
// unchanged and error holds the message; without error a parse failure is thrown as
// std::runtime_error and any other exception propagates. Documents nested deeper than
// kMaxNestingDepth containers are refused as parse errors. A null text reads as empty.
void deserialize(JsonValue& target, const char* text, JsonError* error = nullptr);

namespace JsonDetail {

// Open containers the deserializer accepts; writing, copying and freeing a value recurse once
// per level, so this keeps them well inside any thread's stack.
constexpr int kMaxNestingDepth = 1000;

// Single-pass push parser: fed one byte at a time (or a run of bytes), it reports events to a
// callback. Strings, numbers and literals collect in a token buffer that starts inside the
// parser, as does the mode stack; both grow by doubling.
class PushParser {
public:
    enum Event {
        eArrayBegin = 1,
        eArrayEnd = 2,
        eObjectBegin = 3,
        eObjectEnd = 4,
        eInteger = 5,
        eFloat = 6,
        eNull = 7,
        eTrue = 8,
        eFalse = 9,
        eString = 10,
        eKey = 11
    };

    struct Value {
        double number = 0;         // eInteger, eFloat (unless numbersAsText)
        const char* text = nullptr; // eString, eKey, and numbers with numbersAsText
        std::size_t length = 0;
        bool containsZero = false; // the text holds a zero byte (from \u0000)
    };

    // Returns nonzero to go on; zero makes the byte that caused the event fail.
    typedef int (*Callback)(void* context, int event, const Value* value);

    struct Config {
        Callback callback = nullptr;
        void* context = nullptr;
        int nestingLimit = 127; // open containers; negative for none
        bool allowComments = false;
        bool numbersAsText = false;
        void* (*allocate)(std::size_t) = nullptr; // standard allocator when null
        void (*release)(void*) = nullptr;
    };

    // Null when the parser's memory cannot be had. Without a configuration: limit 127, no
    // comments, numbers converted, the standard allocator, no callback.
    static PushParser* create(const Config* config = nullptr);
    void free();

    // True to go on; false when the byte breaks the grammar or memory runs out. After false the
    // parser must not be fed again.
    bool feed(int byte);
    // Feeds bytes in order and returns how many were accepted (length when all were); the byte
    // after them, if any, failed.
    std::size_t feed(const char* bytes, std::size_t length);
    // True when the text may end here.
    bool done() const;

    enum Mode : unsigned char { eModeDocument, eModeArray, eModeObjectKey, eModeObjectValue };
    enum TokenType { eNone, eTokenInteger, eTokenFloat, eTokenNull, eTokenTrue, eTokenFalse,
                     eTokenString };

    int state;
    int type = eNone;       // what the token buffer holds
    bool escaped = false;   // previous string byte was a backslash
    bool inComment = false;
    int commentReturnState = 0;
    unsigned highSurrogate = 0; // pending high surrogate, 0 when none
    unsigned escapeValue = 0;   // the \u digits so far
    bool tokenHasZero = false;  // a \u0000 went into the buffer

private:
    explicit PushParser(const Config& config);
    ~PushParser();
    PushParser(const PushParser&) = delete;
    PushParser& operator=(const PushParser&) = delete;

    bool push(Mode mode);
    bool pop(Mode mode);
    bool grow(std::size_t needed);
    bool appendByte(char c);
    bool appendBytes(const char* bytes, std::size_t n);
    bool appendCodePoint(unsigned cp);
    bool deliver(int event);
    bool deliverPending();
    bool deliverNumber();

    Config config;
    Mode* modes;
    int modeTop = 0; // index of the top entry
    int modeCapacity;
    char* token;
    std::size_t tokenLength = 0;
    std::size_t tokenCapacity;
    Mode fixedModes[128];
    char fixedToken[3500];
};

// Builds the tree from the parser's events.
class Deserializator {
public:
    static int jsonParserCallback(void* context, int event, const PushParser::Value* value);

    JsonValue root;
    std::vector<JsonValue*> stack; // containers still open, innermost last
    bool keyPending = false;
    std::string key;

private:
    void add(int event, const PushParser::Value* value);
};

} // namespace JsonDetail
} // namespace ng
