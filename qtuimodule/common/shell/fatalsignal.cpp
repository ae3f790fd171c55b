#include "fatalsignal.h"

#include "runjournal.h"

#include <csignal>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace QtUI {

namespace {

int logDescriptor = -1;
long utcOffsetSeconds = 0;
bool installed = false;

struct Fatal
{
    int number;
    const char* name;
};
const Fatal kFatal[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGABRT, "SIGABRT"},
                        {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"}};
constexpr int kFatalCount = int(sizeof kFatal / sizeof kFatal[0]);
// The handler that a library had put in our place, called after the line.
struct sigaction displaced[kFatalCount];

// Appends text to the line within its room; no allocation.
void add(char* line, size_t room, size_t& length, const char* text)
{
    while (*text && length + 1 < room)
        line[length++] = *text++;
    line[length] = '\0';
}

void addTwoDigits(char* line, size_t room, size_t& length, long value)
{
    const char digits[3] = {char('0' + value / 10 % 10), char('0' + value % 10), '\0'};
    add(line, room, length, digits);
}

void writeAll(int fd, const char* text, size_t length)
{
    while (fd >= 0 && length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void onFatalSignal(int number)
{
    // A library's handler may raise the signal again on its way out: one line all the same.
    static volatile std::sig_atomic_t told = 0;
    const bool first = told == 0;
    told = 1;
    const char* name = "a fatal signal";
    int index = -1;
    for (int i = 0; i < kFatalCount; ++i)
        if (kFatal[i].number == number) {
            name = kFatal[i].name;
            index = i;
        }
    char line[512];
    size_t length = 0;
    line[0] = '\0';
    // The log's "[hh:mm:ss] " from the clock alone: the local time's offset was taken before.
    const long seconds = ((long(::time(nullptr)) + utcOffsetSeconds) % 86400 + 86400) % 86400;
    add(line, sizeof line, length, "[");
    addTwoDigits(line, sizeof line, length, seconds / 3600);
    add(line, sizeof line, length, ":");
    addTwoDigits(line, sizeof line, length, seconds / 60 % 60);
    add(line, sizeof line, length, ":");
    addTwoDigits(line, sizeof line, length, seconds % 60);
    add(line, sizeof line, length, "] [Corventa]: The program ends on ");
    add(line, sizeof line, length, name);
    const char* test = RunJournal::currentTestText();
    if (test[0] != '\0') {
        add(line, sizeof line, length, " during ");
        add(line, sizeof line, length, test);
    }
    add(line, sizeof line, length, ".\n");
    if (first) {
        writeAll(logDescriptor, line, length);
        // Standard error gets the line without the time.
        const size_t stamp = 11;
        writeAll(STDERR_FILENO, line + stamp, length - stamp);
    }
    // A library's own handler (one that removes its temporary files) runs next, once.
    if (index >= 0 && displaced[index].sa_handler != SIG_DFL
        && displaced[index].sa_handler != SIG_IGN && displaced[index].sa_handler != nullptr) {
        const struct sigaction library = displaced[index];
        displaced[index].sa_handler = SIG_DFL;
        ::sigaction(number, &library, nullptr);
        ::raise(number);
    }
    // Then the signal ends the process as it would have, with its core dump.
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
    ::raise(number);
}

void install(int i)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a raise inside the handler is delivered at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    struct sigaction before;
    if (::sigaction(kFatal[i].number, &action, &before) == 0 && before.sa_handler != onFatalSignal)
        displaced[i] = before;
}

} // namespace

void logFatalSignals(int logFd)
{
    if (installed)
        return;
    installed = true;
    logDescriptor = logFd;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local))
        utcOffsetSeconds = local.tm_gmtoff;
    for (int i = 0; i < kFatalCount; ++i) {
        std::memset(&displaced[i], 0, sizeof displaced[i]);
        displaced[i].sa_handler = SIG_DFL;
        install(i);
    }
}

void keepFatalSignalsLogged()
{
    if (!installed)
        return;
    for (int i = 0; i < kFatalCount; ++i) {
        struct sigaction current;
        if (::sigaction(kFatal[i].number, nullptr, &current) == 0 && current.sa_handler != onFatalSignal)
            install(i);
    }
}

} // namespace QtUI
