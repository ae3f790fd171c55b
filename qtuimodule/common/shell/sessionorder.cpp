#include "sessionorder.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace QtUI {

const char SessionOrder::kFileName[] = ".session-order";

SessionOrder::SessionOrder(const QString& resultsDir) : m_path(QDir(resultsDir).filePath(QLatin1String(kFileName))) {}

bool SessionOrder::open(bool exclusive, bool make, QString& reason)
{
    return m_file.open(m_path, make, exclusive, HeldFile::kLockWaitMs, reason);
}

bool SessionOrder::read(QHash<QString, qint64>& positions, qint64& lines, QString& reason) const
{
    positions.clear();
    lines = 0;
    const int fd = m_file.descriptor();
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        reason = qt_error_string(fd < 0 ? EBADF : errno);
        return false;
    }
    if (info.st_size > kMaxBytes) {
        reason = QStringLiteral("larger than %1 bytes").arg(kMaxBytes);
        return false;
    }
    QByteArray bytes(int(info.st_size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = qt_error_string(errno);
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(int(done));
    // A last line without its line feed is one that a client ending mid-write left unfinished.
    int start = 0;
    for (int end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        if (end > start)
            positions.insert(QFile::decodeName(bytes.mid(start, end - start)), lines);
        ++lines;
    }
    return true;
}

bool SessionOrder::append(const QString& name, QString& reason)
{
    const int fd = m_file.descriptor();
    if (fd < 0 || !m_file.isWritable()) {
        reason = qt_error_string(fd < 0 ? EBADF : EACCES);
        return false;
    }
    QByteArray line = QFile::encodeName(name) + '\n';
    const off_t end = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (end < 0 || (end > 0 && ::pread(fd, &last, 1, end - 1) != 1)) {
        reason = qt_error_string(errno);
        return false;
    }
    // An unfinished line of a client that ended mid-write is not joined to this one.
    if (last != '\n')
        line.prepend('\n');
    if (const int error = writeAll(fd, line)) {
        reason = qt_error_string(error);
        return false;
    }
    if (::fsync(fd) != 0 && errno != EINVAL) {
        reason = qt_error_string(errno);
        return false;
    }
    return true;
}

bool SessionOrder::remove(QString& reason)
{
    return m_file.remove({}, &reason);
}

}  // namespace QtUI
