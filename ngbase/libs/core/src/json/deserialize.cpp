/*
 * Turns JSON text into a JsonValue tree in one pass. deserialize feeds the whole text to a
 * PushParser, a byte-driven state machine that gathers tokens in a buffer and reports events;
 * Deserializator receives them and hangs each value below the root into the innermost open
 * container. The tree grows in the builder's own root and is swapped into the target only after
 * the parser has accepted every byte and done() agrees, which is why a failure leaves the target
 * alone. Parser refusals come back as a count of accepted bytes, while failures in the builder
 * travel as exceptions through feed.
 */
#include "ng/deserialize.h"

#include <charconv>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "jsonprivate.h"
#include "ng/formatter.h"
#include "ng/require.h"

namespace ng {

namespace {

const char* const kFile = "ngbase/libs/core/src/json/deserialize";

// Parser states.
enum State {
    GO, // start
    OK, // after a complete value
    OB, // after "{"
    KE, // expecting a key
    CO, // expecting ":"
    VA, // expecting a value
    AR, // after "["
    ST, // in a string
    ES, // after a backslash
    // U1 to U4 must stay consecutive and in this order, because feed moves on with s + 1.
    U1, U2, U3, U4, // the four hexadecimal digits of \u
    MI, // after "-"
    ZE, // after a leading zero
    IN, // in the integer digits
    FR, // after "."
    FS, // in the fraction digits
    E1, // after "e"
    E2, // after the exponent's sign
    E3, // in the exponent digits
    T1, T2, T3,     // true
    F1, F2, F3, F4, // false
    N1, N2, N3,     // null
    C1, // after "/"
    C2, // in a comment
    C3, // in a comment after "*"
    D1, // after a high surrogate: expecting "\"
    D2, // expecting "u" of the low surrogate
    XX  // failed
};

// Character classes of the bytes that matter outside string runs.
enum : unsigned char {
    kOther = 0,
    kSpace = 1,  // blank, tab, line feed, carriage return
    kPlain = 2,  // stands for itself inside a string
    kDigit = 4,
    kHex = 8,
};

struct ClassTable {
    unsigned char c[256];
    constexpr ClassTable() : c()
    {
        // Bytes from 0x80 up count as plain, so UTF-8 sequences inside strings are copied byte for
        // byte without being decoded. Control bytes below 0x20 are left out, so a raw tab or line
        // feed in a string is refused.
        for (int i = 0x20; i < 256; ++i)
            c[i] = kPlain;
        c[static_cast<unsigned char>('"')] = 0;
        c[static_cast<unsigned char>('\\')] = 0;
        // The blank is both plain and whitespace, hence the |= here; the three below are
        // whitespace only.
        c[0x20] |= kSpace;
        c[0x09] = kSpace;
        c[0x0A] = kSpace;
        c[0x0D] = kSpace;
        for (int i = '0'; i <= '9'; ++i)
            c[i] |= kDigit | kHex;
        for (int i = 'a'; i <= 'f'; ++i)
            c[i] |= kHex;
        for (int i = 'A'; i <= 'F'; ++i)
            c[i] |= kHex;
    }
};
constexpr ClassTable kClass;

inline bool isSpace(unsigned char c) { return kClass.c[c] & kSpace; }
inline bool isDigit(unsigned char c) { return kClass.c[c] & kDigit; }
inline bool isHex(unsigned char c) { return kClass.c[c] & kHex; }
inline bool isPlain(unsigned char c) { return kClass.c[c] & kPlain; }
// Inside a comment: everything but "*" and the control bytes that are not whitespace.
inline bool isCommentByte(unsigned char c) { return c != '*' && (c >= 0x20 || isSpace(c)); }

unsigned hexValue(unsigned char c)
{
    // Expects a byte that isHex accepts. Setting bit 0x20 folds the case: "B" (0x42) becomes "b"
    // (0x62), and 0x62 - 0x61 + 10 gives 11.
    if (c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Numbers out of the double's range (1e400, 1e-400) read as the C library reads them: an
// infinity or zero. The "C" locale keeps the decimal point a ".".
double convertOutOfRange(const char* text)
{
    // newlocale can fail and give a null locale; the lines after the strtod_l call then decide
    // from the text alone: "-1e400" becomes minus infinity, "1e-400" zero.
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0)); // kept for the process
    if (c)
        return strtod_l(text, nullptr, c);
    const bool negative = *text == '-';
    const char* e = std::strpbrk(text, "eE");
    const bool tiny = e && e[1] == '-';
    const double magnitude = tiny ? 0.0 : HUGE_VAL;
    return negative ? -magnitude : magnitude;
}

} // namespace

namespace JsonDetail {

// Both buffers start inside the object, so short tokens and shallow nesting need no further
// allocation. Entry 0 of the mode stack is the document itself, which makes modeTop equal to the
// number of open containers.
PushParser::PushParser(const Config& cfg)
    : state(GO), config(cfg), modes(fixedModes), modeCapacity(128), token(fixedToken),
      tokenCapacity(sizeof fixedToken)
{
    modes[0] = eModeDocument;
    token[0] = 0;
}

PushParser::~PushParser()
{
    if (modes != fixedModes)
        config.release(modes);
    if (token != fixedToken)
        config.release(token);
}

PushParser* PushParser::create(const Config* config)
{
    Config cfg = config ? *config : Config();
    // The two functions are replaced as a pair, so a caller's allocate is never combined with the
    // standard free, nor the other way round.
    if (!cfg.allocate || !cfg.release) {
        cfg.allocate = &std::malloc;
        cfg.release = &std::free;
    }
    void* mem = cfg.allocate(sizeof(PushParser));
    if (!mem)
        return nullptr;
    return new (mem) PushParser(cfg);
}

void PushParser::free()
{
    // The pointer is copied first because config ends with the destructor, while the memory under
    // the object must go last.
    void (*release)(void*) = config.release;
    this->~PushParser();
    release(this);
}

bool PushParser::push(Mode mode)
{
    // With a limit of 1000, the container that would be the 1001st is refused; a negative limit
    // turns the check off.
    if (config.nestingLimit >= 0 && modeTop >= config.nestingLimit)
        return false;
    // The first growth comes at modeTop 127, from 128 entries to 256. Under the default limit of
    // 127 the check above refuses first, so the fixed stack is enough. A Mode is one byte, so the
    // capacity is also the byte count.
    if (modeTop + 1 >= modeCapacity) {
        const int capacity = modeCapacity * 2;
        auto* grown = static_cast<Mode*>(config.allocate(static_cast<std::size_t>(capacity)));
        if (!grown)
            return false;
        std::memcpy(grown, modes, static_cast<std::size_t>(modeTop + 1));
        if (modes != fixedModes)
            config.release(modes);
        modes = grown;
        modeCapacity = capacity;
    }
    modes[++modeTop] = mode;
    return true;
}

bool PushParser::pop(Mode mode)
{
    if (modeTop <= 0 || modes[modeTop] != mode)
        return false;
    --modeTop;
    return true;
}

// Doubles until needed fits: a token needing 8001 bytes goes from 3500 through 7000 to 14000. The
// old buffer is released only after the copy, and a failed allocation leaves token and capacity as
// they were.
bool PushParser::grow(std::size_t needed)
{
    std::size_t capacity = tokenCapacity;
    while (capacity < needed)
        capacity *= 2;
    auto* grown = static_cast<char*>(config.allocate(capacity));
    if (!grown)
        return false;
    std::memcpy(grown, token, tokenLength);
    if (token != fixedToken)
        config.release(token);
    token = grown;
    tokenCapacity = capacity;
    return true;
}

inline bool PushParser::appendByte(char c)
{
    // Room for two: the byte and the terminating zero that is written later without a check of its
    // own.
    if (tokenLength + 2 > tokenCapacity && !grow(tokenLength + 2))
        return false;
    token[tokenLength++] = c;
    return true;
}

inline bool PushParser::appendBytes(const char* bytes, std::size_t n)
{
    if (tokenLength + n + 1 > tokenCapacity && !grow(tokenLength + n + 1))
        return false;
    std::memcpy(token + tokenLength, bytes, n);
    tokenLength += n;
    return true;
}

// Encodes cp as UTF-8 in one to four bytes. U+00E9, for example, takes the two-byte branch: 0xC0 |
// 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9. Surrogates must not arrive here; U4 combines or refuses
// them first.
bool PushParser::appendCodePoint(unsigned cp)
{
    char b[4];
    std::size_t n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        n = 1;
        if (cp == 0)
            tokenHasZero = true;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6));
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (cp >> 12));
        b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | (cp >> 18));
        b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    return appendBytes(b, n);
}

inline bool PushParser::deliver(int event)
{
    if (!config.callback)
        return true;
    Value v;
    return config.callback(config.context, event, &v) != 0;
}

bool PushParser::deliverNumber()
{
    const int event = type == eTokenInteger ? eInteger : eFloat;
    // Reset first, so that the number is delivered once even though several kinds of byte can
    // trigger the delivery.
    type = eNone;
    token[tokenLength] = 0;
    if (!config.callback)
        return true;
    Value v;
    if (config.numbersAsText) {
        v.text = token;
        v.length = tokenLength;
    } else {
        auto r = std::from_chars(token, token + tokenLength, v.number);
        // from_chars leaves the number unchanged when it is out of range, so without this step
        // 1e400 would read as 0.
        if (r.ec == std::errc::result_out_of_range)
            v.number = convertOutOfRange(token);
    }
    return config.callback(config.context, event, &v) != 0;
}

// Delivers the number or literal that ended before the current byte.
inline bool PushParser::deliverPending()
{
    // A number has no closing byte of its own, and literals are treated the same way, so the
    // following comma, bracket or comment delivers them. In [12] the digits only collect, and the
    // "]" first sends eInteger, then eArrayEnd.
    switch (type) {
    case eTokenInteger:
    case eTokenFloat:
        return deliverNumber();
    case eTokenNull:
        type = eNone;
        return deliver(eNull);
    case eTokenTrue:
        type = eNone;
        return deliver(eTrue);
    case eTokenFalse:
        type = eNone;
        return deliver(eFalse);
    default:
        return true;
    }
}

bool PushParser::feed(int byte)
{
    const char c = static_cast<char>(byte);
    return feed(&c, 1) == 1;
}

bool PushParser::done() const
{
    // An open string, number or comment has another state, and an open container keeps modeTop
    // above 0. GO is accepted too, so empty text, whitespace and closed comments alone count as
    // complete.
    return (state == GO || state == OK) && modeTop == 0;
}

std::size_t PushParser::feed(const char* bytes, std::size_t length)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes);
    const auto* p = begin;
    const auto* const end = begin + length;
    // The state is kept in a local and written back only when feed returns, so a callback that
    // throws leaves the parser unfit for more input; deserialize frees it then. Between calls,
    // token and modes live in members, so a text may be split anywhere.
    int s = state;

// p still points at the refused byte when this jumps, which makes p - begin the number of accepted
// bytes.
#define NG_FAIL() goto failed
// Not wrapped in do/while: the continue must reach the byte loop.
#define NG_NEXT(next) \
    {                 \
        s = (next);   \
        ++p;          \
        continue;     \
    }

    while (p < end) {
        const unsigned char c = *p;
        switch (s) {
        case GO:
        case OK:
        case OB:
        case KE:
        case CO:
        case VA:
        case AR:
            if (isSpace(c)) {
                ++p;
                while (p < end && isSpace(*p))
                    ++p;
                continue;
            }
            switch (c) {
            case '/':
                if (!config.allowComments)
                    NG_FAIL();
                // When a comment follows the 1 in an array, its first "/" sends the 1, the end of
                // the comment restores OK, and the next comma finds nothing pending.
                if (!deliverPending())
                    NG_FAIL();
                commentReturnState = s;
                inComment = true;
                NG_NEXT(C1);
            case '{':
                if (s != GO && s != VA && s != AR)
                    NG_FAIL();
                if (!push(eModeObjectKey) || !deliver(eObjectBegin))
                    NG_FAIL();
                NG_NEXT(OB);
            case '[':
                if (s != GO && s != VA && s != AR)
                    NG_FAIL();
                if (!push(eModeArray) || !deliver(eArrayBegin))
                    NG_FAIL();
                NG_NEXT(AR);
            case '}':
                // An empty object closes from OB, a filled one from OK. KE is not among them, so a
                // trailing comma as in {"a":1,} is refused.
                if (s == OB) {
                    if (modes[modeTop] != eModeObjectKey)
                        NG_FAIL();
                } else if (s != OK || modes[modeTop] != eModeObjectValue) {
                    NG_FAIL();
                }
                if (!deliverPending() || !deliver(eObjectEnd))
                    NG_FAIL();
                --modeTop;
                NG_NEXT(OK);
            case ']':
                // AR allows [], while a trailing comma as in [1,] leaves VA, which is refused
                // here.
                if ((s != AR && s != OK) || modes[modeTop] != eModeArray)
                    NG_FAIL();
                if (!deliverPending() || !deliver(eArrayEnd))
                    NG_FAIL();
                --modeTop;
                NG_NEXT(OK);
            case ':':
                if (s != CO || modes[modeTop] != eModeObjectKey)
                    NG_FAIL();
                // The top mode tells ST whether a string is a key, so it changes at the colon and
                // back at the comma.
                modes[modeTop] = eModeObjectValue;
                NG_NEXT(VA);
            case ',':
                if (s != OK)
                    NG_FAIL();
                if (modes[modeTop] == eModeObjectValue) {
                    if (!deliverPending())
                        NG_FAIL();
                    modes[modeTop] = eModeObjectKey;
                    NG_NEXT(KE);
                }
                if (modes[modeTop] == eModeArray) {
                    if (!deliverPending())
                        NG_FAIL();
                    NG_NEXT(VA);
                }
                NG_FAIL();
            case '"':
                if (s != OB && s != KE && s != VA && s != AR)
                    NG_FAIL();
                tokenLength = 0;
                tokenHasZero = false;
                type = eTokenString;
                NG_NEXT(ST);
            default:
                break;
            }
            // From here on the byte must start a number or literal. GO is refused, so a text such
            // as 12 or true is no valid document.
            if (s != VA && s != AR)
                NG_FAIL();
            tokenLength = 0;
            switch (c) {
            case '-':
                if (!appendByte('-'))
                    NG_FAIL();
                NG_NEXT(MI);
            case '0':
                if (!appendByte('0'))
                    NG_FAIL();
                NG_NEXT(ZE);
            case 't':
                if (!appendByte('t'))
                    NG_FAIL();
                NG_NEXT(T1);
            case 'f':
                if (!appendByte('f'))
                    NG_FAIL();
                NG_NEXT(F1);
            case 'n':
                if (!appendByte('n'))
                    NG_FAIL();
                NG_NEXT(N1);
            default:
                if (c >= '1' && c <= '9') {
                    if (!appendByte(static_cast<char>(c)))
                        NG_FAIL();
                    NG_NEXT(IN);
                }
                NG_FAIL();
            }

        case ST: {
            // Plain bytes are copied as one run; an empty run means that c itself is a quote, a
            // backslash or a control byte, and the last of these fails.
            const auto* run = p;
            while (p < end && isPlain(*p))
                ++p;
            if (p != run) {
                if (!appendBytes(reinterpret_cast<const char*>(run),
                                 static_cast<std::size_t>(p - run))) {
                    // Take what fits; the first byte that does not fails.
                    const std::size_t room = tokenCapacity - tokenLength - 1;
                    std::memcpy(token + tokenLength, run, room);
                    tokenLength += room;
                    p = run + room;
                    NG_FAIL();
                }
                continue;
            }
            if (c == '"') {
                token[tokenLength] = 0;
                type = eNone;
                Value v;
                // The text points into the token buffer, which the next token overwrites, so the
                // callback must copy what it wants to keep.
                v.text = token;
                v.length = tokenLength;
                v.containsZero = tokenHasZero;
                const bool isKey = modes[modeTop] == eModeObjectKey;
                if (config.callback &&
                    !config.callback(config.context, isKey ? eKey : eString, &v))
                    NG_FAIL();
                NG_NEXT(isKey ? CO : OK);
            }
            if (c == '\\') {
                escaped = true;
                NG_NEXT(ES);
            }
            NG_FAIL();
        }

        case ES: {
            escaped = false;
            char decoded;
            switch (c) {
            case '"': decoded = '"'; break;
            case '\\': decoded = '\\'; break;
            case '/': decoded = '/'; break;
            case 'b': decoded = '\b'; break;
            case 'f': decoded = '\f'; break;
            case 'n': decoded = '\n'; break;
            case 'r': decoded = '\r'; break;
            case 't': decoded = '\t'; break;
            case 'u':
                escapeValue = 0;
                NG_NEXT(U1);
            default:
                NG_FAIL();
            }
            if (!appendByte(decoded))
                NG_FAIL();
            NG_NEXT(ST);
        }

        case U1:
        case U2:
        case U3:
            if (!isHex(c))
                NG_FAIL();
            escapeValue = escapeValue * 16 + hexValue(c);
            NG_NEXT(s + 1);

        case U4: {
            if (!isHex(c))
                NG_FAIL();
            const unsigned cp = escapeValue * 16 + hexValue(c);
            if (highSurrogate) {
                if (cp < 0xDC00 || cp > 0xDFFF)
                    NG_FAIL();
                const unsigned full = 0x10000 + (highSurrogate - 0xD800) * 0x400 + (cp - 0xDC00);
                highSurrogate = 0;
                if (!appendCodePoint(full))
                    NG_FAIL();
                NG_NEXT(ST);
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                highSurrogate = cp;
                NG_NEXT(D1);
            }
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                NG_FAIL();
            if (!appendCodePoint(cp))
                NG_FAIL();
            NG_NEXT(ST);
        }

        case D1:
            if (c != '\\')
                NG_FAIL();
            NG_NEXT(D2);
        case D2:
            if (c != 'u')
                NG_FAIL();
            escapeValue = 0;
            NG_NEXT(U1);

        case MI:
            if (c == '0') {
                if (!appendByte('0'))
                    NG_FAIL();
                NG_NEXT(ZE);
            }
            if (c >= '1' && c <= '9') {
                if (!appendByte(static_cast<char>(c)))
                    NG_FAIL();
                NG_NEXT(IN);
            }
            NG_FAIL();

        case IN: {
            const auto* run = p;
            while (p < end && isDigit(*p))
                ++p;
            // A non-empty run returns to the loop, because the input may have ended inside the
            // number; the next byte, perhaps from a later feed, decides. An empty run falls
            // through to the tests shared with ZE.
            if (p != run) {
                if (!appendBytes(reinterpret_cast<const char*>(run),
                                 static_cast<std::size_t>(p - run))) {
                    // Back to the start of the run, since none of it was stored, so the count of
                    // accepted bytes stays right.
                    p = run;
                    NG_FAIL();
                }
                continue;
            }
        }
            [[fallthrough]];
        case ZE:
            if (c == '.') {
                if (!appendByte('.'))
                    NG_FAIL();
                NG_NEXT(FR);
            }
            if (c == 'e' || c == 'E') {
                if (!appendByte(static_cast<char>(c)))
                    NG_FAIL();
                NG_NEXT(E1);
            }
            // Reached only after a leading zero: 01 and -01 are refused, while 0.1 has gone to FR
            // above.
            if (isDigit(c))
                NG_FAIL();
            type = eTokenInteger;
            s = OK; // the byte is looked at again as the one after a value
            continue;

        case FR:
            if (!isDigit(c) || !appendByte(static_cast<char>(c)))
                NG_FAIL();
            NG_NEXT(FS);

        case FS: {
            const auto* run = p;
            while (p < end && isDigit(*p))
                ++p;
            if (p != run) {
                if (!appendBytes(reinterpret_cast<const char*>(run),
                                 static_cast<std::size_t>(p - run))) {
                    p = run;
                    NG_FAIL();
                }
                continue;
            }
            if (c == 'e' || c == 'E') {
                if (!appendByte(static_cast<char>(c)))
                    NG_FAIL();
                NG_NEXT(E1);
            }
            type = eTokenFloat;
            s = OK;
            continue;
        }

        case E1:
            // The sign is optional: 1e5 falls through to E2, which demands a digit, so 1e or 1e+
            // followed by anything else fails.
            if (c == '+' || c == '-') {
                if (!appendByte(static_cast<char>(c)))
                    NG_FAIL();
                NG_NEXT(E2);
            }
            [[fallthrough]];
        case E2:
            if (!isDigit(c) || !appendByte(static_cast<char>(c)))
                NG_FAIL();
            NG_NEXT(E3);

        case E3: {
            const auto* run = p;
            while (p < end && isDigit(*p))
                ++p;
            if (p != run) {
                if (!appendBytes(reinterpret_cast<const char*>(run),
                                 static_cast<std::size_t>(p - run))) {
                    p = run;
                    NG_FAIL();
                }
                continue;
            }
            // A comment directly after the exponent digits is not accepted.
            if (c == '/')
                NG_FAIL();
            type = eTokenFloat;
            s = OK;
            continue;
        }

        case T1: if (c != 'r' || !appendByte('r')) NG_FAIL(); NG_NEXT(T2);
        case T2: if (c != 'u' || !appendByte('u')) NG_FAIL(); NG_NEXT(T3);
        case T3:
            if (c != 'e' || !appendByte('e'))
                NG_FAIL();
            // The literal is complete but not yet sent; a following letter, as in truex, meets OK
            // and is refused.
            type = eTokenTrue;
            NG_NEXT(OK);
        case F1: if (c != 'a' || !appendByte('a')) NG_FAIL(); NG_NEXT(F2);
        case F2: if (c != 'l' || !appendByte('l')) NG_FAIL(); NG_NEXT(F3);
        case F3: if (c != 's' || !appendByte('s')) NG_FAIL(); NG_NEXT(F4);
        case F4:
            if (c != 'e' || !appendByte('e'))
                NG_FAIL();
            type = eTokenFalse;
            NG_NEXT(OK);
        case N1: if (c != 'u' || !appendByte('u')) NG_FAIL(); NG_NEXT(N2);
        case N2: if (c != 'l' || !appendByte('l')) NG_FAIL(); NG_NEXT(N3);
        case N3:
            if (c != 'l' || !appendByte('l'))
                NG_FAIL();
            type = eTokenNull;
            NG_NEXT(OK);

        case C1:
            if (c != '*')
                NG_FAIL();
            NG_NEXT(C2);
        case C2:
            while (p < end && isCommentByte(*p))
                ++p;
            if (p == end)
                continue;
            if (*p != '*')
                NG_FAIL();
            NG_NEXT(C3);
        case C3:
            if (c == '/') {
                inComment = false;
                NG_NEXT(commentReturnState);
            }
            // Stays in C3, so that a comment ending in several stars still closes at the slash.
            if (c == '*')
                NG_NEXT(C3);
            if (!isCommentByte(c))
                NG_FAIL();
            NG_NEXT(C2);

        // XX ends up here, so a parser that has failed accepts no further byte.
        default:
            NG_FAIL();
        }
    }
    state = s;
    return length;

failed:
    state = XX;
    return static_cast<std::size_t>(p - begin);
#undef NG_FAIL
#undef NG_NEXT
}

// --- building the tree ---

int Deserializator::jsonParserCallback(void* context, int event, const PushParser::Value* value)
{
    static_cast<Deserializator*>(context)->add(event, value);
    // Never asks the parser to stop; trouble in add leaves as an exception and passes through feed
    // to deserialize.
    return 1;
}

void Deserializator::add(int event, const PushParser::Value* value)
{
    switch (event) {
    case PushParser::eKey: {
        const std::size_t n = value->containsZero ? std::strlen(value->text) : value->length;
        key.assign(value->text, n);
        keyPending = true;
        return;
    }
    case PushParser::eArrayEnd:
    case PushParser::eObjectEnd:
        if (!stack.empty())
            stack.pop_back();
        return;
    case PushParser::eArrayBegin:
    case PushParser::eObjectBegin:
    case PushParser::eInteger:
    case PushParser::eFloat:
    case PushParser::eNull:
    case PushParser::eTrue:
    case PushParser::eFalse:
    case PushParser::eString:
        break;
    default:
        throwRequireFailed("false", kFile, __LINE__,
                           "ng::JsonDetail::Deserializator::jsonParserCallback", nullptr);
    }

    JsonValue* container = stack.empty() ? nullptr : stack.back();
    // The parser sends a key before each member's value, so its own events do not end here.
    if (container && container->p->vt == JsonValue::eObject && !keyPending)
        throwRequireFailed("false", kFile, __LINE__,
                           "ng::JsonDetail::Deserializator::jsonParserCallback", nullptr);

    // The new value: root, a member made in its node, or a new element owned here until the
    // array holds it.
    std::unique_ptr<JsonValue, void (*)(JsonValue*)> element(nullptr, &deleteValue);
    JsonValue* e = &root;
    if (container) {
        Private& c = *container->p;
        if (c.vt == JsonValue::eArray) {
            element.reset(newValue());
            e = element.get();
        } else {
            Object& o = *c.vu.o;
            // Keys often arrive in order (ng writes them so): try the end first.
            if (o.empty() || KeyLess()(o.rbegin()->first, key)) {
                // The hint at the end spares a search when keys come in ascending order. The key
                // is moved into its node; the next eKey assigns it anew.
                e = &o.emplace_hint(o.end(), std::piecewise_construct,
                                    std::forward_as_tuple(std::move(key)), std::forward_as_tuple())
                         ->second;
            } else {
                auto it = o.lower_bound(std::string_view(key));
                // lower_bound gives the first name not less than key, which is either the name
                // itself or the right hint for a new node.
                if (it == o.end() || it->first != key)
                    it = o.emplace_hint(it, std::piecewise_construct,
                                        std::forward_as_tuple(std::move(key)),
                                        std::forward_as_tuple());
                e = &it->second; // a repeated name: the last value wins
            }
            keyPending = false;
        }
    }
    Private& v = *e->p;
    switch (event) {
    case PushParser::eArrayBegin:
        v.become(JsonValue::eArray);
        break;
    case PushParser::eObjectBegin:
        v.become(JsonValue::eObject);
        break;
    case PushParser::eInteger:
    case PushParser::eFloat:
        v.clear();
        v.vt = JsonValue::eNumber;
        v.vu.d = value->number;
        break;
    case PushParser::eNull:
        v.clear();
        break;
    case PushParser::eTrue:
    case PushParser::eFalse:
        v.clear();
        v.vt = JsonValue::eBoolean;
        v.vu.b = event == PushParser::eTrue;
        break;
    case PushParser::eString: {
        // Taken as a C string: text after a zero byte is lost.
        const std::size_t n = value->containsZero ? std::strlen(value->text) : value->length;
        // Allocated before v is cleared, so that a failed allocation leaves v as it was.
        String* text = poolNew<String>(value->text, n);
        v.clear();
        v.vu.s = text;
        v.vt = JsonValue::eString;
        break;
    }
    default:
        break;
    }
    if (element) {
        // Ownership passes only after push_back has succeeded; if it throws, element still frees
        // the value.
        container->p->vu.a->push_back(e);
        element.release();
    }
    // The pointer stays valid while the container is open: elements are heap values of their own
    // and members sit in map nodes, so later additions do not move them.
    if (event == PushParser::eArrayBegin || event == PushParser::eObjectBegin)
        stack.push_back(e);
}

} // namespace JsonDetail

namespace {

// Frees the parser on every way out of deserialize. release clears the pointer, so the explicit
// calls there and the destructor do not free it twice.
struct ParserHolder {
    JsonDetail::PushParser* parser = nullptr;
    ~ParserHolder() { release(); }
    void release()
    {
        if (parser)
            parser->free();
        parser = nullptr;
    }
};

// The line and byte at which the byte at index `at` was fed. A carriage return directly
// followed by a line feed is not fed once a byte has been accepted; the line feed that follows
// it counts as byte 1 of the next line.
void position(const char* text, std::size_t at, std::int64_t& line, std::int64_t& byte)
{
    line = 1;
    byte = 1;
    std::size_t i = 0;
    while (i < at) {
        ++byte;
        std::size_t next = i + 1;
        if (text[next] == '\n') {
            ++line;
            byte = 1;
        } else if (text[next] == '\r' && text[next + 1] == '\n') {
            ++line;
            byte = 1;
            ++next;
        }
        i = next;
    }
}

// Stores a failure message in the holder; an exception while composing it is reported in its
// place.
template <class Compose>
void storeFailure(JsonError* error, Compose compose)
{
    std::string message;
    try {
        message = compose();
    } catch (const std::exception& e) {
        // Building this message allocates and can itself throw, so it is guarded too.
        try {
            message = Formatter("JsonDeserializator exception: %s")(e.what());
        } catch (...) {
            message = "JsonDeserializator unknown exception: %s";
        }
    } catch (...) {
        message = "JsonDeserializator unknown exception: %s";
    }
    error->failed = true;
    error->message.swap(message);
}

} // namespace

void deserialize(JsonValue& target, const char* text, JsonError* error)
{
    if (error) {
        error->failed = false;
        error->message.clear();
    }
    if (!text)
        text = "";

    std::optional<JsonDetail::Deserializator> builder; // made inside the try: it allocates
    ParserHolder holder;
    const std::size_t length = std::strlen(text);
    // The value length stands for "no byte was refused"; a text that stops too early is told apart
    // by failedAtEnd.
    std::size_t failedAt = length;
    bool failedAtEnd = false;
    try {
        builder.emplace();
        JsonDetail::PushParser::Config config;
        config.callback = &JsonDetail::Deserializator::jsonParserCallback;
        config.context = &*builder;
        config.nestingLimit = JsonDetail::kMaxNestingDepth;
        config.allowComments = true;
        config.numbersAsText = false;
        holder.parser = JsonDetail::PushParser::create(&config);
        if (!holder.parser)
            throw std::bad_alloc();
        builder->stack.reserve(32);
        const std::size_t accepted = holder.parser->feed(text, length);
        if (accepted < length)
            failedAt = accepted;
        else if (!holder.parser->done())
            failedAtEnd = true;
    } catch (const std::exception& e) {
        holder.release();
        // Without an error holder the original exception goes on to the caller with its type
        // intact.
        if (!error)
            throw;
        storeFailure(error, [&] {
            return Formatter("Exception caught during JSON parsing: %s")(e.what());
        });
        return;
    } catch (...) {
        holder.release();
        if (!error)
            throw;
        storeFailure(error, [] { return std::string("Unknown exception caught during JSON parsing"); });
        return;
    }
    holder.release();

    if (failedAt < length || failedAtEnd) {
        auto compose = [&] {
            if (failedAtEnd)
                return std::string("JSON parser error at end of string");
            std::size_t at = failedAt;
            if (at > 0 && text[at] == '\r' && text[at + 1] == '\n')
                ++at; // the line feed after it takes its place
            std::int64_t line, byte;
            position(text, at, line, byte);
            return Formatter("JSON parser error at line %s byte %s").arg(line).arg(byte).str();
        };
        if (!error)
            throw std::runtime_error(compose());
        storeFailure(error, compose);
        return;
    }
    // The last step, and one that cannot throw. The old value of target ends up in the builder and
    // is freed with it; text may even point into target, as it is no longer read.
    target.swap(builder->root);
}

} // namespace ng
