#include "resourcehandler.h"

#include "builtinresources.h"
#include "dictionary.h"
#include "logger.h"

#ifdef CORVENTA_HAVE_TFW_HOST
#include "tfw/preload.h"
#endif

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

#include <fcntl.h>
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

bool readFileBytes(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return file.error() == QFile::NoError;
}

// A test id names its result file: only a plain name inside the session directory will do.
bool isPlainFileName(const std::string& name)
{
    if (name.empty() || name.front() == '.')
        return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

const char kHistorySeparator[] = "@@@";
const char kUtf8Bom[] = "\xEF\xBB\xBF";
// A session is written into a hidden folder of this suffix beside the sessions, and takes its
// name only once every file in it is whole on the disk.
const char kStagingSuffix[] = ".partial";

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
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

// Reads one file of a stored session whole, within the bound. It is opened without blocking
// and judged by its open descriptor, so a FIFO, a device (a link to /dev/zero) or a file that
// grows while it is read is refused rather than waited for or read without end.
SessionRead readSessionFile(const QString& path, QByteArray& bytes, QString& reason)
{
    bytes.clear();
    const Descriptor fd(::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        reason = qt_error_string(errno);
        return SessionRead::CannotOpen;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        reason = qt_error_string(errno);
        return SessionRead::Failed;
    }
    if (!S_ISREG(info.st_mode))
        return SessionRead::NotAFile;
    if (info.st_size > ResourceHandler::kMaxSessionFileBytes)
        return SessionRead::TooLarge;
    bytes.reserve(int(info.st_size));
    // The size may change after the check: the bound holds for what is read.
    char block[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = qt_error_string(errno);
            bytes.clear();
            return SessionRead::Failed;
        }
        if (n == 0)
            break;
        if (bytes.size() + n > ResourceHandler::kMaxSessionFileBytes) {
            bytes.clear();
            return SessionRead::TooLarge;
        }
        bytes.append(block, int(n));
    }
    if (bytes.startsWith(kUtf8Bom))
        bytes.remove(0, 3);
    return SessionRead::Read;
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

// Lines as QTextStream::readLine splits them: at "\n" or "\r\n", a last line without line
// end counted, nothing after the last line end.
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
        lines.emplace_back(bytes.constData() + start, size_t(lineEnd - start));
        start = end + 1;
    }
    return lines;
}

// Writes a new file whole and onto the disk; false with the system's reason otherwise.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString& reason)
{
    Descriptor fd(::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    bool written = fd.get() >= 0;
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (written && left > 0) {
        const ssize_t n = ::write(fd.get(), data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (n == 0)
            errno = ENOSPC;
        data += std::max<ssize_t>(n, 0);
        left -= std::max<ssize_t>(n, 0);
    }
    written = written && ::fsync(fd.get()) == 0 && fd.close();
    if (!written)
        reason = qt_error_string(errno);
    return written;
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

// A service's test list holds tens of tests (the reader bounds how many); its file is refused
// beyond this size before it is parsed. The texts that are no dictionary key show on every
// test's rows, so the size bounds what a start builds as the count does.
constexpr qint64 kMaxTestListBytes = 1024 * 1024;
constexpr int kUtf8Mib = 106;

}  // namespace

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
    const Layout layout = resolveLayout(exeDir, writable);
    m_installConfigDir = QDir::cleanPath(layout.installConfig);

    m_synchronizedDir = QDir::cleanPath(layout.output + QStringLiteral("/synchronized"));
    if (!QDir(m_synchronizedDir).exists() && !QDir().mkpath(m_synchronizedDir))
        printError(QStringLiteral("[Resourcehandler]: Cannot create sync directory path: ") + m_synchronizedDir);

    m_configDir = QDir::cleanPath(m_synchronizedDir + QStringLiteral("/config"));
    m_dataDir = QDir::cleanPath(m_synchronizedDir + QStringLiteral("/data"));
    m_outputDir = QDir::cleanPath(layout.output);
    m_pluginsDir = QDir::cleanPath(layout.plugins);
    if (!QDir(m_outputDir).exists())
        QDir().mkpath(m_outputDir);

    m_resultsDir = QDir::cleanPath(m_outputDir + QStringLiteral("/results"));
    m_logDir = QDir::cleanPath(m_outputDir + QStringLiteral("/logs"));
    m_localizationDir = withTrailingSlash(m_synchronizedDir) + QStringLiteral("localization");

    QDir localization(m_localizationDir);
    if (!localization.exists()) {
        QDir().mkpath(m_localizationDir);
        copyLanguageFiles(m_installConfigDir);
    } else if (localization.entryList({QStringLiteral("strings*.xml")}, QDir::Files).isEmpty()) {
        copyLanguageFiles(m_installConfigDir);
    }

    loadDictionary();
    m_testListFileName = m_dictionary->translate(QStringLiteral("testListFile"), {});
}

ResourceHandler::~ResourceHandler() = default;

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

    const QStringList files = localization.entryList({QStringLiteral("strings*.xml")}, QDir::Files, QDir::Unsorted);
    for (const QString& name : files) {
        QString code = name;
        code.remove(QStringLiteral("strings_"));
        code.remove(QStringLiteral(".xml"));
        QString text;
        if (!readTextFile(localization.filePath(name), text))
            printError(QStringLiteral("[Resourcehandler]: Cannot open dictionary file for read."));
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

void ResourceHandler::startCrashReporter() {}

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

    if (removeFile(m_certificatePath)) {
        QFile target(m_certificatePath);
        if (target.open(QIODevice::WriteOnly | QIODevice::Truncate) && target.write(builtin) == builtin.size()
            && target.flush()) {
            target.close();
            return m_certificatePath;
        }
        target.close();
        QFile::remove(m_certificatePath);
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
    QTemporaryFile fresh(withTrailingSlash(m_outputDir) + QStringLiteral(".certificate-XXXXXX"));
    fresh.setAutoRemove(false);
    if (fresh.open() && fresh.write(builtin) == builtin.size() && fresh.flush()) {
        fresh.close();
        m_certificatePath = fresh.fileName();
        return m_certificatePath;
    }
    if (!fresh.fileName().isEmpty())
        QFile::remove(fresh.fileName());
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
    return compare.filePath(files.first());
}

QString ResourceHandler::compareXmlData() const
{
    const QDir compare(withTrailingSlash(m_synchronizedDir) + QStringLiteral("compare"));
    const QStringList files = compare.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Unsorted);
    if (files.isEmpty())
        return QString();
    const QString path = compare.filePath(files.first());
    QString text;
    if (!readTextFile(path, text)) {
        printError(QStringLiteral("[Resourcehandler]: Cannot read database file: ") + path);
        return QString();
    }
    return text;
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
    QSettings settings;
    return settings.value(key).toByteArray() == consentMark(key);
}

bool ResourceHandler::isPrivacyAccepted() const
{
    return isAccepted(QStringLiteral("privacy"));
}

void ResourceHandler::setAccepted(const QString& key)
{
    QSettings settings;
    settings.setValue(key, consentMark(key));
}

QString ResourceHandler::lastSynced() const
{
    QSettings settings;
    return settings.value(QStringLiteral("lastSynced")).toString();
}

bool ResourceHandler::setLastSynced(const QString& version)
{
    QSettings settings;
    settings.setValue(QStringLiteral("lastSynced"), version);
    return true;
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

void ResourceHandler::startSession(int count)
{
    m_pendingCount = count;
    m_sessionStart = QDateTime::currentDateTime();
    m_sessionDir = withTrailingSlash(m_resultsDir) + m_sessionStart.toString(fileDateFormat());
    if (!QDir(m_resultsDir).exists())
        QDir().mkpath(m_resultsDir);
    // Results left from an earlier run (a failed save, an answer after a stop) belong to no
    // session of this run; writing them here would mix them into it.
    m_keptResults.clear();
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
}

void ResourceHandler::saveSession()
{
    if (m_sessionDir.isEmpty()) {
        logLine(QStringLiteral("[ResourceHandler]: Session path is empty: ") + m_sessionDir);
        return;
    }
    const QString staging = withTrailingSlash(m_resultsDir) + QLatin1Char('.')
                            + QFileInfo(m_sessionDir).fileName() + QLatin1String(kStagingSuffix);
    QString reason;
    const bool stored = writeSession(staging, reason);
    // A half-written session never stays behind to be read as a whole one.
    if (QFileInfo::exists(staging))
        QDir(staging).removeRecursively();
    if (!stored) {
        keepUnstoredSession();
        emit sessionNotStored(reason);
    }
    m_keptResults.clear();
    m_sessionDir.clear();
    loadResultHistory();
}

bool ResourceHandler::writeSession(const QString& staging, QString& reason)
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
    if (QFileInfo::exists(staging))
        QDir(staging).removeRecursively();
    if (::mkdir(nativePath(staging).constData(), 0777) != 0) {
        reason = qt_error_string(errno);
        return failed(sessionPath);
    }
    for (const auto& kept : m_keptResults) {
        const QString fileName = fromStd(kept.first) + QStringLiteral(".json");
        // The result text is stored byte for byte, whatever the locale's encoding.
        if (!writeNewFile(withTrailingSlash(staging) + fileName, QByteArray::fromStdString(kept.second), reason))
            return failed(QStringLiteral("[ResourceHandler]: Cannot create session file: ") + hideHomePath(fileName));
    }
    const QString configurations = QStringLiteral("configurations");
    if (!writeNewFile(withTrailingSlash(staging) + configurations, configurationsText(), reason))
        return failed(QStringLiteral("[ResourceHandler]: Cannot create session file: ") + configurations);
    if (!syncDirectory(staging, reason))
        return failed(sessionPath);

    const QFileInfo target(m_sessionDir);
    const bool sameSecond = target.isDir() && !target.isSymLink();
    if (sameSecond) {
        // A session started within the same second as a stored one: its files replace theirs one
        // by one, each whole, the configuration names last.
        QStringList names = QDir(staging).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        names.removeAll(configurations);
        names.append(configurations);
        for (const QString& name : names) {
            if (::rename(nativePath(withTrailingSlash(staging) + name).constData(),
                         nativePath(withTrailingSlash(m_sessionDir) + name).constData())
                != 0) {
                reason = qt_error_string(errno);
                return failed(QStringLiteral("[ResourceHandler]: Cannot create session file: ") + hideHomePath(name));
            }
        }
    } else if (::rename(nativePath(staging).constData(), nativePath(m_sessionDir).constData()) != 0) {
        reason = qt_error_string(errno);
        return failed(sessionPath);
    }
    // The session has its name: a failure from here on does not take it back.
    QString unsynced;
    if (!syncDirectory(sameSecond ? m_sessionDir : m_resultsDir, unsynced))
        logLine(QStringLiteral("[ResourceHandler]: Cannot sync results folder: ") + unsynced);
    return true;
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
}

QByteArray ResourceHandler::configurationsText() const
{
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
    // What a save cut short by the end of the program left behind.
    for (const QString& name :
         results.entryList({QLatin1Char('.') + QLatin1String("*") + QLatin1String(kStagingSuffix)},
                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted))
        QDir(results.filePath(name)).removeRecursively();

    const QStringList sessions = results.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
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
        if (!key.empty())
            m_history[key] = list;
    }
    for (const auto& unstored : m_unstored)
        m_history[unstored.first] = unstored.second;
    std::vector<std::string> entries;
    entries.reserve(m_history.size());
    for (const auto& entry : m_history)
        entries.push_back(entry.first);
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

bool ResourceHandler::clearResults(bool reload)
{
    QDir results(m_resultsDir);
    if (results.exists() && !results.removeRecursively())
        return false;
    m_unstored.clear();
    m_unstoredConfigurations.clear();
    if (reload)
        loadResultHistory();
    return true;
}

// Test list -------------------------------------------------------------------------------------

bool ResourceHandler::readTestList(const QString& path, tfw::TestList& list, QString& why) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("Cannot open file: ") + hideHomePath(path);
        return false;
    }
    // One byte past the bound tells a larger file, and one whose size the system does not know.
    const QByteArray bytes = file.read(kMaxTestListBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        why = QStringLiteral("Cannot read file: ") + hideHomePath(path);
        return false;
    }
    if (bytes.size() > kMaxTestListBytes) {
        why = QStringLiteral("Test list file is larger than %1 bytes: ").arg(kMaxTestListBytes) + hideHomePath(path);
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
