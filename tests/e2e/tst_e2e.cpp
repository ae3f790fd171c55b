// The whole client under an X server: the real program, the stand-in benchmark service and a
// local data server on 127.0.0.1, with the user played by the preloaded test driver.

#include "e2eclient.h"
#include "smalldisk.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <algorithm>
#include <cstdlib>

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kCannotLoadOpenCL =
    "No usable OpenCL runtime or device was found. Please install the latest drivers of your "
    "graphics card or processor and try again.";

using e2e::Run;

} // namespace

class E2ETest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void wholeStartReachesTheMainWindow();
    void decliningThePrivacyTermsStillStarts();
    void openclLoaderWithoutPlatforms();
    void openclLibraryMissing();
    void restartCodeStartsTheClientAgain();
    void outdatedClientEndsTheStart();
    void offlineRetryAsksAgainAndCancelEnds();
    void deadSyncAddressFallsBackToTheNext();
    void aPersonWalksTheTabsAndClosesTheWindow();
    void anEscapeThatClosedABoxIsNotTheWindows();
    void synchronisedDictionariesPastTheirBoundsLeaveTheBuiltInEnglish();
    void filesThatAreNoFilesDoNotStopTheStart();
    void aProgramFolderWhoseNameIsNotUtf8IsSaidAndNothingIsMade();
    void aSettingsFolderWhoseNameIsNotUtf8KeepsTheSettingsForTheRun();
    void anOutputFolderWhoseNameIsNotUtf8IsSaidAndNothingIsMade_data();
    void anOutputFolderWhoseNameIsNotUtf8IsSaidAndNothingIsMade();
    void aFullOutputDiskStillOpensTheMainWindow();
    void aMachineWithoutFontsIsTold();
    void aStartDuringAnotherClientsRunWaitsForItsEnd();

private:
    Run runClient(const QString& name, const QStringList& answers, const QStringList& exitCodes,
                  const QStringList& extraEnv = {});

    QTemporaryDir tmp;
    std::unique_ptr<e2e::Harness> harness;
    QString syncUrl;
};

void E2ETest::initTestCase()
{
    QVERIFY(tmp.isValid());
    harness = std::make_unique<e2e::Harness>(tmp.path());
    QVERIFY2(harness->startDisplay(), qPrintable(harness->error()));
    QVERIFY2(harness->installClient(), qPrintable(harness->error()));
    const QString root = tmp.filePath(QStringLiteral("syncroot"));
    const QString data = QStringLiteral(E2E_DATA "/sync");
    QVERIFY2(harness->buildSyncRoot(root, {QStringLiteral("config=") + data + QStringLiteral("/config"),
                                           QStringLiteral("compare=") + data + QStringLiteral("/compare"),
                                           QStringLiteral("data=") + data + QStringLiteral("/data")}),
             qPrintable(harness->error()));
    QVERIFY2(harness->startServer(root), qPrintable(harness->error()));
    syncUrl = harness->syncUrl();
}

void E2ETest::cleanupTestCase()
{
    harness.reset();
}

Run E2ETest::runClient(const QString& name, const QStringList& answers, const QStringList& exitCodes,
                       const QStringList& extraEnv)
{
    e2e::ClientOptions options;
    options.answers = answers;
    options.exitCodes = exitCodes;
    options.env = extraEnv;
    return harness->runClient(name, options);
}

void E2ETest::wholeStartReachesTheMainWindow()
{
    // Accept the privacy terms, then allow the download.
    const Run run = runClient(QStringLiteral("whole"), {QStringLiteral("acceptButton"), QStringLiteral("acceptButton")},
                              {QStringLiteral("0")});
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));

    const QStringList dialogs = run.lines(QStringLiteral("dialog"));
    QCOMPARE(dialogs.size(), 2);
    QCOMPARE(dialogs.at(0).section(QLatin1Char('\t'), 0, 0), QStringLiteral("QtUI::EULADialog"));
    QCOMPARE(dialogs.at(1).section(QLatin1Char('\t'), 1, 1), QStringLiteral("Data synchronization"));
    QVERIFY2(dialogs.at(1).contains(QStringLiteral("This requires downloading ")), qPrintable(dialogs.at(1)));
    QCOMPARE(run.lines(QStringLiteral("mainwindow")), QStringList{QStringLiteral("Corventa 1.5.2")});
    QCOMPARE(run.out.count(QStringLiteral("Program started.")), 1);

    // The data came from the local data server into the user's output folder.
    const QString synced = QFileInfo(run.home).path() + QStringLiteral("/data/NorvaneLtd/Corventa/synchronized");
    QVERIFY2(QFileInfo::exists(synced + QStringLiteral("/config/tests-en.json")), qPrintable(run.dump()));
    QVERIFY(QFileInfo::exists(synced + QStringLiteral("/compare/compare.xml")));
    QFile settings(QFileInfo(run.home).path() + QStringLiteral("/config/NorvaneLtd/Corventa.conf"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains("privacy="));

    QCOMPARE(run.lines(QStringLiteral("screenshot")).value(0).section(QLatin1Char('\t'), 1, 1), QStringLiteral("saved"));
    const QImage shot(QFileInfo(run.home).path() + QStringLiteral("/mainwindow.1.png"));
    QVERIFY2(shot.width() >= 1024 && shot.height() >= 600, qPrintable(run.dump()));
    QVERIFY2(e2e::looksPainted(shot), "the main window screenshot is blank");
}

// A machine without any font shows no text on any page: the client says why, on standard error
// and in its log, and starts as it would; with the set-up's font it says nothing of the kind.
// Another client of the user runs tests (it holds the run mark of the shared output folder):
// a start of the program meanwhile shows no window until that run has ended, since its
// windows would take the focus from the run and stop its measured test.
void E2ETest::aStartDuringAnotherClientsRunWaitsForItsEnd()
{
    const QString output = harness->path(QStringLiteral("second")) + QStringLiteral("/data/NorvaneLtd/Corventa");
    QVERIFY(QDir().mkpath(output));
    const QByteArray mark = QFile::encodeName(output + QStringLiteral("/.run-lock"));
    const int fd = ::open(mark.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    auto closeMark = qScopeGuard([fd] { ::close(fd); });
    QVERIFY(::flock(fd, LOCK_EX | LOCK_NB) == 0);
    // The other client's run ends a while after this start.
    std::atomic<qint64> endedAt{0};
    std::thread otherRun([fd, &endedAt] {
        std::this_thread::sleep_for(std::chrono::seconds(8));
        endedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count();
        ::flock(fd, LOCK_UN);
    });
    const Run run = runClient(QStringLiteral("second"), {QStringLiteral("acceptButton"), QStringLiteral("acceptButton")},
                              {QStringLiteral("0")});
    otherRun.join();
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    QCOMPARE(run.lines(QStringLiteral("mainwindow")), QStringList{QStringLiteral("Corventa 1.5.2")});
    const QStringList shows = run.lines(QStringLiteral("shown"));
    QVERIFY(!shows.isEmpty());
    for (const QString& show : shows)
        QVERIFY2(show.section(QLatin1Char('\t'), 0, 0).toLongLong() >= endedAt, qPrintable(show));
    QVERIFY2(run.err.contains(QStringLiteral("Another Corventa window is running tests")), qPrintable(run.err));
}

void E2ETest::aMachineWithoutFontsIsTold()
{
    const QString config = tmp.filePath(QStringLiteral("no-fonts.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig></fontconfig>\n");
    file.close();
    const QStringList answers{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    const Run bare = runClient(QStringLiteral("nofonts"), answers, {QStringLiteral("0")},
                               {QStringLiteral("FONTCONFIG_FILE=") + config});
    QVERIFY2(bare.exitedNormally && bare.exitCode == 0, qPrintable(bare.dump()));
    QCOMPARE(bare.err.count(QLatin1String("No font is installed: no page can show its texts. Install a font package "
                                          "(on Debian: fonts-dejavu-core).")),
             1);
    QCOMPARE(bare.lines(QStringLiteral("mainwindow")), QStringList{QStringLiteral("Corventa 1.5.2")});

    const Run fonts = runClient(QStringLiteral("fonts"), answers, {QStringLiteral("0")});
    QVERIFY2(fonts.exitedNormally && fonts.exitCode == 0, qPrintable(fonts.dump()));
    QVERIFY2(!fonts.err.contains(QLatin1String("No font is installed")), qPrintable(fonts.err));
}

void E2ETest::decliningThePrivacyTermsStillStarts()
{
    const Run run = runClient(QStringLiteral("declined"), {QStringLiteral("rejectButton"), QStringLiteral("acceptButton")},
                              {QStringLiteral("0")});
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    QCOMPARE(run.lines(QStringLiteral("dialog")).size(), 2);
    QCOMPARE(run.lines(QStringLiteral("mainwindow")), QStringList{QStringLiteral("Corventa 1.5.2")});
    // No consent mark was stored.
    QFile settings(QFileInfo(run.home).path() + QStringLiteral("/config/NorvaneLtd/Corventa.conf"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    QVERIFY2(stored.contains("lastSynced"), stored.constData());
    QVERIFY2(!stored.contains("privacy"), stored.constData());
}

void E2ETest::openclLoaderWithoutPlatforms()
{
    const QString vendors = tmp.filePath(QStringLiteral("no-vendors"));
    QVERIFY(QDir().mkpath(vendors));
    const Run run = runClient(QStringLiteral("noplatforms"), {QStringLiteral("acceptButton")}, {QStringLiteral("0")},
                              {QStringLiteral("OCL_ICD_VENDORS=") + vendors});
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    QCOMPARE(run.lines(QStringLiteral("dialog")),
             QStringList{QStringLiteral("QMessageBox\tCorventa\t") + QLatin1String(kCannotLoadOpenCL)});
    QVERIFY(run.lines(QStringLiteral("mainwindow")).isEmpty());
    // The start went as far as listing the devices.
    QCOMPARE(run.out.count(QStringLiteral("Program started.")), 1);
}

void E2ETest::openclLibraryMissing()
{
    const Run run = runClient(QStringLiteral("nolibrary"), {QStringLiteral("acceptButton")}, {QStringLiteral("0")},
                              {QStringLiteral("E2E_HIDE_OPENCL=1")});
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    QCOMPARE(run.lines(QStringLiteral("dialog")),
             QStringList{QStringLiteral("QMessageBox\tCorventa\t") + QLatin1String(kCannotLoadOpenCL)});
    QVERIFY(run.lines(QStringLiteral("mainwindow")).isEmpty());
    // The box comes before the start routine.
    QCOMPARE(run.out.count(QStringLiteral("Program started.")), 0);
}

void E2ETest::restartCodeStartsTheClientAgain()
{
    // The first pass asks for the privacy terms and the download; the second has both.
    const Run run = runClient(QStringLiteral("restart"), {QStringLiteral("acceptButton"), QStringLiteral("acceptButton")},
                              {QStringLiteral("8888"), QStringLiteral("3")});
    QVERIFY2(run.exitedNormally, qPrintable(run.dump()));
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.lines(QStringLiteral("pass")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(run.lines(QStringLiteral("mainwindow")),
             (QStringList{QStringLiteral("Corventa 1.5.2"), QStringLiteral("Corventa 1.5.2")}));
    QCOMPARE(run.lines(QStringLiteral("dialog")).size(), 2);
    QCOMPARE(run.out.count(QStringLiteral("Program started.")), 2);
}

void E2ETest::outdatedClientEndsTheStart()
{
    // The service refuses this client version: one box, no question, no main window.
    const Run run = runClient(QStringLiteral("outdated"), {QStringLiteral("acceptButton"), QStringLiteral("acceptButton")},
                              {QStringLiteral("0")}, {QStringLiteral("CORVENTA_ULMORA_FAULTS=handshake=0x2")});
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    const QStringList dialogs = run.lines(QStringLiteral("dialog"));
    QCOMPARE(dialogs.size(), 2);
    QCOMPARE(dialogs.at(1).section(QLatin1Char('\t'), 1, 1), QStringLiteral("Outdated version"));
    QVERIFY(run.lines(QStringLiteral("mainwindow")).isEmpty());
    QVERIFY2(run.out.contains(QStringLiteral("[SplashScreen] Network error: code 2, ")), qPrintable(run.dump()));
}

void E2ETest::offlineRetryAsksAgainAndCancelEnds()
{
    // "Retry" while still offline brings the box back; "Cancel" ends without the close question.
    const Run run = runClient(QStringLiteral("offline"), {QStringLiteral("acceptButton"), QStringLiteral("rejectButton")},
                              {QStringLiteral("0")}, {QStringLiteral("CORVENTA_FORCE_ONLINE=0")});
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    const QStringList dialogs = run.lines(QStringLiteral("dialog"));
    QCOMPARE(dialogs.size(), 2);
    for (const QString& dialog : dialogs)
        QCOMPARE(dialog.section(QLatin1Char('\t'), 1, 1), QStringLiteral("No net found"));
    QVERIFY(run.lines(QStringLiteral("unexpected")).isEmpty());
    QVERIFY(run.lines(QStringLiteral("mainwindow")).isEmpty());
}

void E2ETest::deadSyncAddressFallsBackToTheNext()
{
    // The service hands out an address where nothing listens before the data server's.
    const Run run = runClient(QStringLiteral("fallback"), {QStringLiteral("acceptButton"), QStringLiteral("acceptButton")},
                              {QStringLiteral("0")},
                              {QStringLiteral("CORVENTA_SYNC_URLS=http://127.0.0.1:1/manifest.json,") + syncUrl});
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    QCOMPARE(run.out.count(QStringLiteral("[SyncManager] Cannot connect: ")), 1);
    QVERIFY(!run.out.contains(QStringLiteral("[SplashScreen] Cannot initialize SyncManager.")));
    QCOMPARE(run.lines(QStringLiteral("dialog")).size(), 2);
    QCOMPARE(run.lines(QStringLiteral("mainwindow")), QStringList{QStringLiteral("Corventa 1.5.2")});
    const QString synced = QFileInfo(run.home).path() + QStringLiteral("/data/NorvaneLtd/Corventa/synchronized");
    QVERIFY2(QFileInfo::exists(synced + QStringLiteral("/config/tests-en.json")), qPrintable(run.dump()));
}

void E2ETest::synchronisedDictionariesPastTheirBoundsLeaveTheBuiltInEnglish()
{
    // Two dictionaries of the synchronised data, read at every start before anything is
    // synchronised: English whose one text nests 50000 elements, German whose one text uses an
    // entity of 4000 characters 300000 times.
    const QString user = QStringLiteral("dictionaries");
    const QString localization =
        harness->path(user) + QStringLiteral("/data/NorvaneLtd/Corventa/synchronized/localization");
    QVERIFY(QDir().mkpath(localization));
    QFile nested(localization + QStringLiteral("/strings_en.xml"));
    QVERIFY(nested.open(QIODevice::WriteOnly));
    nested.write("<resources><string name=\"TabHome\">" + QByteArray("<b>").repeated(50000) + "x"
                 + QByteArray("</b>").repeated(50000) + "</string></resources>");
    nested.close();
    QFile bomb(localization + QStringLiteral("/strings_de.xml"));
    QVERIFY(bomb.open(QIODevice::WriteOnly));
    bomb.write("<!DOCTYPE resources [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><resources><string name=\"TabHome\">"
               + QByteArray("&e;").repeated(300000) + "</string></resources>");
    bomb.close();

    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.script = QStringLiteral("wait QtUI::MainWindow timeout=120000\ntexts #menu menu\nexit 0\n");
    const Run run = harness->runClient(user, options);
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    QVERIFY2(!run.line(QStringLiteral("found"), QStringLiteral("QtUI::MainWindow")).isEmpty(), qPrintable(run.dump()));
    for (const QString& line :
         {QStringLiteral("[Dictionary] : Dictionary refused, language en: elements nest deeper than 64 levels"),
          QStringLiteral("[Dictionary] : Dictionary refused, language de: entities expand to more than 1048576 characters")})
        QVERIFY2(run.err.contains(line), qPrintable(line + QStringLiteral(" not in\n") + run.err.right(3000)));
    // The built-in English is in force.
    QCOMPARE(run.texts(QStringLiteral("menu")).value(0), QStringLiteral("Home"));
    QVERIFY2(run.lines(QStringLiteral("fail")).isEmpty(), qPrintable(run.dump()));
}

// The window acts on an Escape only when it also had its press. The "Close" box goes on the
// press of an Escape (its "No"); let go once the box is gone, over the window, that Escape
// asks nothing again. Only the last Escape, pressed and let go on the window, asks, and "Yes"
// ends the program.
void E2ETest::anEscapeThatClosedABoxIsNotTheWindows()
{
    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.script = QStringLiteral(R"(
        wait QtUI::MainWindow
        key Escape
        wait QMessageBox=Close
        keydown Escape
        wait QMessageBox hidden
        # Held past the X server's repeat delay, as the steps between take on a busy machine.
        sleep 1500
        keyup Escape
        mark released
        key Escape
        click QMessageBox=Close>=Yes
    )");
    const Run run = harness->runClient(QStringLiteral("escape"), options);
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    QVERIFY2(run.lines(QStringLiteral("fail")).isEmpty(), qPrintable(run.dump()));
    QVERIFY2(!run.line(QStringLiteral("click"), QStringLiteral("QMessageBox=Close>=Yes")).isEmpty(), qPrintable(run.dump()));
    // The first Escape's box and the last one's: none for the release in between.
    QCOMPARE(run.lines(QStringLiteral("dialog")).filter(QStringLiteral("\tClose\t")).size(), 2);
}

void E2ETest::aPersonWalksTheTabsAndClosesTheWindow()
{
    // Clicks and keys go through the X server, as from a mouse and a keyboard.
    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.script = QStringLiteral(R"(
        wait QtUI::MainWindow
        proc up
        click #resultsButton; wait #resultsButton checked; wait QtUI::ResultsPage; shot results.png QtUI::MainWindow
        click #compareButton; wait #compareButton checked; wait QtUI::ComparePage; shot compare.png QtUI::MainWindow
        click #infoButton; wait #infoButton checked; wait QtUI::InfoPage; shot info.png QtUI::MainWindow
        click #settingsButton; wait #settingsButton checked; wait QtUI::OptionsPage; shot settings.png QtUI::MainWindow
        click #homeButton; wait #homeButton checked; wait QtUI::HomePage; shot home.png QtUI::MainWindow
        wait QtUI::ResultsPage hidden
        texts #menu menu
        proc walked
        # Escape asks before it closes; "No" keeps the window.
        key Escape
        wait QMessageBox=Close
        click QMessageBox>=No
        wait QMessageBox hidden
        key Escape
        click QMessageBox=Close>=Yes
    )");
    const Run run = harness->runClient(QStringLiteral("walk"), options);
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    QVERIFY2(run.lines(QStringLiteral("fail")).isEmpty(), qPrintable(run.dump()));
    // "Yes" ended the program.
    QVERIFY2(!run.line(QStringLiteral("click"), QStringLiteral("QMessageBox=Close>=Yes")).isEmpty(), qPrintable(run.dump()));

    QStringList menu;
    for (const QString& line : run.lines(QStringLiteral("text")))
        menu << line.section(QLatin1Char('\t'), 3);
    QCOMPARE(menu, (QStringList{QStringLiteral("Home"), QStringLiteral("Results"), QStringLiteral("Compare"),
                                QStringLiteral("Info"), QStringLiteral("Settings")}));
    const QStringList closes = run.lines(QStringLiteral("dialog")).filter(QStringLiteral("\tClose\t"));
    QCOMPARE(closes.size(), 2);

    // Each tab shows a page of its own, painted, in the whole window.
    QVector<QImage> shots;
    for (const char* tab : {"results", "compare", "info", "settings", "home"}) {
        const QImage shot(run.base + QStringLiteral("/shots/%1.png").arg(QLatin1String(tab)));
        QVERIFY2(shot.width() >= 1024 && shot.height() >= 600 && shot.width() < 1920, tab);
        QVERIFY2(e2e::looksPainted(shot), tab);
        for (const QImage& other : shots)
            QVERIFY2(shot != other, tab);
        shots << shot;
    }

    // The process's own figures: threads, descriptors and resident memory.
    for (const char* tag : {"up", "walked"}) {
        const QStringList figures = run.line(QStringLiteral("proc"), QLatin1String(tag)).split(QLatin1Char('\t'));
        QCOMPARE(figures.size(), 4);
        QVERIFY2(figures.at(1).toInt() >= 2 && figures.at(2).toInt() >= 3 && figures.at(3).toInt() > 10000,
                 qPrintable(figures.join(QLatin1Char(' '))));
    }
}

// Files that hung or ended every start: a FIFO as the settings, the accounts of the service
// stand-in or the synchronised test list, a plug-in cut short, a comparison database that is
// none beside a good comparison XML, and a device picture that declares 30000 x 30000 pixels.
// The client starts to its main window past each, with a line that says why. The files of the
// synchronised folder that the data server does not publish stay where they are while nothing
// is downloaded, so those share a start; the settings FIFO makes the client download again,
// which would remove them, so it has a start of its own.
void E2ETest::filesThatAreNoFilesDoNotStopTheStart()
{
    QTemporaryDir own;
    QVERIFY(own.isValid());
    e2e::Harness hostile(own.path());
    QVERIFY2(hostile.startDisplay(), qPrintable(hostile.error()));
    QVERIFY2(hostile.installClient(), qPrintable(hostile.error()));

    // The plug-ins, each by a link, and one of them cut in half as by an interrupted copy.
    const QString plugins = own.filePath(QStringLiteral("app/plugins"));
    const QString original = QFileInfo(plugins).symLinkTarget();
    QFile::remove(plugins);
    QVERIFY(QDir().mkpath(plugins));
    QString whole = QStringLiteral("/usr/lib/x86_64-linux-gnu/libQt5Core.so.5");
    if (!original.isEmpty()) {
        QDirIterator it(original, {QStringLiteral("*.so")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            whole = it.next();
            QVERIFY(QFile::link(whole, plugins + QLatin1Char('/') + it.fileName()));
        }
    }
    QFile library(whole);
    QVERIFY2(library.open(QIODevice::ReadOnly), qPrintable(whole));
    // Cut inside what the loader maps (a plug-in's debug sections lie after its segments).
    const QByteArray bytes = library.readAll();
    QVERIFY(bytes.size() > qint64(sizeof(Elf64_Ehdr)));
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.constData());
    quint64 mapped = 0;
    for (int i = 0; i < header->e_phnum; ++i) {
        const quint64 at = header->e_phoff + quint64(i) * sizeof(Elf64_Phdr);
        QVERIFY(at + sizeof(Elf64_Phdr) <= quint64(bytes.size()));
        const auto* segment = reinterpret_cast<const Elf64_Phdr*>(bytes.constData() + at);
        if (segment->p_type == PT_LOAD)
            mapped = qMax<quint64>(mapped, segment->p_offset + segment->p_filesz);
    }
    QVERIFY(mapped > 0 && mapped <= quint64(bytes.size()));
    QFile cut(plugins + QStringLiteral("/libcopied_half.so"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(int(mapped / 2)));
    cut.close();

    // A data root whose config has no test list (the built-in one is used), whose comparison
    // XML names a device picture that declares 30000 x 30000 pixels in a few hundred bytes.
    const QString source = own.filePath(QStringLiteral("source"));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/config")));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/image/device")));
    QVERIFY(QFile::copy(QStringLiteral(E2E_DATA "/sync/data/readme.txt"), source + QStringLiteral("/config/readme.txt")));
    QFile xml(QStringLiteral(E2E_DATA "/sync/compare/compare.xml"));
    QVERIFY(xml.open(QIODevice::ReadOnly));
    QByteArray compare = xml.readAll();
    compare.replace("image=\"reference.png\"", "image=\"/devices/huge.jpg\"");
    QVERIFY(QDir().mkpath(source + QStringLiteral("/compare")));
    QFile compareFile(source + QStringLiteral("/compare/compare.xml"));
    QVERIFY(compareFile.open(QIODevice::WriteOnly));
    compareFile.write(compare);
    compareFile.close();
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(small.save(&buffer, "JPEG"));
    }
    const int frame = jpeg.indexOf("\xff\xc0");
    QVERIFY(frame > 0);
    for (int at : {frame + 5, frame + 7}) {
        jpeg[at] = char(30000 >> 8);
        jpeg[at + 1] = char(30000 & 0xff);
    }
    QFile picture(source + QStringLiteral("/image/device/huge.jpg"));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write(jpeg);
    picture.close();
    const QString root = own.filePath(QStringLiteral("syncroot"));
    QVERIFY2(hostile.buildSyncRoot(root, {QStringLiteral("config=") + source + QStringLiteral("/config"),
                                          QStringLiteral("compare=") + source + QStringLiteral("/compare"),
                                          QStringLiteral("image=") + source + QStringLiteral("/image")}),
             qPrintable(hostile.error()));
    QVERIFY2(hostile.startServer(root), qPrintable(hostile.error()));

    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.exitCodes = QStringList{QStringLiteral("0")};
    const auto reached = [](const Run& run) {
        return run.exitedNormally && run.exitCode == 0
               && run.lines(QStringLiteral("mainwindow")) == QStringList{QStringLiteral("Corventa 1.5.2")};
    };
    const QString user = QStringLiteral("hostile");
    Run run = hostile.runClient(user, options);
    QVERIFY2(reached(run), qPrintable(run.dump()));
    QString said = run.out + run.err;
    QVERIFY2(said.contains(QStringLiteral("not loaded, cut short: its headers name ")) && said.contains(cut.fileName()),
             qPrintable(said));
    const QString hugeShown = QStringLiteral("[CompareWidget] Device picture not shown: ")
                              + run.outputDir() + QStringLiteral("/synchronized/image/device/huge.jpg: declares 30000 x "
                                                                 "30000 pixels, more than 4096 x 4096");
    QVERIFY2(said.contains(hugeShown), qPrintable(said));

    const auto makeFifo = [](const QString& path) {
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).path());
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    const QString output = run.outputDir();
    const QString testList = output + QStringLiteral("/synchronized/config/tests-en.json");
    const QString accounts = output + QStringLiteral("/.ulmora/accounts");
    QVERIFY(makeFifo(testList));
    QVERIFY(makeFifo(accounts));
    const QString database = output + QStringLiteral("/synchronized/compare/devices.sqlite");
    QFile garbage(database);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();

    run = hostile.runClient(user, options);
    QVERIFY2(reached(run), qPrintable(run.dump()));
    said = run.out + run.err;
    for (const QString& line :
         {QStringLiteral("[Resourcehandler]: Cannot read file: ") + testList + QStringLiteral(": not a regular file"),
          QStringLiteral("[ulmora] accounts file cannot be read: not a regular file: ") + accounts,
          QStringLiteral("[SplashScreen] The comparison database cannot be used: ") + database
              + QStringLiteral("; the comparison XML is imported in its place."),
          QStringLiteral("not loaded, cut short: its headers name "), hugeShown})
        QVERIFY2(said.contains(line), qPrintable(line + QStringLiteral("\n----\n") + said));
    // The comparison data came from the XML: its device rows are on Compare.
    QVERIFY2(!said.contains(QStringLiteral("Failed to load database.")), qPrintable(said));

    // The settings: read as none (the privacy terms are asked again; the data is there, so no
    // download is), and left.
    QVERIFY(makeFifo(run.settingsFile()));
    run = hostile.runClient(user, options);
    QVERIFY2(reached(run), qPrintable(run.dump()));
    said = run.out + run.err;
    QVERIFY2(said.contains(QStringLiteral("[Resourcehandler]: The settings cannot be read, none are used or stored: ")
                           + run.settingsFile() + QStringLiteral(": not a regular file")),
             qPrintable(said));
    // The privacy terms, and once the window shows, why nothing is kept.
    const QStringList dialogs = run.lines(QStringLiteral("dialog"));
    QCOMPARE(dialogs.size(), 2);
    QVERIFY2(dialogs.at(1).contains(QStringLiteral("\tFiles not available\tThe settings cannot be written to ")
                                    + QDir::toNativeSeparators(run.settingsFile()).replace(QDir::homePath(), QStringLiteral("~"))),
             qPrintable(dialogs.join(QLatin1Char('\n'))));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(run.settingsFile()).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

namespace {

// The names in a folder, as the system has them.
QList<QByteArray> entriesOf(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The client installed in X/bin, where X is named in Latin-1 ("caf\xe9") and the locale is
// UTF-8: the client says so once and ends, and makes nothing, neither X/output nor a folder
// named with U+FFFD beside X, nor its data folder.
void E2ETest::aProgramFolderWhoseNameIsNotUtf8IsSaidAndNothingIsMade()
{
    QTemporaryDir own;
    QVERIFY(own.isValid());
    e2e::Harness latin1(own.path());
    QVERIFY2(latin1.startDisplay(), qPrintable(latin1.error()));
    QVERIFY2(latin1.installClient(), qPrintable(latin1.error()));
    const QByteArray base = QFile::encodeName(own.path());
    const QByteArray x = base + "/caf\xe9";
    const QByteArray program = x + "/bin/corventa";
    const QString launcher = own.filePath(QStringLiteral("launch"));
    // Qt cannot name what lies below X, so the temporary folder cannot remove it.
    const auto removeX = qScopeGuard([&] {
        ::unlink(QFile::encodeName(launcher).constData());
        ::unlink(program.constData());
        ::unlink((x + "/plugins").constData());
        ::rmdir((x + "/bin").constData());
        ::rmdir(x.constData());
    });
    QCOMPARE(::mkdir(x.constData(), 0755), 0);
    QCOMPARE(::mkdir((x + "/bin").constData(), 0755), 0);
    {
        QFile source(own.filePath(QStringLiteral("app/corventa")));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const int fd = ::open(program.constData(), O_WRONLY | O_CREAT | O_EXCL, 0755);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    const QString plugins = QFileInfo(own.filePath(QStringLiteral("app/plugins"))).symLinkTarget();
    if (!plugins.isEmpty())
        QCOMPARE(::symlink(QFile::encodeName(plugins).constData(), (x + "/plugins").constData()), 0);
    // Started through a link of a plain name: the system names the program by its real folder.
    QCOMPARE(::symlink(program.constData(), QFile::encodeName(launcher).constData()), 0);
    const QList<QByteArray> before = entriesOf(base);
    const QList<QByteArray> inX = entriesOf(x);

    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.exitCodes = QStringList{QStringLiteral("0")};
    options.env = QStringList{QStringLiteral("LC_ALL=C.UTF-8")};
    options.program = launcher;
    options.timeoutMs = 60000;
    const Run run = latin1.runClient(QStringLiteral("latin1"), options);
    // Nothing was made: beside X (the user's folders are the harness's own), in X, in the data.
    for (const QByteArray& name : entriesOf(base))
        QVERIFY2(!name.contains("\xef\xbf\xbd"), name.constData());
    QList<QByteArray> after = entriesOf(base);
    after.removeAll("latin1");
    QCOMPARE(after, before);
    QCOMPARE(entriesOf(x), inX);
    QVERIFY(entriesOf(QFile::encodeName(run.base + QStringLiteral("/data"))).isEmpty());
    QVERIFY2(run.exitedNormally && run.exitCode == 1, qPrintable(run.dump()));
    const QString folder = own.path() + QStringLiteral("/caf\\xe9/bin");
    QCOMPARE(run.lines(QStringLiteral("dialog")).size(), 1);
    QVERIFY2(run.lines(QStringLiteral("dialog")).at(0).startsWith(
                 QStringLiteral("QMessageBox\tCorventa\tCorventa cannot run from the folder ") + folder
                 + QStringLiteral(": the name of the folder is not UTF-8 text")),
             qPrintable(run.lines(QStringLiteral("dialog")).at(0)));
    QCOMPARE(run.err.count(QStringLiteral("[Corventa]: The program's folder cannot be used, its name is not UTF-8 "
                                          "text: ")
                           + folder + QLatin1Char('\n')),
             1);
    QVERIFY(run.lines(QStringLiteral("mainwindow")).isEmpty());
}

// A settings folder whose name is not UTF-8 text: the settings hold for the run, one box says
// they are not written and names the folder by its bytes, nothing is made beside it with
// U+FFFD in its name, and the next start asks the terms again.
void E2ETest::aSettingsFolderWhoseNameIsNotUtf8KeepsTheSettingsForTheRun()
{
    QTemporaryDir own;
    QVERIFY(own.isValid());
    // The folder's bytes cannot pass through Qt's text: a launcher sets them and starts the client.
    const QString launcher = own.filePath(QStringLiteral("launch"));
    {
        QFile script(launcher);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nXDG_CONFIG_HOME=\"$(printf '%s/conf\\351' '" + QFile::encodeName(own.path())
                     + "')\"\nexport XDG_CONFIG_HOME\nexec '" + QFile::encodeName(harness->path(QStringLiteral("app/corventa")))
                     + "' \"$@\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.exitCodes = QStringList{QStringLiteral("0")};
    options.env = QStringList{QStringLiteral("LC_ALL=C.UTF-8")};
    options.program = launcher;
    const QString told = QStringLiteral("\tFiles not available\tThe settings cannot be written to ") + own.path()
                         + QStringLiteral("/conf\\xe9: the folder's name is not UTF-8 text.");
    for (int start = 0; start < 2; ++start) {
        const Run run = harness->runClient(QStringLiteral("latin1config"), options);
        QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
        QCOMPARE(run.lines(QStringLiteral("mainwindow")), QStringList{QStringLiteral("Corventa 1.5.2")});
        // The terms (at every start), the download at the first start only (the data is there at
        // the next, though its version could not be kept: nothing is asked for "0 kB"), and once
        // the window shows, why nothing is kept.
        const QStringList dialogs = run.lines(QStringLiteral("dialog"));
        QCOMPARE(dialogs.size(), start == 0 ? 3 : 2);
        QVERIFY2(dialogs.at(0).startsWith(QStringLiteral("QtUI::EULADialog\t")), qPrintable(dialogs.join('\n')));
        if (start == 0)
            QVERIFY2(dialogs.at(1).contains(QStringLiteral("\tData synchronization\t")),
                     qPrintable(dialogs.join('\n')));
        QVERIFY2(dialogs.last().contains(told), qPrintable(dialogs.join('\n')));
        for (const QByteArray& name : entriesOf(QFile::encodeName(own.path())))
            QVERIFY2(!name.contains("\xef\xbf\xbd"), name.constData());
    }
}

void E2ETest::anOutputFolderWhoseNameIsNotUtf8IsSaidAndNothingIsMade_data()
{
    QTest::addColumn<QByteArray>("variable");  // set to the folder below, the other unset
    QTest::addColumn<QByteArray>("unset");
    QTest::addColumn<QByteArray>("folder");    // below the test's folder, as the shell's printf writes it
    QTest::addColumn<QString>("output");       // the output folder told, below the test's folder; "" for none
    QTest::newRow("data folder in Latin-1") << QByteArray("XDG_DATA_HOME") << QByteArray("HOME") << QByteArray("dat\\351")
                                            << QString("/dat\\xe9/NorvaneLtd/Corventa");
    QTest::newRow("home in Latin-1, no data folder")
        << QByteArray("HOME") << QByteArray("XDG_DATA_HOME") << QByteArray("hom\\351")
        << QString("/hom\\xe9/.local/share/NorvaneLtd/Corventa");
    QTest::newRow("data folder in UTF-8") << QByteArray("XDG_DATA_HOME") << QByteArray("HOME")
                                          << QByteArray("dat\\303\\251") << QString();
}

// The client outside a bin folder keeps its output in the user's data folder: where that
// folder's name is not UTF-8 text, the client says so once, naming the output folder by its
// bytes, and ends, and makes nothing, neither there nor in a folder named with U+FFFD beside it.
void E2ETest::anOutputFolderWhoseNameIsNotUtf8IsSaidAndNothingIsMade()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, unset);
    QFETCH(QByteArray, folder);
    QFETCH(QString, output);
    QTemporaryDir own;
    QVERIFY(own.isValid());
    const QByteArray base = QFile::encodeName(own.path());
    // The folder's bytes cannot pass through Qt's text: a launcher makes the folder, sets them
    // and starts the client. HOME unset is the harness's home again, whose data folder is set.
    const QString launcher = own.filePath(QStringLiteral("launch"));
    {
        QFile script(launcher);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfolder=\"$(printf '%s/" + folder + "' '" + base + "')\"\nmkdir \"$folder\" || exit 9\n");
        if (unset == "XDG_DATA_HOME")
            script.write("unset XDG_DATA_HOME\n");
        script.write(variable + "=\"$folder\"\nexport " + variable + "\nexec '"
                     + QFile::encodeName(harness->path(QStringLiteral("app/corventa"))) + "' \"$@\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // Qt cannot name the folder, so the temporary folder cannot remove it, nor what lies in it.
    const auto removeFolder = qScopeGuard([&] {
        for (const QByteArray& name : entriesOf(base))
            if (name != "launch")
                QCOMPARE(std::system(("rm -rf -- '" + base + '/' + name + "'").constData()), 0);
    });
    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.exitCodes = QStringList{QStringLiteral("0")};
    options.env = QStringList{QStringLiteral("LC_ALL=C.UTF-8")};
    options.program = launcher;
    options.timeoutMs = 60000;
    const Run run = harness->runClient(QStringLiteral("latin1output"), options);
    QList<QByteArray> entries = entriesOf(base);
    for (const QByteArray& name : entries)
        QVERIFY2(!name.contains("\xef\xbf\xbd"), name.constData());
    QCOMPARE(entries.size(), 2);
    const QByteArray made = entries.at(0) == "launch" ? entries.at(1) : entries.at(0);
    if (output.isEmpty()) {
        // A name that is text: the output folder is made in it, and the start goes on.
        QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
        QCOMPARE(run.lines(QStringLiteral("mainwindow")), QStringList{QStringLiteral("Corventa 1.5.2")});
        QVERIFY2(QFileInfo::exists(QFile::decodeName(base + '/' + made)
                                   + QStringLiteral("/NorvaneLtd/Corventa/synchronized/config/tests-en.json")),
                 qPrintable(run.dump()));
        return;
    }
    QVERIFY2(run.exitedNormally && run.exitCode == 1, qPrintable(run.dump()));
    QCOMPARE(entriesOf(base + '/' + made), QList<QByteArray>());
    QVERIFY(entriesOf(QFile::encodeName(run.base + QStringLiteral("/data"))).isEmpty());
    const QString shown = own.path() + output;
    const QStringList dialogs = run.lines(QStringLiteral("dialog"));
    QCOMPARE(dialogs.size(), 1);
    QVERIFY2(dialogs.at(0).startsWith(QStringLiteral("QMessageBox\tCorventa\tCorventa cannot keep its logs, results "
                                                     "and data in the folder ")
                                      + shown + QStringLiteral(": the name of the folder is not UTF-8 text")),
             qPrintable(dialogs.at(0)));
    QCOMPARE(run.err.count(QStringLiteral("[Corventa]: The output folder cannot be used, its name is not UTF-8 text: ")
                           + shown + QLatin1Char('\n')),
             1);
    QVERIFY(run.lines(QStringLiteral("mainwindow")).isEmpty());
}

// A full output disk fails the import of the comparison data at every start: the box says
// why, and the main window opens without the data.
void E2ETest::aFullOutputDiskStillOpensTheMainWindow()
{
    const QString user = QStringLiteral("fulldisk");
    testsupport::SmallDisk disk(harness->path(user + QStringLiteral("/data")), 8 << 20);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here, which needs root: ") + disk.error()));
    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.exitCodes = QStringList{QStringLiteral("0")};
    Run run = harness->runClient(user, options);
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    QCOMPARE(run.lines(QStringLiteral("mainwindow")), QStringList{QStringLiteral("Corventa 1.5.2")});

    // The data is synchronised and the terms accepted: the next start only imports, and fails.
    QVERIFY(disk.fill(harness->path(user + QStringLiteral("/data/filler"))));
    options.answers = QStringList{QStringLiteral("acceptButton")};
    run = harness->runClient(user, options);
    QVERIFY2(run.exitedNormally && run.exitCode == 0, qPrintable(run.dump()));
    QCOMPARE(run.lines(QStringLiteral("mainwindow")), QStringList{QStringLiteral("Corventa 1.5.2")});
    const QStringList dialogs = run.lines(QStringLiteral("dialog"));
    QCOMPARE(dialogs.size(), 1);
    QVERIFY2(dialogs.at(0).startsWith(QStringLiteral("QMessageBox\tDatabase error\tFailed to load database: No space left on device.")),
             qPrintable(dialogs.join('\n')));
}

QTEST_GUILESS_MAIN(E2ETest)
#include "tst_e2e.moc"
