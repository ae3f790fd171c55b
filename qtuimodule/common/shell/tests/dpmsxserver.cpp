/*
 * A small X server for tests, speaking just enough of the X11 protocol over loopback TCP for an
 * Xlib client to open a display and to read and set the DPMS stages and the screen saver time-out.
 * The constructor claims a free display number and starts a thread, which serves one client at a
 * time until the destructor sets the stop flag. The stages and the time-out are shared between
 * that thread and the test under the mutex. Nothing is drawn, and a request outside the known set
 * is counted and answered with an error.
 */
#include "dpmsxserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The core requests this server answers, by major opcode.
constexpr uint8_t kGetProperty = 20;
// Xlib's XSync sends this request to wait for a round trip, so it needs a reply although no input
// exists here.
constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kCreateGC = 55; // Xlib's default context of the screen, made at opening
constexpr uint8_t kFreeGC = 60;
constexpr uint8_t kQueryExtension = 98;
constexpr uint8_t kSetScreenSaver = 107;
constexpr uint8_t kGetScreenSaver = 108;
// The major opcode this server gives DPMS, and DPMS's minor opcodes.
constexpr uint8_t kDpms = 140;
constexpr uint8_t kDpmsGetVersion = 0;
constexpr uint8_t kDpmsCapable = 1;
constexpr uint8_t kDpmsGetTimeouts = 2;
constexpr uint8_t kDpmsSetTimeouts = 3;
constexpr uint8_t kDpmsEnable = 4;
constexpr uint8_t kDpmsDisable = 5;
constexpr uint8_t kDpmsInfo = 7;
constexpr uint8_t kBadRequest = 1;
constexpr uint8_t kBadValue = 2;
constexpr uint32_t kRoot = 0x100;

// A display number whose TCP port (6000 + n) is free on 127.0.0.1.
constexpr int kFirstDisplay = 150;
// With the first number this covers ports 6150 to 6400.
constexpr int kLastDisplay = 400;

// Low byte first, the order of the little-endian clients that serveClient() accepts. The string
// must already be long enough.
void put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = char(v & 0xff);
    s[at + 1] = char((v >> 8) & 0xff);
}

void put32(std::string& s, size_t at, uint32_t v)
{
    put16(s, at, v & 0xffff);
    put16(s, at + 2, v >> 16);
}

uint32_t get16(const std::string& s, size_t at)
{
    // The casts to uint8_t keep a byte such as 0xff from being sign-extended where char is signed.
    return uint8_t(s[at]) | (uint32_t(uint8_t(s[at + 1])) << 8);
}

// X11 pads variable-length data to four bytes: 25 becomes 28, and 28 stays 28.
size_t padded(size_t n)
{
    return (n + 3) & ~size_t(3);
}

// Blocks until n bytes have come; a closed connection or an error gives false. With n = 0 it
// succeeds without reading, as for a client that sends no authorization.
bool readAll(int fd, std::string& out, size_t n)
{
    out.assign(n, '\0');
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, &out[done], n - done);
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

// The reply to a little-endian client's connection setup: one 1024 x 768 TrueColor screen.
std::string setupReply()
{
    const std::string vendor = "Corventa test DPMS server";
    std::string body(32, '\0');
    put32(body, 0, 1);          // release
    put32(body, 4, 0x00200000); // resource-id base
    put32(body, 8, 0x001fffff); // resource-id mask
    put16(body, 16, uint32_t(vendor.size()));
    put16(body, 18, 0xffff); // maximum request length
    body[20] = 1;            // screens
    body[21] = 1;            // pixmap formats
    body[24] = 32;           // bitmap scanline unit
    body[25] = 32;           // bitmap scanline pad
    body[26] = 8;            // min keycode
    body[27] = char(255);    // max keycode
    body += vendor + std::string(padded(vendor.size()) - vendor.size(), '\0');
    // The one pixmap format: depth 24, 32 bits per pixel, scanlines padded to 32 bits.
    std::string format(8, '\0');
    format[0] = 24;
    format[1] = 32;
    format[2] = 32;
    body += format;
    std::string screen(40, '\0');
    put32(screen, 0, kRoot);
    put32(screen, 4, 0x20);       // default colormap
    put32(screen, 8, 0xffffff);   // white
    put32(screen, 12, 0);         // black
    put16(screen, 20, 1024);
    put16(screen, 22, 768);
    put16(screen, 24, 270);
    put16(screen, 26, 203);
    put16(screen, 28, 1);
    put16(screen, 30, 1);
    put32(screen, 32, 0x21);      // root visual
    screen[38] = 24;              // root depth
    screen[39] = 1;               // depths
    std::string depth(8, '\0');
    depth[0] = 24;
    put16(depth, 2, 1);
    std::string visual(24, '\0');
    put32(visual, 0, 0x21);
    visual[4] = 4; // TrueColor
    visual[5] = 8;
    put16(visual, 6, 256);
    put32(visual, 8, 0xff0000);
    put32(visual, 12, 0x00ff00);
    put32(visual, 16, 0x0000ff);
    // The order is fixed by the protocol: a screen is followed by its depths, and each depth by
    // its visuals. The counts set above, one of each, tell the client how far to read.
    body += screen + depth + visual;
    std::string head(8, '\0');
    head[0] = 1; // success
    put16(head, 2, 11);
    put16(head, 4, 0);
    // Counted in four-byte units without the eight bytes of the head: 32 + 28 + 8 + 40 + 8 + 24 =
    // 140 bytes, so 35.
    put16(head, 6, uint32_t(body.size() / 4));
    return head + body;
}

std::string reply(uint16_t sequence, uint8_t data = 0)
{
    // The extra length at byte 4 stays 0, so an answer has to fit into these 32 bytes. The client
    // matches it to its request by the sequence number.
    std::string r(32, '\0');
    r[0] = 1;
    r[1] = char(data);
    put16(r, 2, sequence);
    return r;
}

std::string error(uint16_t sequence, uint8_t code, uint32_t value, uint8_t major, uint8_t minor)
{
    // Byte 0 stays 0, which marks an error; a reply has 1 there.
    std::string e(32, '\0');
    e[1] = char(code);
    put16(e, 2, sequence);
    put32(e, 4, value);
    put16(e, 8, minor);
    e[10] = char(major);
    return e;
}

} // namespace

DpmsXServer::DpmsXServer()
{
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd < 0)
        return;
    // Lets a port be bound again while connections of an earlier run still linger in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    for (int n = kFirstDisplay; n <= kLastDisplay && displayName.isEmpty(); ++n) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(6000 + n));
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listenFd, 4) == 0)
            displayName = "127.0.0.1:" + QByteArray::number(n);
    }
    // No number was free: the name stays empty and no thread starts, which the destructor allows
    // for with joinable().
    if (displayName.isEmpty()) {
        ::close(listenFd);
        listenFd = -1;
        return;
    }
    // Started last, because the thread reads listenFd without a lock.
    thread = std::thread([this] { serve(); });
}

DpmsXServer::~DpmsXServer()
{
    // The thread sees the flag once a poll of 50 ms runs out. The listening socket is closed only
    // after the join, so the thread never polls a closed descriptor.
    stopping = true;
    if (thread.joinable())
        thread.join();
    if (listenFd >= 0)
        ::close(listenFd);
}

// Stores the stages as given, without the order check that a client's request has to pass.
void DpmsXServer::setStages(const Stages& stages)
{
    std::lock_guard<std::mutex> lock(mutex);
    dpms = stages;
}

DpmsXServer::Stages DpmsXServer::stages() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return dpms;
}

int DpmsXServer::screenSaverTimeout() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return screenSaver;
}

void DpmsXServer::serve()
{
    while (!stopping) {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        // Returns when the connection ends; until then a further client waits in the listen queue.
        serveClient(fd);
        ::close(fd);
    }
}

void DpmsXServer::serveClient(int fd)
{
    std::string setup;
    // The first byte names the client's byte order. Only 'l', little-endian, is served, since the
    // helpers write no other; another client is dropped without a reply.
    if (!readAll(fd, setup, 12) || setup[0] != 'l')
        return;
    std::string authorization;
    // The authorization name and data are padded separately, so lengths 18 and 16 take 20 + 16 =
    // 36 bytes. They are not checked, but must be read so that the next read starts at the first
    // request.
    if (!readAll(fd, authorization, padded(get16(setup, 6)) + padded(get16(setup, 8))) || !writeAll(fd, setupReply()))
        return;
    uint16_t sequence = 0;
    for (;;) {
        // Each request is read whole, however the client's next ones are on their way; a client
        // that has gone, or the end of the test, ends the connection.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0)
            return;
        // The stop flag is looked at only when nothing is waiting, so requests that have already
        // arrived are answered first.
        if (ready == 0) {
            if (stopping)
                return;
            continue;
        }
        std::string head;
        if (!readAll(fd, head, 4))
            return;
        // The length is in four-byte units and includes this head: 2 means 8 bytes, of which 4 are
        // still to come.
        const size_t length = size_t(get16(head, 2)) * 4;
        std::string request = head;
        if (length > 4) {
            std::string rest;
            if (!readAll(fd, rest, length - 4))
                return;
            request += rest;
        }
        // Requests without a reply count too, or later answers would carry numbers the client does
        // not expect. It wraps at 16 bits, as the protocol's does.
        ++sequence;
        const uint8_t major = uint8_t(request[0]);
        const uint8_t minor = uint8_t(request[1]);
        std::string answer;
        if (major == kQueryExtension && request.size() >= 8) {
            // The length at byte 4 cuts off the padding after the name. The size check above keeps
            // substr() from throwing on a short request.
            const std::string name = request.substr(8, get16(request, 4));
            answer = reply(sequence);
            // Any other extension keeps 0 in the present byte, and the client treats it as absent.
            if (name == "DPMS") {
                answer[8] = 1;
                answer[9] = char(kDpms);
            }
        } else if (major == kCreateGC || major == kFreeGC) {
            // No reply; nothing is drawn.
        } else if (major == kGetProperty) {
            answer = reply(sequence); // no such property
        } else if (major == kGetInputFocus) {
            answer = reply(sequence, 1);
            put32(answer, 8, 1); // PointerRoot
        } else if (major == kGetScreenSaver) {
            answer = reply(sequence);
            std::lock_guard<std::mutex> lock(mutex);
            put16(answer, 8, uint32_t(screenSaver));
            // The interval and the two preferences are fixed; only the time-out is kept from a
            // client's request.
            put16(answer, 10, 600);
            answer[12] = 1;
            answer[13] = 1;
        } else if (major == kSetScreenSaver && request.size() >= 8) {
            // Read as signed because -1 asks for the default: 0xffff becomes -1 and is stored as
            // 600. 0, which switches the saver off, is stored as it is.
            const int16_t timeout = int16_t(get16(request, 4));
            std::lock_guard<std::mutex> lock(mutex);
            screenSaver = timeout < 0 ? 600 : timeout;
        } else if (major == kDpms && minor == kDpmsGetVersion) {
            answer = reply(sequence);
            put16(answer, 8, 1);
            put16(answer, 10, 1);
        } else if (major == kDpms && minor == kDpmsCapable) {
            answer = reply(sequence);
            answer[8] = 1;
        } else if (major == kDpms && minor == kDpmsGetTimeouts) {
            answer = reply(sequence);
            std::lock_guard<std::mutex> lock(mutex);
            put16(answer, 8, uint32_t(dpms.standby));
            put16(answer, 10, uint32_t(dpms.suspend));
            put16(answer, 12, uint32_t(dpms.off));
        } else if (major == kDpms && minor == kDpmsSetTimeouts && request.size() >= 10) {
            // A stage of 0 is off and is not checked itself. Standby 0, suspend 600, off 300 is
            // refused with 300 as the bad value, and the old stages stay; standby 300, suspend
            // 600, off 900 is taken.
            const Stages asked{int(get16(request, 4)), int(get16(request, 6)), int(get16(request, 8))};
            // As the X server's DPMS: a stage that is on comes no earlier than the one before.
            if (asked.off != 0 && asked.off < asked.suspend) {
                answer = error(sequence, kBadValue, uint32_t(asked.off), major, minor);
            } else if (asked.suspend != 0 && asked.suspend < asked.standby) {
                answer = error(sequence, kBadValue, uint32_t(asked.suspend), major, minor);
            } else {
                std::lock_guard<std::mutex> lock(mutex);
                dpms = asked;
            }
        } else if (major == kDpms && (minor == kDpmsEnable || minor == kDpmsDisable)) {
            // No reply; the stages stay as they are.
        } else if (major == kDpms && minor == kDpmsInfo) {
            answer = reply(sequence);
            answer[10] = 1; // on, at power level 0
        } else {
            ++unknown;
            std::fprintf(stderr, "[DpmsXServer]: unknown request %u.%u\n", unsigned(major), unsigned(minor));
            // Without an answer, a client that expects a reply to this request would wait for it
            // forever.
            answer = error(sequence, kBadRequest, 0, major, minor);
        }
        // An empty answer stands for a request that has no reply. The mutex is released by now, so
        // a slow client cannot hold up the test's own calls.
        if (!answer.empty() && !writeAll(fd, answer))
            return;
    }
}
