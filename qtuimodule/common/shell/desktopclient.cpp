#include "desktopclient.h"

#include "heldfile.h"

#include "builtinresources.h"
#include "databasemanager.h"
#include "dictionary.h"
#include "drivercache.h"
#include "logger.h"
#include "mainwindow.h"
#include "messagebox.h"
#include "networkmanager.h"
#include "resourcehandler.h"
#include "splashscreen.h"
#include "testmode.h"

#include "rz/cl/Base.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QRawFont>
#include <QLocale>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QtUI {

namespace {
// How often a start that waits for another client's run looks again.
constexpr unsigned long kRunMarkPollMs = 250;
} // namespace

namespace {

std::atomic<bool>& qtMessagesSwitch()
{
    static std::atomic<bool> enabled{false};
    return enabled;
}

} // namespace

void setQtMessagesEnabled(bool enabled)
{
    qtMessagesSwitch().store(enabled);
}

bool qtMessagesEnabled()
{
    return qtMessagesSwitch().load();
}

bool hasQtMessagesSwitch(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "-qtmessages") == 0)
            return true;
    }
    return false;
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray text = message.toLocal8Bit();
    if (!qtMessagesEnabled())
        return;
    switch (type) {
    case QtDebugMsg:
        std::fprintf(stderr, "[QDebug]: %s\n", text.constData());
        break;
    case QtWarningMsg:
        std::fprintf(stderr, "[QWarning]: %s\n", text.constData());
        break;
    case QtCriticalMsg:
        std::fprintf(stderr, "[QCritical]: %s\n", text.constData());
        break;
    case QtFatalMsg:
        std::fprintf(stderr, "[QFatal]: %s\n", text.constData());
        std::abort();
    default:
        break;
    }
}

void showCannotLoadOpenCLBox()
{
    showInfoBox(QStringLiteral("Corventa"), QStringLiteral("CannotLoadOpenCLBody"), QStringLiteral("Close"),
                nullptr, QMessageBox::Critical);
}

void waitForOtherClientsRun()
{
    // A client that runs tests holds the mark locked; a folder without locks holds none.
    const QString path = ResourceHandler::instance()->runMarkPath();
    if (!HeldFile::isHeld(path))
        return;
    std::fprintf(stderr, "%s\n", "Another Corventa window is running tests; this one starts when the run has ended.");
    Logger::log("[DesktopClient]: Waiting for the run of another client to end.", false);
    while (HeldFile::isHeld(path))
        QThread::msleep(kRunMarkPollMs);
}

bool checkProgramFolder()
{
    // The program's folder, else the output folder where it lies outside it: the same check,
    // told the same way, before any folder is made.
    QString textKey = QStringLiteral("ProgramFolderUnusableBody");
    const char* what = "program's folder";
    QString folder = ResourceHandler::programFolderProblem();
    if (folder.isNull()) {
        textKey = QStringLiteral("OutputFolderUnusableBody");
        what = "output folder";
        folder = ResourceHandler::outputFolderProblem(QDir::cleanPath(QCoreApplication::applicationDirPath()));
    }
    QString reason;
    if (folder.isNull()) {
        // Nor a folder this account cannot write: neither the program's nor the data folder.
        const QString output = QDir::cleanPath(ResourceHandler::outputFolder(QDir::cleanPath(QCoreApplication::applicationDirPath())));
        if (folderWritable(output, 0, reason))
            return true;
        textKey = QStringLiteral("OutputFolderNotWritableBody");
        folder = output;
        std::fprintf(stderr, "[Corventa]: The output folder cannot be written: %s: %s\n", output.toUtf8().constData(),
                     reason.toUtf8().constData());
    } else {
        std::fprintf(stderr, "[Corventa]: The %s cannot be used, its name is not UTF-8 text: %s\n", what,
                     folder.toUtf8().constData());
    }
    registerBuiltinResources();
    Dictionary* dictionary = Dictionary::instance();
    if (!dictionary->hasLanguage(QStringLiteral("en"))) {
        QString text;
        ResourceHandler::readTextFile(QStringLiteral(":/strings_en.xml"), text);
        dictionary->load(QStringLiteral("en"), text);
        dictionary->setLanguage(QLocale::system().name());
    }
    showInfoBox(QStringLiteral("Corventa"), translate(textKey, {folder, reason}), QStringLiteral("Close"), nullptr,
                QMessageBox::Critical);
    return false;
}

DesktopClient::DesktopClient(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("NorvaneLtd"));
    setOrganizationDomain(QStringLiteral("norvane.example"));
    setApplicationVersion(QStringLiteral("%1.%2.%3").arg(1).arg(5).arg(2));
    applyPageFont();
}

bool applyPageFont()
{
    // Qt names its generic families (Sans Serif, Serif, Monospace) with no font behind them:
    // the font a text would be drawn with has a family of its own only when one is installed.
    if (QRawFont::fromFont(QApplication::font()).familyName().isEmpty()) {
        // Nothing can draw a text then, a message box's neither: standard error and the log say it.
        std::fprintf(stderr, "%s\n", kNoFontMessage);
        Logger::log(kNoFontMessage, false);
        return false;
    }
    // The pages are laid out in pixels, for the font the set-up installs, and their style
    // sheets size their texts in pixels: the texts without a size of their own take the
    // program's font in pixels as well, at what its points make on a screen of 96 dots an inch.
    // A font DPI of another value then changes no text against the others nor against the
    // room laid out for it; a screen's scale enlarges them all alike.
    QFont font = QApplication::font();
    if (QFontDatabase().families().contains(QLatin1String(kPageFontFamily)))
        font.setFamily(QLatin1String(kPageFontFamily));
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : 9.0;
    if (font.pixelSize() <= 0)
        font.setPixelSize(qRound(points * 96.0 / 72.0));
    QApplication::setFont(font);
    return true;
}

DesktopClient::~DesktopClient()
{
    delete m_mainWindow;
    m_mainWindow = nullptr;
    delete m_splashScreen;
    m_splashScreen = nullptr;
}

QString DesktopClient::serviceUrl()
{
    return QStringLiteral("https://service.norvane.example/client");
}

void DesktopClient::init()
{
    m_resourceHandler = ResourceHandler::instance();
    // The handler makes sure the service managers exist when it starts; they live in other
    // libraries, which the program links.
    m_resourceHandler->setServiceStarter([] {
        NetworkManager::instance();
        DatabaseManager::instance();
    });
    if (m_resourceHandler->isPrivacyAccepted())
        m_resourceHandler->startCrashReporter();

    m_networkManager = NetworkManager::instance();

    m_mainWindow = new MainWindow(nullptr);

    m_splashScreen = new SplashScreen(m_mainWindow);
    m_splashScreen->hold();
    m_splashScreen->show();
    QCoreApplication::processEvents();

    m_resourceHandler->initialize();
    m_resourceHandler->loadPlugins();
}

bool DesktopClient::start()
{
    init();

    TestMode::setup(m_resourceHandler->logPath().toStdString(), TestMode::GuardTimeouts | TestMode::HoldPowerRequests);

    m_networkManager->setup({serviceUrl().toStdString()}, "windows_cl", "corv20", "2.0.1");

    Logger::log("Program started.", true);

    std::vector<ConfigInfo> configs;
    try {
        configs = rz::cl::listConfigs();
    } catch (const rz::cl::Exception& e) {
        // An OpenCL runtime that fails while listing leaves nothing to run on: the same as
        // a machine without devices. The library has logged the failed call.
        Logger::log(std::string("[DesktopClient]: Cannot list the OpenCL devices: ") + e.name(), true);
        configs.clear();
    }

    if (configs.empty()) {
        m_splashScreen->abandon();
        // PoCL lists no device when it cannot write its cache: the box names that folder then.
        QString reason;
        const QString cache = driverCacheFolder();
        if (!folderWritable(cache, 0, reason)) {
            Logger::log("[DesktopClient]: The driver's cache folder cannot be written: " + cache.toStdString() + ": "
                            + reason.toStdString(), true);
            showInfoBox(QStringLiteral("Corventa"), QtUI::translate(QStringLiteral("NoDeviceCacheUnusableBody"), {cache, reason}),
                        QStringLiteral("Close"), nullptr, QMessageBox::Critical);
        } else {
            showCannotLoadOpenCLBox();
        }
        return false;
    }

    m_mainWindow->setConfigs(configs);
    m_mainWindow->setWindowTitle(QStringLiteral("Corventa ") + QCoreApplication::applicationVersion());
    m_splashScreen->release();
    return true;
}

} // namespace QtUI
