#pragma once

// Lets a test act at the moment the code under test takes a file lock, removes a file, writes
// to one or makes a folder, so that an interleaving of two clients on one folder, which a busy machine makes only
// now and then, happens on every run. The test executable's own flock, unlink, write and mkdir stand in
// for the system's: include this header in one source file of a test executable only. Nothing
// changes while no hook is set.

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

enum class FileCall { Lock, Unlink, Write, MakeFolder };

// Called before the call, with the path of the file: for a lock or a write, the one its
// descriptor is open on. The calls the hook makes itself go straight to the system.
using FileCallHook = std::function<void(FileCall call, const QByteArray& path)>;

namespace detail {

struct FileCallHookState
{
    std::mutex mutex;
    FileCallHook hook;
    std::atomic<bool> set{false};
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

// path gives the file's path, asked only while a hook is set.
template <typename Path>
void runFileCallHook(FileCall call, const Path& path)
{
    bool& inside = inFileCallHook();
    FileCallHookState& state = fileCallHookState();
    if (inside || !state.set)
        return;
    FileCallHook hook;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        hook = state.hook;
    }
    if (!hook)
        return;
    inside = true;
    hook(call, path());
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
        state.set = bool(hook);
        state.hook = std::move(hook);
    }
};

}  // namespace testsupport

extern "C" int flock(int fd, int operation) noexcept
{
    testsupport::detail::runFileCallHook(testsupport::FileCall::Lock, [fd] { return testsupport::detail::descriptorPath(fd); });
    return int(::syscall(SYS_flock, fd, operation));
}

extern "C" int unlink(const char* path) noexcept
{
    testsupport::detail::runFileCallHook(testsupport::FileCall::Unlink, [path] { return QByteArray(path); });
    return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

extern "C" int mkdir(const char* path, mode_t mode) noexcept
{
    testsupport::detail::runFileCallHook(testsupport::FileCall::MakeFolder, [path] { return QByteArray(path); });
    return int(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    testsupport::detail::runFileCallHook(testsupport::FileCall::Write, [fd] { return testsupport::detail::descriptorPath(fd); });
    return ::syscall(SYS_write, fd, data, size);
}
