#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <istream>
#include <streambuf>

namespace syncdir::detail {

// Reads at most `limit` bytes from another stream, so that one entry of a stream run (a gzip
// member or raw bytes) never consumes bytes of the next one, whatever an inflater reads ahead.
// Each byte taken from the source is added to `received` when given, as it arrives, so that
// another thread can watch a transfer's rate while a reader waits for a whole block.
class LimitedStreamBuf : public std::streambuf
{
public:
    LimitedStreamBuf(std::istream& source, int64_t limit, std::atomic<int64_t>* received = nullptr)
        : src(source), left(limit), counted(received)
    {
    }

    int64_t remaining() const { return left; }

    // Skips what is left of the budget; false when the source ends first.
    bool drain()
    {
        setg(buffer, buffer, buffer);
        while (left > 0) {
            if (underflow() == traits_type::eof())
                return false;
            setg(buffer, buffer, buffer);
        }
        return true;
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (left <= 0)
            return traits_type::eof();
        const std::streamsize want = left < int64_t(sizeof buffer) ? std::streamsize(left)
                                                                    : std::streamsize(sizeof buffer);
        // One byte blocking, then whatever has already arrived: a slow body still moves on.
        src.read(buffer, 1);
        std::streamsize got = src.gcount();
        if (got <= 0)
            return traits_type::eof();
        if (want > 1)
            got += std::max<std::streamsize>(0, src.readsome(buffer + 1, want - 1));
        left -= got;
        if (counted)
            *counted += got;
        setg(buffer, buffer, buffer + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::istream& src;
    int64_t left;
    std::atomic<int64_t>* counted;
    char buffer[8192];
};

class LimitedInputStream : public std::istream
{
public:
    LimitedInputStream(std::istream& source, int64_t limit,
                       std::atomic<int64_t>* received = nullptr)
        : std::istream(nullptr), buf(source, limit, received)
    {
        rdbuf(&buf);
    }
    bool drain() { return buf.drain(); }
    // Bytes of the budget not taken from the source yet.
    int64_t remaining() const { return buf.remaining(); }

private:
    LimitedStreamBuf buf;
};

}  // namespace syncdir::detail
