#pragma once

// Lets a test act at the moment the code under test takes a file lock or removes a file, so that
// an interleaving of two clients on one folder, which a busy machine makes only now and then,
// happens on every run. The test executable's own flock and unlink stand in for the system's:
// include this header in one source file of a test executable only. Nothing changes while no
// hook is set.

#include <QByteArray>
#include <QFile>

#include <functional>
#include <mutex>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

enum class FileCall { Lock, Unlink };

// Called before the call, with the path of the file: for a lock, the one its descriptor is open
// on. The calls the hook makes itself go straight to the system.
using FileCallHook = std::function<void(FileCall call, const QByteArray& path)>;

namespace detail {

struct FileCallHookState
{
    std::mutex mutex;
    FileCallHook hook;
};

inline FileCallHookState& fileCallHookState()
{
    static FileCallHookState* state = new FileCallHookState;
    return *state;
}

inline bool& inFileCallHook()
{
    thread_local bool inside = false;
    return inside;
}

inline void runFileCallHook(FileCall call, const QByteArray& path)
{
    bool& inside = inFileCallHook();
    if (inside)
        return;
    FileCallHook hook;
    {
        FileCallHookState& state = fileCallHookState();
        std::lock_guard<std::mutex> lock(state.mutex);
        hook = state.hook;
    }
    if (!hook)
        return;
    inside = true;
    hook(call, path);
    inside = false;
}

inline QByteArray descriptorPath(int fd)
{
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

}  // namespace detail

// Sets the hook until the end of its scope.
class ScopedFileCallHook
{
public:
    explicit ScopedFileCallHook(FileCallHook hook) { set(std::move(hook)); }
    ~ScopedFileCallHook() { set({}); }
    ScopedFileCallHook(const ScopedFileCallHook&) = delete;
    ScopedFileCallHook& operator=(const ScopedFileCallHook&) = delete;

private:
    static void set(FileCallHook hook)
    {
        detail::FileCallHookState& state = detail::fileCallHookState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.hook = std::move(hook);
    }
};

}  // namespace testsupport

extern "C" int flock(int fd, int operation) noexcept
{
    testsupport::detail::runFileCallHook(testsupport::FileCall::Lock, testsupport::detail::descriptorPath(fd));
    return int(::syscall(SYS_flock, fd, operation));
}

extern "C" int unlink(const char* path) noexcept
{
    testsupport::detail::runFileCallHook(testsupport::FileCall::Unlink, QByteArray(path));
    return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
