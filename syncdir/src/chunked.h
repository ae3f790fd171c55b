#pragma once

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>

#include <cstdint>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <typeinfo>

namespace syncdir::detail {

// Bounds of a chunked body's framing; every other bound of an answer is the reader's.
struct ChunkBounds
{
    // A chunk's size line with its extensions, or one trailer field.
    static constexpr std::size_t maxLineBytes = 4096;
    static constexpr int maxTrailerFields = 100;
    // Largest chunk: no entry is longer (the manifest's bound on a size).
    static constexpr int64_t maxChunkBytes = int64_t(1) << 53;
    static constexpr int maxSizeDigits = 14;  // 16^14 = 2^56, above maxChunkBytes
};

// A fault in the framing of a chunked body: the transfer failed, whatever arrived.
class ChunkError : public Poco::Net::MessageException
{
public:
    explicit ChunkError(const std::string& text) : Poco::Net::MessageException(text) {}
    const char* name() const noexcept override { return "chunked transfer"; }
    const char* className() const noexcept override { return typeid(*this).name(); }
    Poco::Exception* clone() const override { return new ChunkError(*this); }
    void rethrow() const override { throw *this; }
};

// A session that reads a chunked body to its last chunk or fails. The HTTP layer's own reader
// ends the body quietly at a size line that does not parse, at a size longer than eight digits
// and where the connection closes inside a chunk, so that a cut answer looked like a short one.
// Here each of these is the session's network exception, which every reader of a body asks
// after its last read, and the connection is closed.
template <class Session>
class StrictChunkSession : public Session
{
public:
    using Session::Session;

    std::istream& receiveResponse(Poco::Net::HTTPResponse& response) override
    {
        chunked.reset();
        std::istream& body = Session::receiveResponse(response);
        const int code = response.getStatus();
        if (!response.getChunkedTransferEncoding() || code < 200
            || code == Poco::Net::HTTPResponse::HTTP_NO_CONTENT
            || code == Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED)
            return body;
        chunked.emplace(*this);
        return *chunked;
    }

private:
    class Body : public std::streambuf
    {
    public:
        explicit Body(StrictChunkSession& s) : session(s) {}

    protected:
        int_type underflow() override
        {
            if (gptr() < egptr())
                return traits_type::to_int_type(*gptr());
            try {
                return next();
            } catch (const Poco::Exception&) {
                // A read of the socket failed; the session holds its exception.
                state = State::Failed;
                return traits_type::eof();
            }
        }

    private:
        enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };

        int_type next()
        {
            for (;;) {
                switch (state) {
                case State::Done:
                case State::Failed:
                    return traits_type::eof();
                case State::SizeLine: {
                    std::string line;
                    if (!readLine(line))
                        return fail("the connection ended before the last chunk");
                    if (!parseSize(line))
                        return traits_type::eof();
                    state = left > 0 ? State::Data : State::Trailer;
                    break;
                }
                case State::Data: {
                    const std::streamsize want =
                        left < int64_t(sizeof buffer) ? std::streamsize(left) : std::streamsize(sizeof buffer);
                    const int got = session.read(buffer, want);
                    if (got <= 0)
                        return fail("the connection ended inside a chunk, " + std::to_string(left) +
                                    " bytes before its end");
                    left -= got;
                    if (left == 0)
                        state = State::DataEnd;
                    setg(buffer, buffer, buffer + got);
                    return traits_type::to_int_type(*gptr());
                }
                case State::DataEnd: {
                    std::string line;
                    if (!readLine(line))
                        return fail("the connection ended before the last chunk");
                    if (!line.empty())
                        return fail("a chunk is longer than its size line says");
                    state = State::SizeLine;
                    break;
                }
                case State::Trailer: {
                    std::string line;
                    // A body complete to its last chunk stands without the blank line after it.
                    if (!readLine(line) || line.empty()) {
                        state = State::Done;
                        return traits_type::eof();
                    }
                    if (++trailerFields > ChunkBounds::maxTrailerFields)
                        return fail("more than " + std::to_string(ChunkBounds::maxTrailerFields) +
                                    " trailer fields");
                    break;
                }
                }
            }
        }

        // One line without its CR LF; false when the connection ends first.
        bool readLine(std::string& line)
        {
            line.clear();
            for (;;) {
                const int c = session.get();
                if (c == std::char_traits<char>::eof())
                    return false;
                if (c == '\n')
                    break;
                if (line.size() >= ChunkBounds::maxLineBytes) {
                    const std::string text = "a line of the chunk framing longer than " +
                                             std::to_string(ChunkBounds::maxLineBytes) + " bytes";
                    fail(text);
                    throw ChunkError(text);
                }
                line += char(c);
            }
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }

        // The size of the next chunk, from "hex-digits[ ][;extensions]".
        bool parseSize(const std::string& line)
        {
            std::size_t end = line.find(';');
            if (end == std::string::npos)
                end = line.size();
            while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
                --end;
            const std::string digits = line.substr(0, end);
            std::size_t first = 0;
            while (first + 1 < digits.size() && digits[first] == '0')
                ++first;
            int64_t size = 0;
            bool hex = !digits.empty();
            for (char c : digits) {
                const int v = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (v < 0) {
                    hex = false;
                    break;
                }
                if (digits.size() - first <= std::size_t(ChunkBounds::maxSizeDigits))
                    size = size * 16 + v;
            }
            if (!hex) {
                fail("a chunk size that is not a hexadecimal number: \"" + shown(line) + "\"");
                return false;
            }
            if (digits.size() - first > std::size_t(ChunkBounds::maxSizeDigits)
                || size > ChunkBounds::maxChunkBytes) {
                fail("a chunk size of " + shown(digits) + " (hexadecimal) is above the bound of " +
                     std::to_string(ChunkBounds::maxChunkBytes) + " bytes");
                return false;
            }
            left = size;
            return true;
        }

        // Outside text in a message: its first bytes, printable ones only.
        static std::string shown(const std::string& text)
        {
            std::string s;
            for (char c : text.substr(0, 40))
                s += c >= ' ' && c <= '~' ? c : '?';
            return text.size() > 40 ? s + "..." : s;
        }

        int_type fail(const std::string& text)
        {
            state = State::Failed;
            session.failTransfer(text);
            return traits_type::eof();
        }

        StrictChunkSession& session;
        State state = State::SizeLine;
        int64_t left = 0;
        int trailerFields = 0;
        char buffer[8192];
    };

    class BodyStream : public std::istream
    {
    public:
        explicit BodyStream(StrictChunkSession& s) : std::istream(nullptr), body(s) { rdbuf(&body); }

    private:
        Body body;
    };

    void failTransfer(const std::string& text)
    {
        this->setException(ChunkError(text));
        this->close();
    }

    std::optional<BodyStream> chunked;
};

}  // namespace syncdir::detail
