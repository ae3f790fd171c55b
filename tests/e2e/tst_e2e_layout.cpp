// Every page of the real client on screens from 800 x 600 to 2560 x 1440 at a scale of 2 and a
// portrait 1080 x 1920, each an X server of its own with a window manager that frames the window
// (the Info tab with either detail panel open among them): what a person finds on each page is
// inside the window and the screen, and every label and button shows its whole text or, cut,
// keeps it at hand (tests/e2e/driver/layoutcheck.h).

#include "e2eclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct StoredTest
{
    const char* id;
    const char* unit;
    double score;
};

// A session of every built-in test, as a run on this machine stores one, under a long
// configuration name: the Results tab shows its scores with their units and the name under each.
constexpr StoredTest kSession[] = {
    {"cl_facedetect", "fps", 40.25},    {"cl_opticalflow_tvl1", "fps", 132.2}, {"cl_fluid_64k", "fps", 68.3},
    {"cl_fft", "fps", 435.3},           {"cl_raytrace_scene", "fps", 2.71},    {"cl_video_proc", "fps", 830.8},
    {"cl_bitcoin", "MHash/s", 18.31},
};
const char* const kConfiguration = "AuthenticAMD: pthread-haswell-AMD EPYC";

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool plantSession(const QString& results)
{
    const QString session = results + QStringLiteral("/2026-12-01_10-00-00/");
    for (const StoredTest& test : kSession) {
        const bool frames = QLatin1String(test.unit) == QLatin1String("fps");
        const QByteArray result = QStringLiteral(R"({"results": [{"version": 1, "test_id": "%1", "result_id": 0,
  "status": "OK", "error_string": "", "score": %2, "unit": "%3",
  "gfx_result": {"fps": %4, "frame_count": 10, "egl_config_id": -1, "renderer": "", "graphics_version": "",
   "surface_width": 1920, "surface_height": 1080},
  "compute_result": {"configId": 0, "platformId": 0, "deviceId": 0, "iteration_count": 1,
   "device_vendor": "AuthenticAMD", "device_name": "pthread-haswell-AMD EPYC", "device_type": "CPU",
   "device_driver": "6.0"}}]}
)")
                                      .arg(QLatin1String(test.id))
                                      .arg(test.score, 0, 'f', 3)
                                      .arg(QLatin1String(test.unit))
                                      .arg(frames ? test.score : -1.0, 0, 'f', 3)
                                      .toUtf8();
        if (!writeFile(session + QLatin1String(test.id) + QStringLiteral(".json"), result))
            return false;
    }
    return writeFile(session + QStringLiteral("configurations"), QByteArray(kConfiguration) + '\n');
}

// The places a person goes, each checked and pictured once it has settled.
struct Stop
{
    const char* name;
    const char* steps;
};
constexpr Stop kStops[] = {
    {"home", ""},
    {"select", "click #selectButton"},
    {"results", "click #resultsButton"},
    // The selected session shows its time, which tells it from another of the same day.
    {"session", "click ResultsHistoryItemWidget~\"01 Dec 2026 10:00:00\"\nsleep 500\n"
                "wait ResultsHistoryItemWidget~\"01 Dec 2026 10:00:00\" timeout=5000"},
    {"best", "click ResultsHistoryItemWidget~\"Best Results\""},
    {"best-end", "click TestWidget~\"Bitcoin mining\""},
    {"compare", "click #compareButton"},
    {"duel", "click CompareWidget~\"8 threads\""},
    {"info", "click #infoButton"},
    // Each opened detail panel is brought into view (checked below from where it is found).
    {"info-cl", "click InfoWidget~\"CL API\"\nsleep 500\nwait #detailPanel"},
    {"info-3d", "click InfoWidget~\"3D API\"\nsleep 500\nwait #detailPanel"},
    {"settings", "click #settingsButton"},
    {"register", "click #registerButton"},
    // The resolution panel beside the login form: the switch stands clear of its label.
    {"resolution", "click #registerCloseButton\nsleep 500\nwait #rememberMeLabel\nwait #rememberCheckButton"},
};

// The place a "wait" step found its widget at, on the screen.
QRect foundAt(const QString& line)
{
    const QString place = line.section(QLatin1Char('\t'), 2, 2);
    const QString corner = place.section(QLatin1Char(' '), 0, 0);
    const QString size = place.section(QLatin1Char(' '), 1, 1);
    return QRect(corner.section(QLatin1Char(','), 0, 0).toInt(), corner.section(QLatin1Char(','), 1, 1).toInt(),
                 size.section(QLatin1Char('x'), 0, 0).toInt(), size.section(QLatin1Char('x'), 1, 1).toInt());
}

QString tourScript()
{
    QString script = QStringLiteral("wait QtUI::MainWindow timeout=120000\nwait QtUI::SplashScreen hidden\n");
    for (const Stop& stop : kStops) {
        if (*stop.steps)
            script += QLatin1String(stop.steps) + QStringLiteral("\n");
        script += QStringLiteral("sleep 800\nlayout QtUI::MainWindow %1\nshot %1.png\n").arg(QLatin1String(stop.name));
    }
    return script + QStringLiteral("exit 0\n");
}

} // namespace

class LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyPageFitsTheScreen_data();
    void everyPageFitsTheScreen();

private:
    QTemporaryDir tmp;
    QString demoRoot;
};

void LayoutTest::initTestCase()
{
    QVERIFY(tmp.isValid());
    if (qEnvironmentVariableIntValue("E2E_KEEP") == 1) {
        tmp.setAutoRemove(false);
        qInfo("the run's folders stay in %s", qPrintable(tmp.path()));
    }
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("builder"))));
    e2e::Harness builder(tmp.filePath(QStringLiteral("builder")));
    demoRoot = tmp.filePath(QStringLiteral("demo-root"));
    QVERIFY2(builder.buildDemoRoot(demoRoot), qPrintable(builder.error()));
}

void LayoutTest::everyPageFitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QStringList>("env");
    QTest::newRow("800x600") << QSize(800, 600) << 1 << QStringList();
    QTest::newRow("1024x768") << QSize(1024, 768) << 1 << QStringList();
    QTest::newRow("1366x768") << QSize(1366, 768) << 1 << QStringList();
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 1 << QStringList();
    QTest::newRow("2560x1440@2") << QSize(2560, 1440) << 2 << QStringList{QStringLiteral("QT_SCALE_FACTOR=2")};
    QTest::newRow("1080x1920") << QSize(1080, 1920) << 1 << QStringList();
    // A desktop set to a font DPI of three times 96: texts sized in points and in pixels alike.
    QTest::newRow("1366x768-dpi288") << QSize(1366, 768) << 1 << QStringList{QStringLiteral("QT_FONT_DPI=288")};
}

void LayoutTest::everyPageFitsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(int, scale);
    QFETCH(QStringList, env);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    e2e::Harness harness(tmp.filePath(name));
    QVERIFY2(harness.startDisplay(screen), qPrintable(harness.error()));
    QVERIFY2(harness.installClient(), qPrintable(harness.error()));
    QVERIFY2(harness.startServer(demoRoot), qPrintable(harness.error()));
    QVERIFY(plantSession(harness.path(QStringLiteral("user")) + QStringLiteral("/data/NorvaneLtd/Corventa/results")));

    e2e::ClientOptions options;
    options.answers = QStringList{QStringLiteral("acceptButton"), QStringLiteral("acceptButton")};
    options.script = tourScript();
    options.env = env;
    const e2e::Run run = harness.runClient(QStringLiteral("user"), options);
    QVERIFY2(run.exitedNormally && run.exitCode == 0 && run.lines(QStringLiteral("fail")).isEmpty(), qPrintable(run.dump()));

    // Every stop was looked at, on a window that fills no more than the screen.
    const QStringList checked = run.lines(QStringLiteral("layoutchecked"));
    QCOMPARE(checked.size(), int(std::size(kStops)));
    for (const QString& line : checked) {
        const QSize window(line.section(QLatin1Char('\t'), 1, 1).section(QLatin1Char('x'), 0, 0).toInt(),
                           line.section(QLatin1Char('\t'), 1, 1).section(QLatin1Char('x'), 1, 1).toInt());
        QVERIFY2(window.width() <= screen.width() / scale && window.height() < screen.height() / scale, qPrintable(line));
    }
    const QStringList problems = run.lines(QStringLiteral("layout"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // An opened detail panel lies on the screen, and the switch keeps a gap to its label.
    const QRect shown(QPoint(0, 0), screen / scale);
    QRect label, button;
    int panels = 0;
    for (const QString& line : run.lines(QStringLiteral("found"))) {
        const QString selector = line.section(QLatin1Char('\t'), 0, 0);
        if (selector == QLatin1String("#detailPanel")) {
            ++panels;
            QVERIFY2(shown.contains(foundAt(line)), qPrintable(line));
        } else if (selector == QLatin1String("#rememberMeLabel")) {
            label = foundAt(line);
        } else if (selector == QLatin1String("#rememberCheckButton")) {
            button = foundAt(line);
        }
    }
    QCOMPARE(panels, 2);
    QVERIFY2(button.left() - label.right() > 4, qPrintable(QStringLiteral("label %1,%2 %3x%4, switch at %5")
                                                                .arg(label.x()).arg(label.y()).arg(label.width())
                                                                .arg(label.height()).arg(button.x())));

    for (const Stop& stop : kStops) {
        const QImage shot(run.base + QStringLiteral("/shots/") + QLatin1String(stop.name) + QStringLiteral(".png"));
        QVERIFY2(e2e::looksPainted(shot), stop.name);
    }
    // docs/screenshots/refresh.sh keeps them, one folder a screen.
    const QString keep = qEnvironmentVariable("CORVENTA_SCREENSHOTS");
    if (!keep.isEmpty()) {
        QDir().mkpath(keep + QLatin1Char('/') + name);
        for (const Stop& stop : kStops) {
            const QString file = QLatin1String(stop.name) + QStringLiteral(".png");
            const QString target = keep + QLatin1Char('/') + name + QLatin1Char('/') + file;
            QFile::remove(target);
            QVERIFY(QFile::copy(run.base + QStringLiteral("/shots/") + file, target));
        }
    }
}

QTEST_GUILESS_MAIN(LayoutTest)
#include "tst_e2e_layout.moc"
