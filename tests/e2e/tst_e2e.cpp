// The whole client under an X server: the real program, the stand-in benchmark service and a
// local data server on 127.0.0.1, with the user played by the preloaded test driver.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kClientTimeoutMs = 180000;
const char* const kCannotLoadOpenCL =
    "No usable OpenCL runtime or device was found. Please install the latest drivers of your "
    "graphics card or processor and try again.";

struct Run
{
    int exitCode = -1;
    bool exitedNormally = false;
    QString out;
    QString err;
    QStringList report;
    QString home;

    QStringList lines(const QString& kind) const
    {
        QStringList found;
        for (const QString& line : report) {
            if (line.section(QLatin1Char('\t'), 0, 0) == kind)
                found << line.section(QLatin1Char('\t'), 1);
        }
        return found;
    }
    QString dump() const
    {
        return QStringLiteral("exit %1\n--- report\n%2\n--- stdout\n%3\n--- stderr\n%4")
            .arg(exitCode)
            .arg(report.join(QLatin1Char('\n')), out.right(4000), err.right(4000));
    }
};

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

private:
    Run runClient(const QString& name, const QStringList& answers, const QStringList& exitCodes,
                  const QStringList& extraEnv = {});

    QTemporaryDir tmp;
    QString client;
    QString syncUrl;
    QProcess server;
};

void E2ETest::initTestCase()
{
    QVERIFY(tmp.isValid());

    // A copy outside a "bin" folder keeps the installation and output folders inside the test.
    const QString app = tmp.filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(app));
    client = app + QStringLiteral("/corventa");
    QVERIFY2(QFile::copy(QStringLiteral(CORVENTA_CLIENT), client), CORVENTA_CLIENT);
    QFile::setPermissions(client, QFile::permissions(client) | QFileDevice::ExeOwner);

    const QString root = tmp.filePath(QStringLiteral("syncroot"));
    const QString data = QStringLiteral(E2E_DATA "/sync");
    QProcess build;
    build.start(QStringLiteral(SYNCROOT_TOOL),
                {root, QStringLiteral("config=") + data + QStringLiteral("/config"),
                 QStringLiteral("compare=") + data + QStringLiteral("/compare"),
                 QStringLiteral("data=") + data + QStringLiteral("/data")});
    QVERIFY(build.waitForFinished(60000));
    QVERIFY2(build.exitCode() == 0, build.readAllStandardError().constData());

    const QString portFile = tmp.filePath(QStringLiteral("port"));
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(QStringLiteral(DATASERVER_TOOL),
                 {QStringLiteral("--root"), root, QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--port-file"), portFile});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(portFile), 20000);
    QFile port(portFile);
    QVERIFY(port.open(QIODevice::ReadOnly));
    const QString number = QString::fromLatin1(port.readAll()).trimmed();
    QVERIFY(number.toInt() > 0);
    syncUrl = QStringLiteral("http://127.0.0.1:%1/manifest.json").arg(number);
}

void E2ETest::cleanupTestCase()
{
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        server.waitForFinished(10000);
    }
}

Run E2ETest::runClient(const QString& name, const QStringList& answers, const QStringList& exitCodes,
                       const QStringList& extraEnv)
{
    Run run;
    // Every run is a new user: own home, settings and output folder.
    const QString base = tmp.filePath(name);
    run.home = base + QStringLiteral("/home");
    for (const char* dir : {"home", "config", "data", "cache", "runtime"})
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(dir));
    QFile::setPermissions(base + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                  | QFileDevice::ExeOwner);
    const QString reportFile = base + QStringLiteral("/report.txt");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), run.home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The test machine has no network; the stand-in service and data server are local.
    env.insert(QStringLiteral("CORVENTA_FORCE_ONLINE"), QStringLiteral("1"));
    env.insert(QStringLiteral("CORVENTA_SYNC_URLS"), syncUrl);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(E2E_DRIVER));
    env.insert(QStringLiteral("E2E_REPORT"), reportFile);
    env.insert(QStringLiteral("E2E_ANSWERS"), answers.join(QLatin1Char(',')));
    env.insert(QStringLiteral("E2E_EXIT_CODES"), exitCodes.join(QLatin1Char(',')));
    env.insert(QStringLiteral("E2E_SCREENSHOT"), base + QStringLiteral("/mainwindow"));
    for (const QString& pair : extraEnv)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(client, QStringList());
    if (!process.waitForStarted()) {
        run.err = process.errorString();
        return run;
    }
    if (!process.waitForFinished(kClientTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitedNormally = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    QFile file(reportFile);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        run.report = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

// Screenshots of a window whose content never painted are one flat colour.
static bool looksPainted(const QImage& image)
{
    if (image.isNull())
        return false;
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            ++counts[image.pixel(x, y)];
    }
    int total = 0, most = 0;
    for (int n : counts) {
        total += n;
        most = qMax(most, n);
    }
    return counts.size() >= 8 && most < total * 98 / 100;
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
    QVERIFY2(looksPainted(shot), "the main window screenshot is blank");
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

QTEST_GUILESS_MAIN(E2ETest)
#include "tst_e2e.moc"
