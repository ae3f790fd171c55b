#include "resourcehandler.h"

#include "builtinresources.h"
#include "dictionary.h"
#include "heldfile.h"
#include "logger.h"
#include "fatalsignal.h"
#include "runjournal.h"
#include "sessionorder.h"
#include "treeremoval.h"

#include "platform/files/regularfile.h"

#ifdef CORVENTA_HAVE_TFW_HOST
#include "tfw/preload.h"
#endif

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QtUI {
namespace {

void printError(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void logLine(const QString& text, bool echo = true)
{
    Logger::log(text.toStdString(), echo);
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// A copy of the built-in CA bundle (a few hundred kilobytes) is compared within this bound.
constexpr qint64 kMaxCertificateBytes = qint64(4) << 20;

// A copy of the certificate, or the built-in one; a FIFO or a device in its place is no copy.
bool readFileBytes(const QString& path, QByteArray& bytes)
{
    QString reason;
    return ResourceHandler::readDataFile(path, kMaxCertificateBytes, bytes, reason);
}

// A test id names its result file: only a plain name inside the session directory will do.
bool isPlainFileName(const std::string& name)
{
    if (name.empty() || name.front() == '.')
        return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

const char kHistorySeparator[] = "@@@";
constexpr int kUtf8Mib = 106;
const char kUtf8Bom[] = "\xEF\xBB\xBF";
// A session is written into a hidden folder of this suffix beside the sessions, and takes its
// name only once every file in it is whole on the disk.
const char kStagingSuffix[] = ".partial";
// Sessions started within one second share a name; a later one takes the next free second, so
// the name still reads as the session's time. Beyond this many taken seconds the run is not
// stored.
constexpr int kMaxSessionNameTries = 100;
// Staging names drawn for one save before it gives up (each is unique but for a rare clash).
constexpr int kMaxStagingTries = 16;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

bool isStagingName(const QString& name)
{
    return name.size() > 1 + int(sizeof kStagingSuffix - 1) && name.startsWith(QLatin1Char('.'))
           && name.endsWith(QLatin1String(kStagingSuffix));
}

// Removes a staging entry that no living save holds: a link is removed itself, a folder only
// when its lock can be taken. False when something could not be removed.
bool removeAbandonedStaging(const QString& path, QString& reason)
{
    const QByteArray native = nativePath(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        // Not a folder: only a link is the client's to remove; a file of that name is nobody's.
        if (QFileInfo(path).isSymLink())
            return removeTree(path, &reason);
        return true;
    }
    bool removed = true;
    // Locked, then still the folder of that name: a save that renamed it to its session's name
    // lets go of its lock only after the rename, so a lock taken then holds the stored session,
    // which is not the clean-up's to empty.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && HeldFile::isNamedBy(fd, path)) {
        removed = removeContents(fd, &reason);
        if (removed && ::rmdir(native.constData()) != 0 && errno != ENOENT) {
            reason = QFile::decodeName(native) + QStringLiteral(": ") + qt_error_string(errno);
            removed = false;
        }
    }
    // EWOULDBLOCK: a save in progress. Any other failure: whether one runs cannot be told, so the
    // folder stays.
    ::close(fd);
    return removed;
}

// Renames a finished session in, never over anything: 0, or the errno of the failure (EEXIST
// when the name is taken).
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno == ENOTEMPTY ? EEXIST : errno;
    // A file system without that flag: the name is claimed by creating it, then replaced by
    // the rename (a folder replaces an empty folder).
    if (::mkdir(to.constData(), 0777) != 0)
        return errno;
    if (::rename(from.constData(), to.constData()) == 0)
        return 0;
    const int error = errno;
    ::rmdir(to.constData());
    return error;
}

// Closes a descriptor once, keeping the errno of the call that failed before.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // The close that tells whether the written bytes were taken (some file systems report a
    // full disk only here).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

enum class SessionRead { Read, CannotOpen, NotAFile, TooLarge, Failed };

// Reads one file of a stored session (or another file of the data) whole, within the bound, as
// every file of the data is read: a FIFO, a device (a link to /dev/zero) or a file that grows
// while it is read is refused rather than waited for or read without end.
SessionRead readSessionFile(const QString& path, QByteArray& bytes, QString& reason,
                            qint64 maxBytes = ResourceHandler::kMaxSessionFileBytes)
{
    using platform::files::Refusal;
    Refusal refusal = Refusal::None;
    if (ResourceHandler::readDataFile(path, maxBytes, bytes, reason, &refusal)) {
        if (bytes.startsWith(kUtf8Bom))
            bytes.remove(0, 3);
        return SessionRead::Read;
    }
    switch (refusal) {
    case Refusal::NotRegular:
        return SessionRead::NotAFile;
    case Refusal::TooLarge:
        return SessionRead::TooLarge;
    case Refusal::ReadFailed:
        return SessionRead::Failed;
    default:
        return SessionRead::CannotOpen;
    }
}

// Reads a file of the history; every refusal but a missing file is logged with its reason.
bool readHistoryFile(const QString& path, QByteArray& bytes)
{
    QString reason;
    const SessionRead read = readSessionFile(path, bytes, reason);
    if (read == SessionRead::Read)
        return true;
    const QString name = ResourceHandler::hideHomePath(QFileInfo(path).fileName());
    switch (read) {
    case SessionRead::Read:
        return true;
    case SessionRead::CannotOpen:
        if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
            logLine(QStringLiteral("[Resourcehandler]: Cannot open history file."));
        return false;
    case SessionRead::NotAFile:
        logLine(QStringLiteral("[Resourcehandler]: History file is not a regular file, skipped: ") + name);
        return false;
    case SessionRead::TooLarge:
        logLine(QStringLiteral("[Resourcehandler]: History file is larger than %1 bytes, skipped: ")
                    .arg(ResourceHandler::kMaxSessionFileBytes)
                + name);
        return false;
    case SessionRead::Failed:
        logLine(QStringLiteral("[Resourcehandler]: Cannot read history file: ") + name + QStringLiteral(": ") + reason);
        return false;
    }
    return false;
}

// A stored result's file name, as the name filter "*.json" of a folder listing matches it:
// without regard to case.
bool isResultFileName(const QString& name)
{
    return name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
}

// A configuration name as the history keeps it: UTF-8 that reads back to the same bytes, so that
// the key it goes into survives every trip through a QString. A name in another encoding (a
// driver's Latin-1) is read as Latin-1.
std::string asHistoryText(const std::string& bytes)
{
    if (QString::fromStdString(bytes).toStdString() == bytes)
        return bytes;
    return QString::fromLatin1(bytes.data(), int(bytes.size())).toStdString();
}

// The configuration names of a "configurations" text: lines as QTextStream::readLine splits
// them, at "\n" or "\r\n", a last line without line end counted, nothing after the last line end.
std::vector<std::string> splitLines(const QByteArray& bytes)
{
    std::vector<std::string> lines;
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        int lineEnd = end;
        if (lineEnd > start && bytes.at(lineEnd - 1) == '\r')
            --lineEnd;
        lines.push_back(asHistoryText(std::string(bytes.constData() + start, size_t(lineEnd - start))));
        start = end + 1;
    }
    return lines;
}

// Writes a new file whole and onto the disk; false with the system's reason otherwise.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString& reason)
{
    Descriptor fd(::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    const int error = fd.get() < 0 ? errno : writeAll(fd.get(), bytes);
    if (error == 0 && ::fsync(fd.get()) == 0 && fd.close())
        return true;
    reason = qt_error_string(error ? error : errno);
    return false;
}

// Makes the names in a folder last on the disk. A file system that cannot sync a folder
// keeps its names as well as it can: that is no failure.
bool syncDirectory(const QString& path, QString& reason)
{
    Descriptor fd(::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0 && (::fsync(fd.get()) == 0 || errno == EINVAL || errno == ENOTSUP) && fd.close())
        return true;
    reason = qt_error_string(errno);
    return false;
}

// Adds one stored result text to the list of its session. The key is the session's name,
// with "@@@" and the configuration name when the result's configId resolves it; the caller
// keeps the key of the last result that parsed. False (logged) when the text is no result.
bool addHistoryResult(const std::string& session, const QString& fileName, const QByteArray& bytes,
                      const std::function<const std::vector<std::string>&()>& names, std::string& key,
                      tfw::TestResultList& list)
{
    tfw::TestResult result;
    std::string error;
    if (!tfw::fromJsonString(bytes.toStdString(), result, &error)) {
        logLine(QStringLiteral("[Resourcehandler]: Cannot parse history file: ") + ResourceHandler::hideHomePath(fileName));
        return false;
    }
    std::string resultKey = session;
    if (!result.results.empty()) {
        const std::vector<std::string>& configurations = names();
        const int index = result.results.front().compute_result.configId;
        std::string configName;
        if (index >= 0 && size_t(index) < configurations.size()) {
            configName = configurations[size_t(index)];
            resultKey += kHistorySeparator + configName;
        }
        for (tfw::ResultItem& item : result.results) {
            item.compute_result.device_driver = item.compute_result.device_name;
            item.compute_result.device_name = configName;
        }
    }
    list.push_back(result);
    key = resultKey;
    return true;
}

// Reads a dictionary file of the synchronised data as the text to load, decoded as a text stream
// reads the file (the locale's codec; a byte-order mark of UTF-16 or UTF-32 names its encoding);
// one that cannot be opened gives an empty text. A byte that does not decode becomes the
// replacement character, with a line saying so: one stray byte costs one letter, not the
// language. False, with a line saying why, for one that is not a regular file or passes the
// size bound: it loads nothing.
bool readDictionaryFile(const QString& path, QString& text)
{
    text.clear();
    QByteArray bytes;
    QString reason;
    const QString name = QFileInfo(path).fileName();
    switch (readSessionFile(path, bytes, reason, DictionaryLimits::kMaxFileBytes)) {
    case SessionRead::Read:
        break;
    case SessionRead::CannotOpen:
        printError(QStringLiteral("[Resourcehandler]: Cannot open dictionary file for read."));
        return true;
    case SessionRead::NotAFile:
        printError(QStringLiteral("[Resourcehandler]: Dictionary file is not a regular file, skipped: ") + name);
        return false;
    case SessionRead::TooLarge:
        printError(QStringLiteral("[Resourcehandler]: Dictionary file is larger than %1 bytes, skipped: ")
                       .arg(DictionaryLimits::kMaxFileBytes)
                   + name);
        return false;
    case SessionRead::Failed:
        printError(QStringLiteral("[Resourcehandler]: Cannot read dictionary file: ") + name + QStringLiteral(": ")
                   + reason);
        return false;
    }
    // The codec the stream below chooses, asked beforehand how much of the file it cannot decode.
    QTextCodec::ConverterState state;
    QTextCodec::codecForUtfText(bytes, QTextCodec::codecForLocale())->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        printError(QStringLiteral("[Resourcehandler]: Dictionary file holds bytes that do not decode, read as U+FFFD: ")
                   + name);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&buffer);
    text = in.readAll();
    return true;
}

// A service's test list holds tens of tests (the reader bounds how many); its file is refused
// beyond this size before it is parsed. The texts that are no dictionary key show on every
// test's rows, so the size bounds what a start builds as the count does.
constexpr qint64 kMaxTestListBytes = 1024 * 1024;

}  // namespace

// The folder one save writes into: a name of its own and an exclusive lock on it for as long
// as the save runs, so that another client on the same results folder (whose history load
// removes what a save cut short left behind) leaves it alone. The lock ends with the process,
// so what a client that died left behind is removed by the next load.
class Staging
{
public:
    Staging() = default;
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging() { close(); }

    bool create(const QString& resultsDir, const QString& session, QString& reason)
    {
        for (int attempt = 0; attempt < kMaxStagingTries; ++attempt) {
            close();
            m_path = ResourceHandler::withTrailingSlash(resultsDir) + QLatin1Char('.') + session + QLatin1Char('-')
                     + QString::number(QRandomGenerator::system()->generate64(), 16) + QLatin1String(kStagingSuffix);
            const QByteArray native = nativePath(m_path);
            if (::mkdir(native.constData(), 0777) != 0) {
                if (errno == EEXIST)
                    continue;
                // Another client's load removed the results folder as empty after this save made
                // it: make it again.
                if (errno == ENOENT && ::mkdir(nativePath(resultsDir).constData(), 0777) == 0)
                    continue;
                reason = qt_error_string(errno);
                return false;
            }
            m_fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (m_fd < 0) {
                // Another client took it for left behind before it was locked: draw again.
                if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
                    continue;
                reason = qt_error_string(errno);
                return false;
            }
            if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    continue;
                // A file system without locks: the save goes on unguarded, as before.
                logLine(QStringLiteral("[ResourceHandler]: Cannot lock the folder of a save: ") + qt_error_string(errno));
            }
            // Locked, but perhaps only after another client removed it: then it is gone.
            struct stat opened, named;
            if (::fstat(m_fd, &opened) == 0 && ::lstat(native.constData(), &named) == 0 && opened.st_dev == named.st_dev
                && opened.st_ino == named.st_ino)
                return true;
        }
        close();
        reason = qt_error_string(EEXIST);
        return false;
    }

    QString path() const { return m_path; }

    // Removes the folder and what is in it, unless it was closed (once it has the session's name).
    void remove()
    {
        if (m_fd < 0)
            return;
        QString reason;
        if (!removeContents(m_fd, &reason) || (::rmdir(nativePath(m_path).constData()) != 0 && errno != ENOENT)) {
            if (reason.isEmpty())
                reason = qt_error_string(errno);
            logLine(QStringLiteral("[ResourceHandler]: Cannot remove the folder of a save: ") + reason);
        }
        close();
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    QString m_path;
    int m_fd = -1;
};

// Directory layout ------------------------------------------------------------------------------

ResourceHandler::Layout ResourceHandler::resolveLayout(const QString& exeDir, const QString& writableLocation)
{
    Layout layout;
    if (exeDir.endsWith(QLatin1String("MacOS"))) {
        layout.installRoot = exeDir + QStringLiteral("/../Resources");
        layout.installConfig = layout.installRoot + QStringLiteral("/config");
        layout.installData = layout.installRoot + QStringLiteral("/data");
        layout.plugins = layout.installRoot + QStringLiteral("/plugins");
        layout.output = writableLocation;
    } else if (exeDir.endsWith(QLatin1String("bin"))) {
        layout.installRoot = exeDir;
        layout.installConfig = layout.installRoot + QStringLiteral("/../config");
        layout.installData = layout.installRoot + QStringLiteral("/../data");
        layout.plugins = layout.installRoot + QStringLiteral("/../plugins");
        layout.output = layout.installRoot + QStringLiteral("/../output");
    } else {
        layout.installRoot = exeDir;
        layout.installConfig = layout.installRoot + QStringLiteral("/config");
        layout.installData = layout.installRoot + QStringLiteral("/data");
        layout.plugins = layout.installRoot + QStringLiteral("/plugins");
        layout.output = writableLocation;
    }
    return layout;
}

// Construction ----------------------------------------------------------------------------------

QString ResourceHandler::folderNameProblem(const QByteArray& folder)
{
    // Every path of the program is text: Qt names files through the locale's encoding, the
    // tests and the synchroniser through UTF-8. A folder whose bytes are not the same text both
    // ways would be a different folder on one of them (beside the real one, named with U+FFFD).
    const QString text = QFile::decodeName(folder);
    if (QFile::encodeName(text) == folder && text.toUtf8() == folder)
        return QString();
    QTextCodec* utf8 = QTextCodec::codecForMib(106);
    QString shown;
    for (int at = 0; at < folder.size();) {
        // The longest valid UTF-8 character here, else the byte written as \xHH.
        int taken = 0;
        for (int length = 1; length <= 4 && at + length <= folder.size() && taken == 0; ++length) {
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            const QString character = utf8->toUnicode(folder.constData() + at, length, &state);
            if (state.invalidChars == 0 && state.remainingChars == 0 && !character.isEmpty())
                taken = length;
        }
        if (taken == 0) {
            shown += QStringLiteral("\\x%1").arg(uchar(folder.at(at)), 2, 16, QLatin1Char('0'));
            taken = 1;
        } else {
            shown += QString::fromUtf8(folder.constData() + at, taken);
        }
        at += taken;
    }
    return shown;
}

QString ResourceHandler::programFolderProblem()
{
    // The system's own bytes of the program's folder: Qt's text of it may have lost some.
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return QString();
    QByteArray path(buffer, int(n));
    path.truncate(qMax(1, path.lastIndexOf('/')));
    return folderNameProblem(path);
}

QString ResourceHandler::configFolderProblem()
{
    // The system's own bytes, found as Qt finds the folder from their text.
    QByteArray folder = qgetenv("XDG_CONFIG_HOME");
    if (folder.isEmpty()) {
        const QByteArray home = qgetenv("HOME");
        folder = (home.isEmpty() ? QByteArray("/") : home) + "/.config";
    }
    return folderNameProblem(folder);
}

QString ResourceHandler::outputFolder(const QString& executableDir, QString* why)
{
    const QString writable =
        QDir::fromNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) + QLatin1Char('/');
    const QString output = resolveLayout(QDir::cleanPath(executableDir), writable).output;
    if (output == writable)
        return output;
    // Only a folder this account may not write sends the output elsewhere; a file in its place
    // is told where the output's folders cannot be made.
    QString existing = QDir::cleanPath(output);
    while (!QFileInfo::exists(existing) && QFileInfo(existing).path() != existing)
        existing = QFileInfo(existing).path();
    if (!QFileInfo(existing).isDir() || ::access(QFile::encodeName(existing).constData(), W_OK | X_OK) == 0)
        return output;
    if (errno != EACCES && errno != EPERM && errno != EROFS)
        return output;
    if (why)
        *why = qt_error_string(errno);
    return writable;
}

QString ResourceHandler::outputFolderProblem(const QString& executableDir)
{
    // Only a layout that keeps the output in the writable location: a mark no path can be.
    const QString mark = QStringLiteral("\n");
    if (resolveLayout(QDir::cleanPath(executableDir), mark).output != mark
        && outputFolder(executableDir) != QDir::fromNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) + QLatin1Char('/'))
        return QString();
    // The system's own bytes, found as Qt finds the writable location from their text.
    QByteArray folder = qgetenv("XDG_DATA_HOME");
    if (folder.isEmpty()) {
        const QByteArray home = qgetenv("HOME");
        folder = (home.isEmpty() ? QByteArray("/") : home) + "/.local/share";
    }
    const QString problem = folderNameProblem(folder);
    if (problem.isNull())
        return problem;
    QString output = problem;
    for (const QString& name : {QCoreApplication::organizationName(), QCoreApplication::applicationName()})
        if (!name.isEmpty())
            output += QLatin1Char('/') + name;
    return output;
}

ResourceHandler* ResourceHandler::instance()
{
    // Lives until the process ends, across restarts of the application object.
    static ResourceHandler* handler =
        new ResourceHandler(QDir::cleanPath(QCoreApplication::applicationDirPath()));
    return handler;
}

ResourceHandler::ResourceHandler(const QString& executableDir, Dictionary* dictionary, QObject* parent)
    : QObject(parent), m_dictionary(dictionary ? dictionary : Dictionary::instance())
{
    registerBuiltinResources();

    const QString exeDir = QDir::cleanPath(executableDir);
    const QString writable =
        QDir::fromNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) + QLatin1Char('/');
    Layout layout = resolveLayout(exeDir, writable);
    m_installConfigDir = QDir::cleanPath(layout.installConfig);
    QString unwritable;
    layout.output = outputFolder(exeDir, &unwritable);
    if (!unwritable.isEmpty())
        printError(QStringLiteral("[Resourcehandler]: The program's output folder cannot be written (") + unwritable
                   + QStringLiteral("); the output goes to ") + layout.output);

    // An output folder whose name is no text would be made beside the real one: nothing is made.
    const bool makeFolders = outputFolderProblem(exeDir).isNull();
    m_synchronizedDir = QDir::cleanPath(layout.output + QStringLiteral("/synchronized"));
    if (makeFolders && !QDir(m_synchronizedDir).exists() && !QDir().mkpath(m_synchronizedDir))
        printError(QStringLiteral("[Resourcehandler]: Cannot create sync directory path: ") + m_synchronizedDir);

    m_configDir = QDir::cleanPath(m_synchronizedDir + QStringLiteral("/config"));
    m_dataDir = QDir::cleanPath(m_synchronizedDir + QStringLiteral("/data"));
    m_outputDir = QDir::cleanPath(layout.output);
    m_pluginsDir = QDir::cleanPath(layout.plugins);
    if (makeFolders && !QDir(m_outputDir).exists())
        QDir().mkpath(m_outputDir);

    m_resultsDir = QDir::cleanPath(m_outputDir + QStringLiteral("/results"));
    m_logDir = QDir::cleanPath(m_outputDir + QStringLiteral("/logs"));
    m_localizationDir = withTrailingSlash(m_synchronizedDir) + QStringLiteral("localization");

    QDir localization(m_localizationDir);
    if (!makeFolders) {
        // The built-in English only.
    } else if (!localization.exists()) {
        QDir().mkpath(m_localizationDir);
        copyLanguageFiles(m_installConfigDir);
    } else if (localization.entryList({QStringLiteral("strings*.xml")}, QDir::Files).isEmpty()) {
        copyLanguageFiles(m_installConfigDir);
    }

    loadDictionary();
    m_testListFileName = m_dictionary->translate(QStringLiteral("testListFile"), {});
}

ResourceHandler::~ResourceHandler()
{
    // The removal of the sessions does not outlive the handler whose folder it clears.
    if (m_clearThread)
        m_clearThread->wait();
}

void ResourceHandler::copyLanguageFiles(const QString& sourceDir)
{
    const QDir source(sourceDir);
    const QStringList files = source.entryList({QStringLiteral("strings*.xml")}, QDir::Files, QDir::Unsorted);
    for (const QString& name : files) {
        const QString target = withTrailingSlash(m_localizationDir) + name;
        if (QFileInfo::exists(target) && !QFile::remove(target))
            printError(QStringLiteral("[ResourceHandler]: Cannot delete file: ") + target);
        const QString sourcePath = source.filePath(name);
        if (!QFile::copy(sourcePath, target))
            printError(QStringLiteral("[Resourcehandler]: Cannot copy language file: ") + sourcePath);
    }
}

void ResourceHandler::loadDictionary()
{
    Dictionary* dictionary = m_dictionary;
    const QDir localization(m_localizationDir);
    if (!localization.exists())
        printError(QStringLiteral("[Resourcehandler]: Cannot open directory: ") + m_localizationDir);

    // FIFOs and devices are listed too, so that they are told apart rather than passed over.
    const QStringList files =
        localization.entryList({QStringLiteral("strings*.xml")}, QDir::Files | QDir::System, QDir::Unsorted);
    for (const QString& name : files) {
        QString code = name;
        code.remove(QStringLiteral("strings_"));
        code.remove(QStringLiteral(".xml"));
        QString text;
        if (readDictionaryFile(localization.filePath(name), text))
            dictionary->load(code, text);
    }

    if (dictionary->isEmpty() || !dictionary->hasLanguage(QStringLiteral("en"))) {
        QString text;
        if (!readTextFile(QStringLiteral(":/strings_en.xml"), text))
            printError(QStringLiteral("[Resourcehandler]: Cannot open inner dictionary file for read."));
        dictionary->load(QStringLiteral("en"), text);
    }
    dictionary->setLanguage(QLocale::system().name());
}

void ResourceHandler::initialize()
{
    logLine(QStringLiteral("output: ") + hideHomePath(m_outputDir));
    logLine(QStringLiteral("config: ") + hideHomePath(m_configDir));
    logLine(QStringLiteral("data: ") + hideHomePath(m_dataDir));
    logLine(QStringLiteral("plugins: ") + hideHomePath(m_pluginsDir));
    if (m_serviceStarter)
        m_serviceStarter();
    recoverLostRuns();
    loadResultHistory();
}

void ResourceHandler::setServiceStarter(std::function<void()> starter)
{
    m_serviceStarter = std::move(starter);
}

bool ResourceHandler::loadPlugins()
{
#ifdef CORVENTA_HAVE_TFW_HOST
    return preloadTestLibraries(m_pluginsDir) != 0;
#else
    return false;
#endif
}

void ResourceHandler::startCrashReporter()
{
    // The line claims the log, through which a fatal signal's last line then goes.
    Logger::log("[ResourceHandler]: A fatal signal is told in this log.", false);
    logFatalSignals(Logger::duplicateLogDescriptor());
}

// Files -----------------------------------------------------------------------------------------

QString ResourceHandler::certificatePath()
{
    m_certificatePath = withTrailingSlash(m_outputDir) + QStringLiteral(".certificate");
    QByteArray builtin;
    if (!readFileBytes(QStringLiteral(":/Certificates.pem"), builtin) || builtin.isEmpty()) {
        printError(QStringLiteral("[Resourcehandler]: Cannot copy certificate."));
        return QString();
    }
    // A copy that already holds exactly the built-in bundle can be handed on as it is.
    QByteArray existing;
    if (QFileInfo(m_certificatePath).isFile() && readFileBytes(m_certificatePath, existing) && existing == builtin)
        return m_certificatePath;

    // The copy is written beside it and renamed over it: another client on the same folder, which
    // may be reading it at that moment, reads a whole bundle, the old one or this one. It is made
    // with the mode the user's umask gives, as any file the client writes, so that another
    // account's client on a shared folder can read it rather than write its own over it.
    const auto writeCopy = [this, &builtin](HeldFile& copy) {
        QString reason;
        return copy.create(m_outputDir, QStringLiteral(".certificate-"), QString(), reason)
               && writeAll(copy.descriptor(), builtin) == 0;
    };
    {
        HeldFile replacement;
        if (writeCopy(replacement)) {
            if (::rename(nativePath(replacement.path()).constData(), nativePath(m_certificatePath).constData()) == 0)
                return m_certificatePath;
            replacement.remove();
        } else if (replacement.isOpen()) {
            replacement.remove();
        }
    }
    // The stale copy cannot be replaced: never hand it on; use a fresh one beside it, the one
    // an earlier start wrote when it still matches.
    const QDir output(m_outputDir);
    for (const QString& name : output.entryList({QStringLiteral(".certificate-*")}, QDir::Files | QDir::Hidden)) {
        if (readFileBytes(output.filePath(name), existing) && existing == builtin) {
            m_certificatePath = output.filePath(name);
            return m_certificatePath;
        }
    }
    HeldFile fresh;
    if (writeCopy(fresh)) {
        m_certificatePath = fresh.path();
        return m_certificatePath;
    }
    if (fresh.isOpen())
        fresh.remove();
    printError(QStringLiteral("[Resourcehandler]: Cannot copy certificate."));
    m_certificatePath.clear();
    return QString();
}

QString ResourceHandler::compareDatabasePath() const
{
    const QDir compare(withTrailingSlash(m_synchronizedDir) + QStringLiteral("compare"));
    const QStringList files = compare.entryList({QStringLiteral("*.sqlite")}, QDir::Files, QDir::Unsorted);
    if (files.isEmpty())
        return QString();
    const QString path = compare.filePath(files.first());
    // The database opens the file itself and would wait on a FIFO for ever.
    QString reason;
    if (!isDataFile(path, kMaxCompareDatabaseBytes, reason)) {
        logLine(QStringLiteral("[Resourcehandler]: Comparison database not used: ") + hideHomePath(path)
                + QStringLiteral(": ") + reason);
        return QString();
    }
    return path;
}

QString ResourceHandler::compareXmlData() const
{
    const QDir compare(withTrailingSlash(m_synchronizedDir) + QStringLiteral("compare"));
    const QStringList files = compare.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Unsorted);
    if (files.isEmpty())
        return QString();
    const QString path = compare.filePath(files.first());
    QByteArray bytes;
    QString reason;
    if (!readDataFile(path, kMaxCompareXmlBytes, bytes, reason)) {
        printError(QStringLiteral("[Resourcehandler]: Cannot read database file: ") + path + QStringLiteral(": ")
                   + reason);
        return QString();
    }
    QTextStream in(bytes);
    return in.readAll();
}

// Settings --------------------------------------------------------------------------------------

QByteArray ResourceHandler::consentMark(const QString& key)
{
    // The word belongs to the key and never changes; the version in the text makes a mark of
    // another version fail, so consent is asked again after every update.
    const QString word = key == QLatin1String("privacy") ? QStringLiteral("privacy_terms_version")
                                                         : key.toLower() + QStringLiteral("_consent");
    const QString separator = QStringLiteral("#|#");
    const QString text = QCoreApplication::applicationName() + separator + QCoreApplication::applicationVersion()
                         + separator + word;
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
}

bool ResourceHandler::isAccepted(const QString& key) const
{
    return setting(key).toByteArray() == consentMark(key);
}

bool ResourceHandler::isPrivacyAccepted() const
{
    return isAccepted(QStringLiteral("privacy"));
}

bool ResourceHandler::setAccepted(const QString& key)
{
    return storeSetting(key, consentMark(key));
}

QString ResourceHandler::lastSynced() const
{
    return setting(QStringLiteral("lastSynced")).toString();
}

QVariant ResourceHandler::setting(const QString& key) const
{
    // A value the store did not take holds for as long as this program runs.
    const auto kept = m_unstoredSettings.constFind(key);
    if (kept != m_unstoredSettings.constEnd())
        return kept.value();
    if (!settingsUsable())
        return QVariant();
    QSettings settings;
    return settings.value(key);
}

bool ResourceHandler::setLastSynced(const QString& version)
{
    return storeSetting(QStringLiteral("lastSynced"), version);
}

bool ResourceHandler::storeSetting(const QString& key, const QVariant& value)
{
    // Kept here until the store takes it: what the user gave (the acceptance of the terms)
    // holds until the program ends even where it cannot be stored.
    m_unstoredSettings.insert(key, value);
    if (!settingsUsable()) {
        const QString folder = configFolderProblem();
        const QString file = folder.isNull() ? hideHomePath(settingsFiles().first())
                                             : folder + QStringLiteral(": the folder's name is not UTF-8 text");
        tellStorageProblem(QStringLiteral("SettingsNotWrittenBody"), {file},
                           QStringLiteral("[ResourceHandler]: Settings cannot be written: ") + file);
        return false;
    }
    QSettings settings;
    settings.setValue(key, value);
    // Written only here: a setting that does not reach the disk is asked for again at every
    // start (the privacy terms, the download of the data).
    settings.sync();
    if (settings.status() == QSettings::NoError) {
        m_unstoredSettings.remove(key);
        return true;
    }
    const QString file = hideHomePath(settings.fileName());
    tellStorageProblem(QStringLiteral("SettingsNotWrittenBody"), {file},
                       QStringLiteral("[ResourceHandler]: Settings cannot be written: ") + file);
    return false;
}

void ResourceHandler::tellStorageProblem(const QString& textKey, const QStringList& args, const QString& logText)
{
    if (m_toldProblems.contains(textKey))
        return;
    m_toldProblems.append(textKey);
    logLine(logText);
    emit storageProblem(textKey, args);
}

bool ResourceHandler::settingsUsable()
{
    // An unreadable store reads as empty and is not written: a save would replace what is
    // there with a file of the few values this program keeps.
    QString why;
    const QString folder = configFolderProblem();
    if (!folder.isNull()) {
        static QString logged;
        if (logged != folder)
            logLine(QStringLiteral("[Resourcehandler]: The settings' folder cannot be used, its name is not UTF-8 text: ")
                    + folder + QStringLiteral("; the settings are kept for this run only."));
        logged = folder;
        return false;
    }
    if (settingsReadable(why))
        return true;
    logLine(QStringLiteral("[Resourcehandler]: The settings cannot be read, none are used or stored: ") + why);
    return false;
}

// Helpers ---------------------------------------------------------------------------------------

QString ResourceHandler::withTrailingSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

bool ResourceHandler::readTextFile(const QString& path, QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    text = in.readAll();
    return true;
}

bool ResourceHandler::readDataFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString& reason,
                                   platform::files::Refusal* refusal)
{
    using platform::files::Refusal;
    bytes.clear();
    reason.clear();
    Refusal kind = Refusal::None;
    bool read = false;
    if (path.startsWith(QLatin1Char(':'))) {
        QFile file(path);
        read = file.open(QIODevice::ReadOnly);
        if (read)
            bytes = file.read(maxBytes + 1);
        if (!read) {
            kind = Refusal::Missing;
            reason = file.errorString();
        } else if (bytes.size() > maxBytes) {
            read = false;
            bytes.clear();
            kind = Refusal::TooLarge;
            reason = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        }
    } else {
        std::string content;
        std::string why;
        read = platform::files::readRegularFile(nativePath(path).toStdString(), maxBytes, content, kind, why);
        if (read)
            bytes = QByteArray(content.data(), int(content.size()));
        reason = QString::fromLocal8Bit(why.c_str());
    }
    if (refusal)
        *refusal = kind;
    return read;
}

bool ResourceHandler::isDataFile(const QString& path, qint64 maxBytes, QString& reason,
                                 platform::files::Refusal* refusal)
{
    platform::files::RegularFile file;
    const bool usable = file.open(nativePath(path).toStdString(), maxBytes);
    reason = QString::fromLocal8Bit(file.reason().c_str());
    if (refusal)
        *refusal = file.refusal();
    return usable;
}

QStringList ResourceHandler::settingsFiles()
{
    // The files that QSettings' default constructor reads on this platform for the user: the
    // application's and the organisation's.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/');
    const QString organisation = QCoreApplication::organizationName();
    return {dir + organisation + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".conf"),
            dir + organisation + QStringLiteral(".conf")};
}

bool ResourceHandler::settingsReadable(QString& why)
{
    // QSettings opens its files blocking and reads them whole, before any value is asked for.
    for (const QString& path : settingsFiles()) {
        QString reason;
        platform::files::Refusal refusal = platform::files::Refusal::None;
        if (!isDataFile(path, kMaxSettingsBytes, reason, &refusal) && refusal != platform::files::Refusal::Missing) {
            why = hideHomePath(path) + QStringLiteral(": ") + reason;
            return false;
        }
    }
    return true;
}

bool ResourceHandler::removeFile(const QString& path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (QFile::remove(path))
        return true;
    printError(QStringLiteral("[ResourceHandler]: Cannot delete file: ") + path);
    return false;
}

QString ResourceHandler::hideHomePath(const QString& text)
{
    QString result = text;
    const QString home = QDir::homePath();
    // A home of "/" (a service account) would turn every separator into "~".
    if (!home.isEmpty() && home != QLatin1String("/"))
        result.replace(home, QStringLiteral("~"));
    return result;
}

std::string ResourceHandler::hideHomePathStd(const std::string& text)
{
    if (text.empty())
        return text;
    return hideHomePath(fromStd(text)).toStdString();
}

// Result sessions -------------------------------------------------------------------------------

void ResourceHandler::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

bool ResourceHandler::earlierSession(const QString& a, const QString& b)
{
    const QDateTime ta = sessionTime(a), tb = sessionTime(b);
    if (ta.isValid() != tb.isValid())
        return tb.isValid();
    return ta.isValid() && ta != tb ? ta < tb : a < b;
}

QStringList ResourceHandler::storedSessions() const
{
    QStringList names = QDir(m_resultsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& name) { return isStagingName(name); }),
                names.end());
    std::sort(names.begin(), names.end(), &ResourceHandler::earlierSession);
    return names;
}

QDateTime ResourceHandler::sessionTime(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(-?[0-9]{4,})-([0-9]{2})-([0-9]{2})_([0-9]{2})-([0-9]{2})-([0-9]{2})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return QDateTime();
    bool yearRead = false;
    const int year = match.captured(1).toInt(&yearRead);
    const QDate date(year, match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!yearRead || !date.isValid() || !time.isValid())
        return QDateTime();
    const QDateTime stamp(date, time, Qt::UTC);
    // Only the name that the format writes for that time (no year with a leading zero too many).
    return QLocale::c().toString(stamp, QStringLiteral("yyyy-MM-dd_hh-mm-ss")) == name ? stamp : QDateTime();
}

void ResourceHandler::startSession(int count)
{
    m_pendingCount = count;
    m_sessionStart = m_clock ? m_clock() : QDateTime::currentDateTime();
    m_sessionDir = withTrailingSlash(m_resultsDir) + fileDateText(m_sessionStart);
    if (!QDir(m_resultsDir).exists())
        QDir().mkpath(m_resultsDir);
    // Results left from an earlier run (a failed save, an answer after a stop) belong to no
    // session of this run; writing them here would mix them into it.
    m_keptResults.clear();
    if (!m_journal)
        m_journal = std::make_unique<RunJournal>();
    QString reason;
    if (!m_journal->begin(m_outputDir, m_sessionStart, configurationsText(), reason))
        logLine(QStringLiteral("[ResourceHandler]: Cannot mark the run on disk: ") + reason
                + QStringLiteral("; a run that ends with the program is not told at the next start."));
}

void ResourceHandler::markTest(const std::string& testId, const char* stage)
{
    if (m_journal)
        m_journal->mark(testId, stage);
    keepFatalSignalsLogged();
}

void ResourceHandler::addTestResult(const std::string& testId, const std::string& resultJson)
{
    tfw::TestResult result;
    std::string error;
    if (!isPlainFileName(testId)) {
        logLine(QStringLiteral("Test '") + fromStd(testId)
                + QStringLiteral("' finished but its id is not a valid file name; the result is not stored."));
    } else if (tfw::fromJsonString(resultJson, result, &error)) {
        QString line = QStringLiteral("Test '") + fromStd(testId) + QStringLiteral("' finished: ");
        if (!result.results.empty())
            line += fromStd(result.results.front().statusString());
        logLine(line);
        m_keptResults[testId] = resultJson;
        if (m_journal)
            m_journal->result(testId, resultJson);
    } else {
        logLine(QStringLiteral("Test '") + fromStd(testId) + QStringLiteral("' finished but resulted invalid json string."));
    }
    --m_pendingCount;
    if (m_pendingCount == 0)
        saveSession();
}

void ResourceHandler::clearSession()
{
    m_sessionDir.clear();
    m_keptResults.clear();
    if (m_journal)
        m_journal->end();
}

void ResourceHandler::saveSession()
{
    if (m_sessionDir.isEmpty()) {
        logLine(QStringLiteral("[ResourceHandler]: Session path is empty: ") + m_sessionDir);
        return;
    }
    Staging staging;
    QString reason;
    const bool stored = writeSession(staging, reason);
    // A half-written session never stays behind to be read as a whole one.
    staging.remove();
    if (!stored) {
        keepUnstoredSession();
        emit sessionNotStored(reason);
    }
    m_keptResults.clear();
    m_sessionDir.clear();
    if (m_journal)
        m_journal->end();
    loadResultHistory();
}

void ResourceHandler::recoverLostRuns()
{
    for (const RunJournal::Lost& run : RunJournal::takeLost(m_outputDir)) {
        std::map<std::string, std::string> results = run.results;
        if (!run.test.empty() && isPlainFileName(run.test)) {
            tfw::ResultItem item;
            item.test_id = run.test;
            item.status = tfw::FAILED;
            item.error_string = keyedText(QStringLiteral("STATUS_NOT_FINISHED"), fromStd(run.stage)).toStdString();
            tfw::TestResult lost;
            lost.results.push_back(item);
            results[run.test] = lost.toJsonString(0);
        }
        logLine(QStringLiteral("[ResourceHandler]: The run of ") + fileDateText(run.start)
                + QStringLiteral(" ended with its program")
                + (run.test.empty() ? QString() : QStringLiteral(" while test '") + fromStd(run.test)
                                                      + QStringLiteral("' was ") + fromStd(run.stage))
                + QStringLiteral("; ") + QString::number(run.results.size())
                + QStringLiteral(" test(s) measured before it."));
        QString session;
        QString reason;
        if (!results.empty()) {
            // Stored as the run's own session would have been, under its start time.
            const QDateTime sessionStart = m_sessionStart;
            const QString sessionDir = m_sessionDir;
            m_sessionStart = run.start;
            m_sessionDir = withTrailingSlash(m_resultsDir) + fileDateText(run.start);
            m_keptResults = results;
            m_lostRunConfigurations = run.configurations.isNull() ? QByteArray("") : run.configurations;
            Staging staging;
            if (writeSession(staging, reason))
                session = QFileInfo(m_sessionDir).fileName();
            staging.remove();
            m_lostRunConfigurations = QByteArray();
            m_keptResults.clear();
            m_sessionStart = sessionStart;
            m_sessionDir = sessionDir;
        }
        emit runLost(fromStd(run.test), fromStd(run.stage), session, reason);
    }
}

bool ResourceHandler::writeSession(Staging& staging, QString& reason)
{
    const QString sessionPath = QStringLiteral("[ResourceHandler]: Cannot create session path:") + m_sessionDir;
    auto failed = [&reason](const QString& line) {
        logLine(line + QStringLiteral(" (") + reason + QLatin1Char(')'));
        return false;
    };
    if (::mkdir(nativePath(m_resultsDir).constData(), 0777) != 0 && errno != EEXIST) {
        reason = qt_error_string(errno);
        return failed(sessionPath);
    }
    if (!staging.create(m_resultsDir, QFileInfo(m_sessionDir).fileName(), reason))
        return failed(sessionPath);
    const QString folder = withTrailingSlash(staging.path());
    for (const auto& kept : m_keptResults) {
        const QString fileName = fromStd(kept.first) + QStringLiteral(".json");
        // The result text is stored byte for byte, whatever the locale's encoding.
        if (!writeNewFile(folder + fileName, QByteArray::fromStdString(kept.second), reason))
            return failed(QStringLiteral("[ResourceHandler]: Cannot create session file: ") + hideHomePath(fileName));
    }
    const QString configurations = QStringLiteral("configurations");
    if (!writeNewFile(folder + configurations, configurationsText(), reason))
        return failed(QStringLiteral("[ResourceHandler]: Cannot create session file: ") + configurations);
    if (!syncDirectory(staging.path(), reason))
        return failed(sessionPath);

    // The session is recorded as the newest before it takes its name, under the record's lock
    // when it is free, so that every session on the disk is on a line; should it stay on none, it
    // keeps its place in this client's history.
    SessionOrder order(m_resultsDir);
    QString unrecorded, movedAside;
    if (!order.makeWith(storedSessions(), unrecorded, &movedAside))
        logLine(QStringLiteral("[ResourceHandler]: Cannot record the order of stored sessions: ") + unrecorded);
    tellOrderMovedAside(movedAside);
    if (!order.open(true, true, unrecorded))
        logLine(QStringLiteral("[ResourceHandler]: Cannot record the order of stored sessions: ") + unrecorded);
    QHash<QString, qint64> positions;
    QString newest = m_newestRecorded;
    QString unread;
    if (order.isOpen() && !order.read(positions, newest, unread))
        newest = m_newestRecorded;
    // What the rewrite of a record past its bound keeps: the lines of the sessions on the disk,
    // and those of the sessions that other clients are storing now, whose line comes before
    // their name (a save's session takes the second it was asked for or one of the next).
    const auto listStored = [this, &staging]() -> SessionOrder::StoredTest {
        const QString own = QFileInfo(staging.path()).fileName();
        QSet<QString> onTheDisk;
        std::vector<QDateTime> beingStored;
        for (const QString& entry :
             QDir(m_resultsDir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            if (!isStagingName(entry)) {
                onTheDisk.insert(entry);
            } else if (entry != own) {
                const QDateTime asked = sessionTime(entry.mid(1, entry.lastIndexOf(QLatin1Char('-')) - 1));
                if (asked.isValid())
                    beingStored.push_back(asked);
            }
        }
        return [onTheDisk, beingStored](const QString& name) {
            if (onTheDisk.contains(name))
                return true;
            if (beingStored.empty())
                return false;
            const QDateTime time = sessionTime(name);
            return time.isValid()
                   && std::any_of(beingStored.cbegin(), beingStored.cend(), [&time](const QDateTime& asked) {
                          return asked <= time && time <= asked.addSecs(kMaxSessionNameTries);
                      });
        };
    };
    if (order.isOpen() && !order.compactIfLarge(listStored, unrecorded))
        logLine(QStringLiteral("[ResourceHandler]: Cannot record the order of stored sessions: ") + unrecorded);

    // A stored session is never replaced or merged: a session of the same second, of this
    // client or another one, keeps its name, and this one takes the next free second.
    const QString requested = m_sessionDir;
    int error = EEXIST;
    bool recorded = false, recordable = order.isOpen();
    for (int next = 0; next < kMaxSessionNameTries && error == EEXIST; ++next) {
        if (next > 0)
            m_sessionDir = withTrailingSlash(m_resultsDir) + fileDateText(m_sessionStart.addSecs(next));
        // A name that a session has is not recorded again, which would make that one the newest.
        struct stat taken;
        if (::lstat(nativePath(m_sessionDir).constData(), &taken) == 0)
            continue;
        if (recordable) {
            recorded = order.append(QFileInfo(m_sessionDir).fileName(), unrecorded);
            if (!recorded) {
                logLine(QStringLiteral("[ResourceHandler]: Cannot record the order of stored sessions: ") + unrecorded);
                recordable = false;
            }
        }
        error = renameNoReplace(nativePath(staging.path()), nativePath(m_sessionDir));
    }
    order.close();
    if (error != 0) {
        reason = qt_error_string(error);
        return failed(sessionPath);
    }
    // The folder is the session now: nothing of it is the save's to remove.
    staging.close();
    if (!recorded)
        m_unrecordedPlaces[QFileInfo(m_sessionDir).fileName()] = {newest, ++m_unstoredRuns};
    if (m_sessionDir != requested)
        logLine(QStringLiteral("[ResourceHandler]: A session of that time is stored already; this one is stored as ")
                + hideHomePath(m_sessionDir));
    // The session has its name: a failure from here on does not take it back.
    QString unsynced;
    if (!syncDirectory(m_resultsDir, unsynced))
        logLine(QStringLiteral("[ResourceHandler]: Cannot sync results folder: ") + unsynced);
    return true;
}

void ResourceHandler::tellOrderMovedAside(const QString& movedTo)
{
    if (movedTo.isEmpty())
        return;
    logLine(QStringLiteral("[ResourceHandler]: The record of the order of stored sessions was no regular file; it is moved "
                           "aside as ")
            + hideHomePath(movedTo) + QStringLiteral(", and a new one orders the sessions from the next save on"));
}

void ResourceHandler::keepUnstoredSession()
{
    const std::string name = QFileInfo(m_sessionDir).fileName().toStdString();
    const std::vector<std::string> names = splitLines(configurationsText());
    const auto namesOf = [&names]() -> const std::vector<std::string>& { return names; };
    std::string key;
    tfw::TestResultList list;
    for (const auto& kept : m_keptResults) {
        try {
            addHistoryResult(name, fromStd(kept.first) + QStringLiteral(".json"),
                             QByteArray::fromStdString(kept.second), namesOf, key, list);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[Resourcehandler]: Cannot keep result: ") + fromStd(kept.first)
                    + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
        }
    }
    if (key.empty())
        return;
    m_unstored[key] = list;
    m_unstoredConfigurations[key] = names;
    // It comes after every session recorded as stored so far, of this client or another one.
    // (A record that cannot be read now, when the folder is gone, counts as at the last load.)
    SessionOrder order(m_resultsDir);
    QHash<QString, qint64> positions;
    QString newest;
    QString reason;
    if (!order.open(false, false, reason) || !order.read(positions, newest, reason))
        newest = m_newestRecorded;
    m_unstoredPlaces[key] = {newest, ++m_unstoredRuns};
}

QByteArray ResourceHandler::configurationsText() const
{
    if (!m_lostRunConfigurations.isNull())
        return m_lostRunConfigurations;
    std::string text;
    for (const ConfigInfo& config : m_configs) {
        std::string name = config.name;
        // One name per line: a line break inside a name would shift every later index.
        std::replace(name.begin(), name.end(), '\n', ' ');
        std::replace(name.begin(), name.end(), '\r', ' ');
        text += name;
        text += '\n';
    }
    return QByteArray::fromStdString(text);
}

std::vector<std::string> ResourceHandler::readLines(const QString& path) const
{
    QByteArray bytes;
    if (!readHistoryFile(path, bytes))
        return {};
    return splitLines(bytes);
}

void ResourceHandler::writeResultsCsv(const tfw::TestResultList&) {}

void ResourceHandler::onConfigsUpdated(const std::vector<ConfigInfo>& configs)
{
    m_configs = configs;
}

// Result history --------------------------------------------------------------------------------

void ResourceHandler::loadResultHistory()
{
    const QDir results(m_resultsDir);
    // No results folder is no results yet; one that cannot be read is told.
    const Descriptor listing(::open(nativePath(m_resultsDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (listing.get() < 0 && errno != ENOENT) {
        const QString reason = qt_error_string(errno);
        tellStorageProblem(QStringLiteral("ResultsNotReadBody"), {hideHomePath(m_resultsDir), reason},
                           QStringLiteral("[Resourcehandler]: Cannot read the results folder: ")
                               + hideHomePath(m_resultsDir) + QStringLiteral(": ") + reason);
    }
    // What a save cut short by the end of its program left behind; a save in progress, of
    // this client or another one, holds its folder locked and is left alone.
    for (const QString& name :
         results.entryList({QLatin1Char('.') + QLatin1String("*") + QLatin1String(kStagingSuffix)},
                           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        QString reason;
        if (isStagingName(name) && !removeAbandonedStaging(results.filePath(name), reason))
            logLine(QStringLiteral("[Resourcehandler]: Cannot remove what a save left behind: ") + name
                    + QStringLiteral(": ") + hideHomePath(reason));
    }

    // The record of the order is read before the listing: a session is on its line before it
    // takes its name, so a session that another client stores meanwhile is never listed without
    // its line.
    SessionOrder order(m_resultsDir);
    QHash<QString, qint64> positions;
    QString newest;
    QString unordered, movedAside;
    // One that is no file is moved aside at once: the next save makes the record anew.
    if (!order.moveAsideIfNotAFile(movedAside, unordered))
        logLine(QStringLiteral("[Resourcehandler]: Cannot move aside what is in the place of the order of stored sessions: ")
                + unordered);
    tellOrderMovedAside(movedAside);
    const bool ordered = order.open(false, false, unordered) && order.read(positions, newest, unordered);
    if (!ordered && order.error() != ENOENT)
        logLine(QStringLiteral("[Resourcehandler]: Cannot read the order of stored sessions, they are listed by name: ")
                + unordered);
    order.close();
    const QStringList sessions = results.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    m_newestRecorded = newest;

    // Where an entry stands in the history: the recorded sessions in the order they were stored;
    // a session on no line just after the recorded one whose time is the last before its own
    // (before them all when there is none); a run of this client that could not be stored or
    // recorded after the session that was the newest when it was made, in the order they were
    // made.
    using Place = std::tuple<qint64, int, qint64, QString>;
    const auto earlier = &ResourceHandler::earlierSession;
    std::vector<std::pair<QString, qint64>> recordedByTime;
    recordedByTime.reserve(positions.size());
    for (auto it = positions.cbegin(); it != positions.cend(); ++it)
        recordedByTime.emplace_back(it.key(), it.value());
    std::sort(recordedByTime.begin(), recordedByTime.end(),
              [&earlier](const auto& a, const auto& b) { return earlier(a.first, b.first); });
    const auto afterTheRecordedBefore = [&](const QString& name) -> qint64 {
        const auto next = std::upper_bound(recordedByTime.begin(), recordedByTime.end(), name,
                                           [&earlier](const QString& n, const auto& r) { return earlier(n, r.first); });
        return next == recordedByTime.begin() ? 1 : 2 * std::prev(next)->second + 3;
    };
    const auto afterTheNewest = [&](const RunPlace& place) -> Place {
        const auto at = positions.constFind(place.first);
        const qint64 major = place.first.isEmpty() ? 1
                             : at != positions.constEnd() ? 2 * *at + 3
                                                          : afterTheRecordedBefore(place.first);
        return Place{major, 1, place.second, QString()};
    };
    std::map<ResultHistoryEntry, Place> places;
    m_history.clear();
    for (const QString& name : sessions) {
        const QString sessionPath = results.filePath(name);
        const QDir session(sessionPath);
        // FIFOs and devices are listed too, so that their refusal is logged. The names are
        // matched here rather than by a name filter, which would build a pattern per session.
        QStringList files = session.entryList(QDir::Files | QDir::System, QDir::Unsorted);
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [](const QString& file) { return !isResultFileName(file); }),
                    files.end());
        if (files.isEmpty()) {
            QDir().rmpath(sessionPath);
            continue;
        }
        std::string key;
        tfw::TestResultList list;
        // Read once per session, when the first result with items needs it.
        bool namesRead = false;
        std::vector<std::string> names;
        const auto namesOf = [&]() -> const std::vector<std::string>& {
            if (!namesRead) {
                names = readLines(withTrailingSlash(sessionPath) + QStringLiteral("configurations"));
                namesRead = true;
            }
            return names;
        };
        for (const QString& fileName : files) {
            // Nothing one stored file holds may end the program.
            try {
                QByteArray bytes;
                if (readHistoryFile(session.filePath(fileName), bytes))
                    addHistoryResult(name.toStdString(), fileName, bytes, namesOf, key, list);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("[Resourcehandler]: Cannot read history file: ") + hideHomePath(fileName)
                        + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
            }
        }
        if (!key.empty()) {
            m_history[key] = list;
            const auto position = positions.constFind(name);
            const auto unrecorded = m_unrecordedPlaces.constFind(name);
            if (position != positions.constEnd())
                places[key] = Place{2 * *position + 2, 0, 0, QString()};
            else if (unrecorded != m_unrecordedPlaces.constEnd())
                places[key] = afterTheNewest(*unrecorded);
            else
                places[key] = Place{afterTheRecordedBefore(name), 0, 0, name};
        }
    }
    for (const auto& unstored : m_unstored) {
        m_history[unstored.first] = unstored.second;
        const auto place = m_unstoredPlaces.find(unstored.first);
        places[unstored.first] =
            afterTheNewest(place == m_unstoredPlaces.end() ? RunPlace{newest, m_unstoredRuns} : place->second);
    }
    std::vector<std::pair<Place, ResultHistoryEntry>> sorted;
    sorted.reserve(places.size());
    for (const auto& place : places)
        sorted.emplace_back(place.second, place.first);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> entries;
    entries.reserve(sorted.size());
    for (const auto& entry : sorted)
        entries.push_back(entry.second);
    emit sendResultHistoryEntries(entries);
}

tfw::TestResultList ResourceHandler::historyResults(const std::string& entry) const
{
    const auto it = m_history.find(entry);
    return it == m_history.end() ? tfw::TestResultList() : it->second;
}

std::vector<std::string> ResourceHandler::historyConfigurations(const std::string& entry) const
{
    const auto unstored = m_unstoredConfigurations.find(entry);
    if (unstored != m_unstoredConfigurations.end())
        return unstored->second;
    const std::string directory = entry.substr(0, entry.find(kHistorySeparator));
    return readLines(withTrailingSlash(m_resultsDir) + fromStd(directory) + QStringLiteral("/configurations"));
}

bool ResourceHandler::isStoredEntry(const std::string& entry) const
{
    return m_unstored.find(entry) == m_unstored.end();
}

namespace {

// Removes what is a session in the results folder: a folder (or a link, removed itself) named
// as a session is, or listed in the history as one, and what a save left behind. Anything else
// in the folder is not the client's, nor is what a link points at. Touches no member of the
// handler, so that it can run away from the GUI thread; false when something was left.
bool removeStoredSessions(const QString& resultsDir, const QSet<QString>& listed)
{
    const QDir results(resultsDir);
    // No save of another client lands while the sessions go; the record goes with them.
    SessionOrder order(resultsDir);
    QString unordered;
    order.open(true, false, unordered);
    bool cleared = true;
    for (const QString& name : results.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                 QDir::Unsorted)) {
        QString reason;
        const QString path = results.filePath(name);
        bool removed = true;
        if (isStagingName(name))
            removed = removeAbandonedStaging(path, reason);
        else if ((listed.contains(name) || ResourceHandler::sessionTime(name).isValid())
                 && (QFileInfo(path).isSymLink() || QFileInfo(path).isDir()))
            removed = removeTree(path, &reason);
        if (!removed) {
            logLine(QStringLiteral("[ResourceHandler]: Cannot remove stored session: ") + name + QStringLiteral(": ")
                    + ResourceHandler::hideHomePath(reason));
            cleared = false;
        }
    }
    // A session that is left keeps its place.
    if (cleared && order.isOpen() && !order.remove(unordered)) {
        logLine(QStringLiteral("[ResourceHandler]: Cannot remove stored session: ") + QLatin1String(SessionOrder::kFileName)
                + QStringLiteral(": ") + unordered);
        cleared = false;
    }
    order.close();
    // The folder itself goes when nothing else is left in it, unless it is a link of the user's.
    if (!QFileInfo(resultsDir).isSymLink())
        ::rmdir(nativePath(resultsDir).constData());
    return cleared;
}

} // namespace

QSet<QString> ResourceHandler::listedSessions() const
{
    QSet<QString> listed;
    for (const auto& entry : m_history)
        if (m_unstored.find(entry.first) == m_unstored.end())
            listed.insert(fromStd(entry.first.substr(0, entry.first.find(kHistorySeparator))));
    return listed;
}

bool ResourceHandler::clearResults(bool reload)
{
    const bool cleared = removeStoredSessions(m_resultsDir, listedSessions());
    forgetUnstored(reload);
    return cleared;
}

void ResourceHandler::forgetUnstored(bool reload)
{
    m_unstored.clear();
    m_unstoredConfigurations.clear();
    m_unstoredPlaces.clear();
    m_unrecordedPlaces.clear();
    // Whatever could not be removed is listed as it is on the disk.
    if (reload)
        loadResultHistory();
}

void ResourceHandler::clearResultsInBackground()
{
    if (m_clearThread)
        return;
    const QString resultsDir = m_resultsDir;
    const QSet<QString> listed = listedSessions();
    // A slow disk takes its time over many sessions: the window goes on meanwhile, and the
    // history is read again here once they are gone.
    m_clearThread = QThread::create([this, resultsDir, listed] {
        const bool cleared = removeStoredSessions(resultsDir, listed);
        QMetaObject::invokeMethod(this, [this, cleared] {
            forgetUnstored(true);
            emit resultsCleared(cleared);
        }, Qt::QueuedConnection);
    });
    m_clearThread->setObjectName(QStringLiteral("ClearResults"));
    connect(m_clearThread, &QThread::finished, m_clearThread, &QObject::deleteLater);
    m_clearThread->start();
}

bool ResourceHandler::isClearingResults() const
{
    return !m_clearThread.isNull();
}

// Test list -------------------------------------------------------------------------------------

bool ResourceHandler::readTestList(const QString& path, tfw::TestList& list, QString& why) const
{
    QByteArray bytes;
    QString reason;
    platform::files::Refusal refusal = platform::files::Refusal::None;
    if (!readDataFile(path, kMaxTestListBytes, bytes, reason, &refusal)) {
        if (refusal == platform::files::Refusal::TooLarge)
            why = QStringLiteral("Test list file is larger than %1 bytes: ").arg(kMaxTestListBytes) + hideHomePath(path);
        else
            why = QStringLiteral("Cannot read file: ") + hideHomePath(path) + QStringLiteral(": ") + reason;
        return false;
    }
    // JSON is UTF-8; a byte-order mark is skipped. A zero byte would end the text early.
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForMib(kUtf8Mib)->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0 || bytes.contains('\0')) {
        why = QStringLiteral("Test list file is not UTF-8 text: ") + hideHomePath(path);
        return false;
    }
    logLine(QStringLiteral("Testlist file: ") + m_testListFileName + text, false);

    std::string error;
    if (!tfw::fromJsonString(text.toStdString(), list, &error)) {
        why = QStringLiteral("File is not valid json: ") + m_testListFileName + QLatin1Char('\n') + fromStd(error);
        return false;
    }
    return true;
}

void ResourceHandler::loadTestList()
{
    const QString configFile = withTrailingSlash(m_configDir) + m_testListFileName;
    // The name comes from a synchronised dictionary: it must not reach outside the folder.
    const bool inside = !m_testListFileName.isEmpty()
                        && QDir::cleanPath(configFile).startsWith(withTrailingSlash(QDir::cleanPath(m_configDir)));
    if (!inside)
        logLine(QStringLiteral("[Resourcehandler]: Test list file name leads outside the config directory: ")
                    + m_testListFileName);

    QString listing = QStringLiteral("Files in config directory: \n");
    for (const QString& name : QDir(m_configDir).entryList(QDir::Files, QDir::Unsorted))
        listing += name + QLatin1Char('\n');
    logLine(listing, false);

    tfw::TestList list;
    QString why;
    bool read = false;
    if (inside && QFileInfo::exists(configFile)) {
        read = readTestList(configFile, list, why);
        // A list that does not read would leave Home without tests: the built-in one stands in,
        // as it does when there is no synchronised list.
        if (!read) {
            logLine(QStringLiteral("[Resourcehandler]: ") + why);
            logLine(QStringLiteral("[Resourcehandler]: The built-in test list is used in place of ")
                    + hideHomePath(configFile));
        }
    }
    if (!read && !readTestList(QStringLiteral(":/test_list.json"), list, why)) {
        logLine(QStringLiteral("[Resourcehandler]: Testlist file not exists: ") + m_testListFileName + QLatin1Char('\n')
                + why);
        return;
    }
    m_testList = list;
    m_testIndex.clear();
    for (const tfw::TestInfo& info : m_testList)
        m_testIndex[info.test_id] = info;
    emit sendTestList(m_testList);
}

tfw::TestInfo ResourceHandler::testInfo(const std::string& testId) const
{
    const auto it = m_testIndex.find(testId);
    return it == m_testIndex.end() ? tfw::TestInfo() : it->second;
}

bool ResourceHandler::runOrderLess(const tfw::TestInfo& a, const tfw::TestInfo& b)
{
    if (a.run_order != b.run_order)
        return a.run_order < b.run_order;
    return a.test_id < b.test_id;
}

}  // namespace QtUI
