// The start-up window with the real main window and managers; the managers' answers are
// emitted directly, so each test reaches the step it is about.

#include "splashscreen.h"

#include "databaseloaderthread.h"
#include "databasemanager.h"
#include "infopage.h"
#include "logger.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "networkmanager.h"
#include "resourcehandler.h"
#include "smalldisk.h"
#include "syncmanager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QtMath>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

namespace {

QStringList& connectWarnings()
{
    static QStringList warnings;
    return warnings;
}

QtMessageHandler& previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void recordConnectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("QObject::connect")) || message.contains(QLatin1String("QObject::disconnect")))
        connectWarnings() << message;
    if (previousHandler())
        previousHandler()(type, context, message);
}

constexpr qint64 kMiB = 1048576;

// What the application log holds now, for what a step adds to it.
QString applicationLog()
{
    QFile log(QtUI::Logger::currentLogFile());
    return log.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

class SplashScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sizeTexts_data();
    void sizeTexts();
    void progressTexts_data();
    void progressTexts();
    void constructionShowsLoading();
    void failuresShowTheirBoxAndClose_data();
    void failuresShowTheirBoxAndClose();
    void consentCancelAsksAgainOnNoAndEndsOnYes_data();
    void consentCancelAsksAgainOnNoAndEndsOnYes();
    void escapeActsOnlyOnItsOwnPress_data();
    void escapeActsOnlyOnItsOwnPress();
    void nothingArrivesAfterAConfirmedClose();
    void finishShowsTheMainWindowAndCutsTheChain();
    void theImportOfTheComparisonDataShowsHowFarItIs();
    void aComparisonDatabaseThatCannotBeUsedGivesWayToTheXml_data();
    void aComparisonDatabaseThatCannotBeUsedGivesWayToTheXml();
    void aFullOutputDiskOpensTheMainWindowWithoutComparisonData();
    void aFailureDuringTheFinishDelayKeepsTheMainWindowHidden_data();
    void aFailureDuringTheFinishDelayKeepsTheMainWindowHidden();

private:
    std::unique_ptr<QtUI::MainWindow> mainWindow;
    std::unique_ptr<SplashScreen> splash;
};

void SplashScreenTest::initTestCase()
{
    previousHandler() = qInstallMessageHandler(recordConnectWarnings);
    QCoreApplication::setOrganizationName(QStringLiteral("NorvaneLtd"));
    QCoreApplication::setApplicationName(QStringLiteral("Corventa"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.5.2"));
    // The terms are taken as accepted, so no step waits for the privacy dialog.
    QtUI::ResourceHandler::instance()->setAccepted(QStringLiteral("privacy"));
}

namespace {

QString synchronizedCompareXml()
{
    return QtUI::ResourceHandler::instance()->synchronizedPath() + QStringLiteral("/compare/compare.xml");
}

// A whole compare XML in the synchronised data, which imports but for the bound it passes:
// elements nested far too deep, or an attribute just past what the import reads.
bool writeHostileCompareXml(bool deep)
{
    QDir().mkpath(QFileInfo(synchronizedCompareXml()).path());
    QFile f(synchronizedCompareXml());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("<c><d><tests><t string_id=\"a\"/></tests><devices><x name=\"n\">");
    if (deep)
        f.write(QByteArray("<e>").repeated(100000) + QByteArray("</e>").repeated(100000));
    else
        f.write("<r test=\"" + QByteArray(int(QtUI::CompareXmlLimits::kMaxPieceChars) + 1, 'y') + "\"/>");
    f.write("</x></devices></d></c>");
    return f.error() == QFile::NoError;
}

// A compare XML of about 2 MB that imports whole, in the synchronised data.
bool writeLargeCompareXml()
{
    QDir().mkpath(QFileInfo(synchronizedCompareXml()).path());
    QFile f(synchronizedCompareXml());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("<?xml version=\"1.0\"?><c><d><tests><t string_id=\"cl_facedetect\" metric=\"fps\"/></tests><devices>");
    for (int d = 0; d < 10000; ++d) {
        f.write("<x name=\"device " + QByteArray::number(d) + "\" os=\"Linux\" gpu=\"GPU\" architecture=\"x64\">"
                + QByteArray("<r test=\"cl_facedetect\" value=\"" + QByteArray::number(d) + "\" fps=\"1\"/>").repeated(3)
                + "</x>");
    }
    f.write("</devices></d></c>");
    return f.error() == QFile::NoError;
}

} // namespace

void SplashScreenTest::init()
{
    connectWarnings().clear();
    mainWindow = std::make_unique<QtUI::MainWindow>(nullptr);
    splash = std::make_unique<SplashScreen>(mainWindow.get());
    // The chain's own start would collect the machine description and talk to the service;
    // these tests hand in the answers themselves.
    splash->hold();
    splash->show();
    QVERIFY(QTest::qWaitForWindowExposed(splash.get()));
}

void SplashScreenTest::cleanup()
{
    QFile::remove(synchronizedCompareXml());
    QVERIFY2(connectWarnings().isEmpty(), qPrintable(connectWarnings().join('\n')));
    splash.reset();
    mainWindow.reset();
}

void SplashScreenTest::sizeTexts_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("300 MiB") << qint64(314572800) << "300 MB";
    QTest::newRow("1.4 MiB") << qint64(1468006) << "1 MB";
    QTest::newRow("half a MiB rounds up") << qint64(kMiB / 2) << "1 MB";
    QTest::newRow("300 KiB") << qint64(307200) << "300 kB";
    QTest::newRow("nothing") << qint64(0) << "0 kB";
}

void SplashScreenTest::sizeTexts()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(SplashScreen::sizeText(bytes), text);
}

void SplashScreenTest::progressTexts_data()
{
    QTest::addColumn<double>("progress");
    QTest::addColumn<qint64>("needed");
    QTest::addColumn<qint64>("written");
    QTest::addColumn<qint64>("downloadSize");
    QTest::addColumn<QString>("text");
    QTest::newRow("under way") << 0.37 << qint64(300) << qint64(111) << 300 * kMiB
                               << "Synchronizing files 37% (111 / 300 MB)";
    QTest::newRow("done") << 1.0 << 300 * kMiB << 300 * kMiB << 300 * kMiB
                          << "Synchronizing files 100% (300 / 300 MB)";
    // No byte total yet: nothing counts as written, and nothing divides by zero.
    QTest::newRow("no byte total") << 0.0 << qint64(0) << qint64(0) << 300 * kMiB
                                   << "Synchronizing files 0% (0 / 300 MB)";
}

void SplashScreenTest::progressTexts()
{
    QFETCH(double, progress);
    QFETCH(qint64, needed);
    QFETCH(qint64, written);
    QFETCH(qint64, downloadSize);
    QFETCH(QString, text);
    QCOMPARE(SplashScreen::progressText(progress, needed, written, downloadSize), text);
}

void SplashScreenTest::constructionShowsLoading()
{
    QCOMPARE(splash->windowTitle(), QStringLiteral("Corventa 1.5.2 - Loading..."));
    QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(splash->size(), QSize(960, 540));
    auto* message = splash->findChild<QLabel*>(QStringLiteral("messageLabel"));
    auto* detail = splash->findChild<QLabel*>(QStringLiteral("detailLabel"));
    auto* bar = splash->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QVERIFY(message && detail && bar);
    QCOMPARE(message->text(), QStringLiteral("Loading..."));
    QCOMPARE(detail->text(), QString());
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 0);

    // Centred on the primary screen, halves rounded up; the frame and logo styles as given.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(splash->pos(), QPoint(screen.x() + qFloor((screen.width() - 960) * 0.5 + 0.5),
                                   screen.y() + qFloor((screen.height() - 540) * 0.5 + 0.5)));
    QCOMPARE(splash->findChild<QWidget*>(QStringLiteral("contentWidget"))->styleSheet(),
             QStringLiteral("QWidget#contentWidget { background-color: #fff; border: 2px solid #dadada; }"));
    QCOMPARE(splash->findChild<QLabel*>(QStringLiteral("logoLabel"))->styleSheet().contains("retina_logo.png"),
             splash->devicePixelRatioF() > 1.0);
}

void SplashScreenTest::failuresShowTheirBoxAndClose_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<bool>("opens");  // the main window opens after the box: the data is missing only
    const QString outdated = "Your version of Corventa CL is outdated. Please refresh the app and start again.";
    QTest::newRow("outdated client") << "network" << 0x2 << "Outdated version" << outdated
                                     << QStringList{"[SplashScreen] Network error: code 2, refused"} << false;
    QTest::newRow("outdated wins over network") << "network" << 0x1002 << "Outdated version" << outdated
                                                << QStringList{"[SplashScreen] Network error: code 4098, refused"} << false;
    QTest::newRow("network failure") << "network" << 0x1000 << "" << "Network error. Please try again later."
                                     << QStringList{"[SplashScreen] Network error: code 4096, refused"} << false;
    QTest::newRow("other service failure") << "network" << 0x1 << "" << "Server error. Please come back later."
                                           << QStringList{"[SplashScreen] Network error: code 1, refused"} << false;
    // The client's own request that the system gave no thread is no fault of the service.
    QTest::newRow("a request without a thread")
        << "network" << 0x300 << ""
        << "Corventa CL could not send its request to the service: the system could not create a thread for it (too "
           "many threads, or too little memory). Close other programs and try again."
        << QStringList{"[SplashScreen] Network error: code 768, refused"} << false;
    QTest::newRow("WMI unusable") << "wmi" << 0 << "WMI Error"
                                  << "Enabling Windows Management Instrumentation is required to run this program."
                                  << QStringList() << false;
    QTest::newRow("no sync address") << "upload" << 0 << "Synchronization error"
                                     << "The following error occured while synchronizing: There's no sync URLs."
                                     << QStringList{"[SplashScreen] There's no sync URLs."} << false;
    // Each address is tried in turn; nothing listens on these. The reason is told once.
    QTest::newRow("no sync address answers") << "syncurls" << 0 << "Synchronization error"
                                             << "The following error occured while synchronizing: Cannot initialize SyncManager.\n"
                                                "Cannot read the manifest: Connection refused"
                                             << QStringList{"[SyncManager] Cannot connect: ", "[SyncManager] Cannot connect: ",
                                                            "[SplashScreen] Cannot initialize SyncManager."} << false;
    QTest::newRow("sync error") << "sync" << 0 << "Synchronization error"
                                << "The following error occured while synchronizing: disk full" << QStringList() << false;
    QTest::newRow("database") << "database" << 0 << "Database error" << "Failed to load database." << QStringList() << true;
    // The download ends, and the synchronised data holds neither an SQLite nor an XML file.
    // Up to date and nothing missing: no download question, the comparison data at once.
    QTest::newRow("up to date") << "checked" << 0 << "Database error" << "Failed to load database: the synchronised data holds no comparison data."
                                " Corventa CL starts without comparison data; the Compare tab shows no ranking."
                                << QStringList{"[SplashScreen] Sqlite database file not exists or empty.",
                                               "[SplashScreen] XML database file not exists or read error."} << true;
    QTest::newRow("no comparison data") << "synced" << 0 << "Database error" << "Failed to load database: the synchronised data holds no comparison data."
                                " Corventa CL starts without comparison data; the Compare tab shows no ranking."
                                        << QStringList{"[SplashScreen] Sqlite database file not exists or empty.",
                                                       "[SplashScreen] XML database file not exists or read error."} << true;
    // The synchronised compare XML is refused as one that does not parse: the box says why, at
    // once, and the main window opens without the data, at every start while the file stays.
    QTest::newRow("comparison XML nested 100000 deep")
        << "deep xml" << 0 << "Database error"
        << "Failed to load database: elements nest deeper than 64 levels. Corventa CL starts without comparison data; the Compare tab shows no ranking."
        << QStringList{"[SplashScreen] Sqlite database file not exists or empty."} << true;
    QTest::newRow("comparison XML with an attribute past its bound")
        << "long xml" << 0 << "Database error"
        << "Failed to load database: a tag, text or declaration is longer than 1048576 characters. Corventa CL starts without comparison data; the Compare tab shows no ranking."
        << QStringList{"[SplashScreen] Sqlite database file not exists or empty."} << true;
}

void SplashScreenTest::failuresShowTheirBoxAndClose()
{
    QFETCH(QString, event);
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QStringList, logLines);
    QFETCH(bool, opens);
    const int logged = applicationLog().size();

    // One answer only: a confirmation question after the box would fail the test.
    testsupport::ModalAnswer answer({QStringLiteral("acceptButton")});
    if (event == "network")
        emit QtUI::NetworkManager::instance()->networkError(code, "refused");
    else if (event == "wmi")
        emit mainWindow->infoPage()->wmiError();
    else if (event == "upload")
        emit QtUI::NetworkManager::instance()->sendSystemInfoUpdate("{}");
    else if (event == "sync")
        emit QtUI::SyncManager::instance()->syncError(QStringLiteral("disk full"));
    else if (event == "syncurls") {
        emit QtUI::NetworkManager::instance()->sendSyncUrls({"127.0.0.1:1/first/manifest.json",
                                                             "127.0.0.1:1/second/manifest.json"});
        emit QtUI::NetworkManager::instance()->sendSystemInfoUpdate("{}");
    } else if (event == "checked") {
        QVERIFY(QtUI::SyncManager::instance()->isUpToDate());
        emit QtUI::SyncManager::instance()->checkFinished(0);
    } else if (event == "synced")
        emit QtUI::SyncManager::instance()->syncFinished();
    else if (event.endsWith(" xml")) {
        QVERIFY(writeHostileCompareXml(event == "deep xml"));
        emit QtUI::SyncManager::instance()->syncFinished();
    } else
        emit QtUI::DatabaseManager::instance()->databaseInitFailed();

    QTRY_VERIFY2(answer.done(), qPrintable(answer.errors()));
    QCOMPARE(answer.seen().size(), 1);
    QCOMPARE(answer.seen().at(0).windowTitle, title);
    QCOMPARE(answer.seen().at(0).text, text);
    QCOMPARE(answer.seen().at(0).buttons.keys(), QStringList{QStringLiteral("acceptButton")});
    QTRY_VERIFY(!splash->isVisible());
    QCOMPARE(mainWindow->isVisible(), opens);
    if (opens)
        mainWindow->immediateClose();

    // The step's own lines, in order, before the box.
    const QStringList added = applicationLog().mid(logged).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int from = 0;
    for (const QString& line : logLines) {
        while (from < added.size() && !added.at(from).contains(line))
            ++from;
        QVERIFY2(from < added.size(), qPrintable(line + "\n--- log\n" + added.join('\n')));
        ++from;
    }
}

void SplashScreenTest::consentCancelAsksAgainOnNoAndEndsOnYes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("upToDate");
    QTest::newRow("up to date, 300 kB to download") << qint64(307200) << "300 kB" << true;
    QTest::newRow("not up to date, 1 MB to download") << qint64(1468006) << "1 MB" << false;
}

void SplashScreenTest::consentCancelAsksAgainOnNoAndEndsOnYes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, size);
    QFETCH(bool, upToDate);
    const QString lastSynced = QtUI::ResourceHandler::instance()->lastSynced();
    if (!upToDate)
        QtUI::ResourceHandler::instance()->setLastSynced(QStringLiteral("an older data set"));
    const auto restore = qScopeGuard([&] { QtUI::ResourceHandler::instance()->setLastSynced(lastSynced); });
    QCOMPARE(QtUI::SyncManager::instance()->isUpToDate(), upToDate);
    // Consent "Cancel", confirmation "No", the question again, "Cancel", then "Yes".
    testsupport::ModalAnswer answer({QStringLiteral("rejectButton"), QStringLiteral("rejectButton"),
                                     QStringLiteral("rejectButton"), QStringLiteral("acceptButton")});
    emit QtUI::SyncManager::instance()->checkFinished(bytes);

    QTRY_VERIFY_WITH_TIMEOUT(answer.done(), 15000);
    QVERIFY2(answer.errors().isEmpty(), qPrintable(answer.errors()));
    const auto& seen = answer.seen();
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen.at(0).windowTitle, QStringLiteral("Data synchronization"));
    QVERIFY2(seen.at(0).text.endsWith(QStringLiteral("This requires downloading %1. Do you allow this?").arg(size)),
             qPrintable(seen.at(0).text));
    QCOMPARE(seen.at(1).windowTitle, QStringLiteral("Close"));
    QCOMPARE(seen.at(1).text, QStringLiteral("Are you sure?"));
    QCOMPARE(seen.at(2).windowTitle, QStringLiteral("Data synchronization"));
    QCOMPARE(seen.at(3).windowTitle, QStringLiteral("Close"));
    QTRY_VERIFY(!splash->isVisible());
    QVERIFY(!QtUI::SyncManager::instance()->isSyncRunning());
    QVERIFY(!mainWindow->isVisible());
}

// The Escape that closed a box over the splash, let go over the splash, asks nothing; one
// pressed and let go on the splash asks whether to close.
void SplashScreenTest::escapeActsOnlyOnItsOwnPress_data()
{
    QTest::addColumn<bool>("pressedHere");
    QTest::newRow("pressed on another window") << false;
    QTest::newRow("pressed and let go here") << true;
}

void SplashScreenTest::escapeActsOnlyOnItsOwnPress()
{
    QFETCH(bool, pressedHere);
    testsupport::ModalAnswer answer({QStringLiteral("rejectButton")});
    QWidget other;
    other.show();
    QTest::keyPress(pressedHere ? static_cast<QWidget*>(splash.get()) : &other, Qt::Key_Escape);
    QTest::keyRelease(splash.get(), Qt::Key_Escape);
    if (pressedHere) {
        QTRY_VERIFY(answer.done());
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen().at(0).windowTitle, QStringLiteral("Close"));
    } else {
        // The question would have been asked inside the release.
        QCOMPARE(answer.seen().size(), 0);
    }
    QVERIFY(splash->isVisible());
}

void SplashScreenTest::nothingArrivesAfterAConfirmedClose()
{
    testsupport::ModalAnswer confirm({QStringLiteral("acceptButton")});
    QTest::keyClick(splash.get(), Qt::Key_Escape);
    QTRY_VERIFY(confirm.done());
    QCOMPARE(confirm.seen().at(0).windowTitle, QStringLiteral("Close"));
    QTRY_VERIFY(!splash->isVisible());

    // A late answer of the cancelled start shows neither a box nor the main window.
    testsupport::ModalAnswer late({QStringLiteral("acceptButton")});
    emit QtUI::DatabaseManager::instance()->databaseInitialized();
    emit QtUI::NetworkManager::instance()->networkError(0x1000, "late");
    emit QtUI::SyncManager::instance()->syncError(QStringLiteral("late"));
    QTest::qWait(800);
    QVERIFY(late.seen().isEmpty());
    QVERIFY(!mainWindow->isVisible());
}

void SplashScreenTest::finishShowsTheMainWindowAndCutsTheChain()
{
    QStringList titles;
    connect(splash.get(), &QWidget::windowTitleChanged, splash.get(), [&](const QString& title) { titles << title; });
    emit QtUI::DatabaseManager::instance()->databaseInitialized();
    auto* bar = splash->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QTRY_COMPARE(bar->value(), 1000);
    // The last step has no message: the title names the program alone, with no dash after it.
    QVERIFY(!titles.isEmpty());
    QCOMPARE(splash->windowTitle(), QStringLiteral("Corventa 1.5.2"));
    for (const QString& title : titles)
        QVERIFY2(!title.trimmed().endsWith(QLatin1Char('-')), qPrintable(title));
    QTRY_VERIFY(mainWindow->isVisible());
    QTRY_VERIFY(!splash->isVisible());

    testsupport::ModalAnswer late({QStringLiteral("acceptButton")});
    emit QtUI::NetworkManager::instance()->networkError(0x2, "late");
    emit mainWindow->infoPage()->wmiError();
    QTest::qWait(300);
    QVERIFY(late.seen().isEmpty());
    QVERIFY(mainWindow->isVisible());
}

// While a large compare XML is imported the bar stands at the share read so far, under the
// step's message, and goes up with it; it is full when the main window is shown.
void SplashScreenTest::theImportOfTheComparisonDataShowsHowFarItIs()
{
    QVERIFY(writeLargeCompareXml());
    auto* bar = splash->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    auto* message = splash->findChild<QLabel*>(QStringLiteral("messageLabel"));
    QList<int> shares;
    QStringList messages;
    connect(bar, &QProgressBar::valueChanged, splash.get(), [&](int value) {
        if (bar->maximum() > 0 && value > 0 && value < bar->maximum()) {
            shares << value;
            messages << message->text();
        }
    });
    emit QtUI::SyncManager::instance()->syncFinished();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow->isVisible(), 120000);

    QVERIFY2(shares.size() >= 20, qPrintable(QString::number(shares.size())));
    for (int i = 1; i < shares.size(); ++i)
        QVERIFY2(shares.at(i) > shares.at(i - 1), qPrintable(QString("%1 after %2").arg(shares.at(i)).arg(shares.at(i - 1))));
    QCOMPARE(QSet<QString>(messages.begin(), messages.end()), QSet<QString>{QStringLiteral("Collecting duel information.")});
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 1000);
}

void SplashScreenTest::aComparisonDatabaseThatCannotBeUsedGivesWayToTheXml_data()
{
    QTest::addColumn<QString>("kind"); // what lies at the database's place
    QTest::addColumn<QString>("line"); // the line that says why the XML is imported; %1 is the path
    QTest::newRow("not a database") << "garbage"
                                    << "[SplashScreen] The comparison database cannot be used: %1; the comparison XML "
                                       "is imported in its place.";
    QTest::newRow("a link to a FIFO") << "fifo" << "[Resourcehandler]: Comparison database not used: %1: not a regular file";
}

// A comparison database that is none (a download cut short, another file of its name), beside
// a good comparison XML, ended every start with "Failed to load database.", so that no tab
// could be reached; a FIFO in its place hung the loader. The XML is imported instead.
void SplashScreenTest::aComparisonDatabaseThatCannotBeUsedGivesWayToTheXml()
{
    QFETCH(QString, kind);
    QFETCH(QString, line);
    const QString database = QFileInfo(synchronizedCompareXml()).path() + QStringLiteral("/devices.sqlite");
    QVERIFY(QDir().mkpath(QFileInfo(database).path()));
    QFile xml(synchronizedCompareXml());
    QVERIFY(xml.open(QIODevice::WriteOnly));
    xml.write("<?xml version=\"1.0\"?><c><d><tests><t string_id=\"cl_facedetect\" metric=\"fps\"/></tests><devices>"
              "<x name=\"Vendor Device\" os=\"Linux\" gpu=\"GPU\" architecture=\"x64\">"
              "<r test=\"cl_facedetect\" value=\"12\" fps=\"1\"/></x></devices></d></c>");
    xml.close();
    QTemporaryDir dir;
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
        QVERIFY(QFile::link(dir.filePath("fifo"), database));
    } else {
        QFile garbage(database);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
    }
    const int logged = applicationLog().size();
    testsupport::ModalAnswer answer({});
    emit QtUI::SyncManager::instance()->syncFinished();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow->isVisible(), 60000);
    QFile::remove(database);
    QVERIFY2(answer.seen().isEmpty(), qPrintable(answer.seen().value(0).text));
    const QString log = applicationLog().mid(logged);
    QVERIFY2(log.contains(line.arg(QtUI::ResourceHandler::hideHomePath(database))), qPrintable(log));
    QVERIFY(QtUI::DatabaseManager::instance()->initialized());
    QCOMPARE(QtUI::DatabaseManager::instance()->sourceMode(), int(QtUI::DatabaseManager::XmlSource));
}

// The comparison data cannot be imported on a full output disk, at every start: the box says
// why, and the main window opens without the data (Results, and its clearing of the history,
// stay within reach); Compare shows the reason where the ranking would be.
void SplashScreenTest::aFullOutputDiskOpensTheMainWindowWithoutComparisonData()
{
    // The synchronised data lies in the output folder too: it is written before the disk fills.
    const QString output = QtUI::ResourceHandler::instance()->outputPath();
    testsupport::SmallDisk disk(output, 64 * testsupport::SmallDisk::pageSize());
    QVERIFY2(disk.mounted(), qPrintable(disk.error()));
    QDir().mkpath(QFileInfo(synchronizedCompareXml()).path());
    QFile xml(synchronizedCompareXml());
    QVERIFY(xml.open(QIODevice::WriteOnly));
    xml.write("<?xml version=\"1.0\"?><c><d><tests><t string_id=\"cl_facedetect\" metric=\"fps\"/></tests><devices>"
              "<x name=\"Vendor Device\" os=\"Linux\" gpu=\"GPU\" architecture=\"x64\">"
              "<r test=\"cl_facedetect\" value=\"12\" fps=\"1\"/></x></devices></d></c>");
    xml.close();
    QVERIFY(disk.fill(output + QStringLiteral("/filler")));

    testsupport::ModalAnswer answer({QStringLiteral("acceptButton")});
    emit QtUI::SyncManager::instance()->syncFinished();
    QTRY_VERIFY_WITH_TIMEOUT(answer.seen().size() == 1, 60000);
    QTRY_VERIFY(mainWindow->isVisible());
    QCOMPARE(answer.seen().size(), 1);
    QCOMPARE(answer.seen().at(0).windowTitle, QStringLiteral("Database error"));
    QVERIFY2(answer.seen().at(0).text.contains(QStringLiteral("No space left on device")),
             qPrintable(answer.seen().at(0).text));
    QVERIFY(!QtUI::DatabaseManager::instance()->initialized());
    auto* missing = mainWindow->findChild<QLabel*>(QStringLiteral("compareDataMissingLabel"));
    QVERIFY(missing);
    QVERIFY(!missing->isHidden());
    QVERIFY2(missing->text().contains(QStringLiteral("No space left on device")), qPrintable(missing->text()));
    mainWindow->immediateClose();
}

void SplashScreenTest::aFailureDuringTheFinishDelayKeepsTheMainWindowHidden_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("answerAfterMs");
    // A network failure marks the start failed after its box; a failed load of the comparison
    // data opens the main window without it, once its box is answered. Answered at once, the
    // box is gone before the delay ends; a user reading it keeps it open past it.
    for (const int after : {0, 700}) {
        const QByteArray when = after ? ", answered after the delay" : ", answered at once";
        QTest::newRow("network failure" + when) << "network" << after;
        QTest::newRow("database" + when) << "database" << after;
    }
}

void SplashScreenTest::aFailureDuringTheFinishDelayKeepsTheMainWindowHidden()
{
    QFETCH(QString, event);
    QFETCH(int, answerAfterMs);
    emit QtUI::DatabaseManager::instance()->databaseInitialized();
    auto* bar = splash->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QTRY_COMPARE(bar->value(), 1000); // the finish delay has begun
    QElapsedTimer delay;
    delay.start();

    std::unique_ptr<testsupport::ModalAnswer> answer;
    QTimer::singleShot(answerAfterMs, [&answer] {
        answer = std::make_unique<testsupport::ModalAnswer>(QStringList{QStringLiteral("acceptButton")});
    });
    if (event == "network")
        emit QtUI::NetworkManager::instance()->networkError(0x1000, "late");
    else
        emit QtUI::DatabaseManager::instance()->databaseInitFailed();

    QTRY_VERIFY_WITH_TIMEOUT(answer && answer->done(), 10000);
    QCOMPARE(answer->seen().size(), 1);
    QTest::qWait(qMax<qint64>(0, 650 - delay.elapsed())); // until the delay is surely over
    QVERIFY(!splash->isVisible());
    if (event == "database") {
        QTRY_VERIFY(mainWindow->isVisible());
        mainWindow->immediateClose();
        return;
    }
    QVERIFY(!mainWindow->isVisible());
}

QTEST_MAIN(SplashScreenTest)
#include "tst_splashscreen.moc"
