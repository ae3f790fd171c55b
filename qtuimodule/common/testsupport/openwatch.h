/*
 * Watches a file through inotify: the constructor registers the watch, and opens() drains the
 * queued events into a running total. Check valid() first, as a failed registration would leave
 * the total at zero.
 */
#pragma once

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

// Counts the opens of one file, by anybody, from its making on.
class OpenWatch
{
public:
    explicit OpenWatch(const QString& path)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch(fd < 0 ? -1 : inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_OPEN))
    {
    }
    ~OpenWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool valid() const { return watch >= 0; }

    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        // The descriptor is non-blocking, so an empty queue ends the loop instead of waiting.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                ++count;
        }
        return count;
    }

private:
    // Declared before watch because watch's initialiser uses it.
    int fd;
    int watch;
    int count = 0;
};

}  // namespace testsupport
