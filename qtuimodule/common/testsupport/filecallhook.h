#pragma once

// Lets a test act at the moment the code under test takes a file lock, removes a file, writes
// to one, makes a folder, links a file or renames one without replacing, so that an
// interleaving of two clients on one folder, which a busy machine makes only now and then,
// happens on every run; or refuse such a call as a file system without it does
// (refuseFileCall). The test executable's own flock, unlink, write, mkdir, link and renameat2
// stand in for the system's: include this header in one source file of a test executable only.
// Nothing changes while no hook is set.

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

enum class FileCall { Lock, Unlink, Write, MakeFolder, Link, RenameNoReplace };

// Called before the call, with the path of the file: for a lock or a write, the one its
// descriptor is open on; for a link or a rename, its new name. The calls the hook makes itself go straight to the system.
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

inline int& fileCallRefusal()
{
    thread_local int error = 0;
    return error;
}

// path gives the file's path, asked only while a hook is set. Returns the errno the hook
// refused the call with, 0 to make it.
template <typename Path>
int runFileCallHook(FileCall call, const Path& path)
{
    bool& inside = inFileCallHook();
    FileCallHookState& state = fileCallHookState();
    if (inside || !state.set)
        return 0;
    FileCallHook hook;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        hook = state.hook;
    }
    if (!hook)
        return 0;
    inside = true;
    fileCallRefusal() = 0;
    hook(call, path());
    inside = false;
    return std::exchange(fileCallRefusal(), 0);
}

// Runs the hook; true, with errno set, when it refused the call.
template <typename Path>
bool refusedByHook(FileCall call, const Path& path)
{
    const int error = runFileCallHook(call, path);
    if (error != 0)
        errno = error;
    return error != 0;
}

inline QByteArray descriptorPath(int fd)
{
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

}  // namespace detail

// Called by a hook: the call it is called for fails with error instead of being made.
inline void refuseFileCall(int error)
{
    detail::fileCallRefusal() = error;
}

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
    if (testsupport::detail::refusedByHook(testsupport::FileCall::Lock,
                                           [fd] { return testsupport::detail::descriptorPath(fd); }))
        return -1;
    return int(::syscall(SYS_flock, fd, operation));
}

extern "C" int unlink(const char* path) noexcept
{
    if (testsupport::detail::refusedByHook(testsupport::FileCall::Unlink, [path] { return QByteArray(path); }))
        return -1;
    return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

extern "C" int mkdir(const char* path, mode_t mode) noexcept
{
    if (testsupport::detail::refusedByHook(testsupport::FileCall::MakeFolder, [path] { return QByteArray(path); }))
        return -1;
    return int(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

extern "C" int link(const char* from, const char* to) noexcept
{
    if (testsupport::detail::refusedByHook(testsupport::FileCall::Link, [to] { return QByteArray(to); }))
        return -1;
    return int(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept
{
    if ((flags & RENAME_NOREPLACE)
        && testsupport::detail::refusedByHook(testsupport::FileCall::RenameNoReplace, [to] { return QByteArray(to); }))
        return -1;
    return int(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    if (testsupport::detail::refusedByHook(testsupport::FileCall::Write,
                                           [fd] { return testsupport::detail::descriptorPath(fd); }))
        return -1;
    return ::syscall(SYS_write, fd, data, size);
}
