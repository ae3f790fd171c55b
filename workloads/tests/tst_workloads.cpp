// Every workload of the built-in test list run for real from its descriptor, through the host
// classes in the benchmark page's order: PoCL's CPU device, Mesa under Xvfb, and the data the
// data tool makes.

#include "workloadrun.h"

#include "tfw/preload.h"
#include "tfw/testfactory.h"
#include "tfw/testlist.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

struct Workload
{
    const char* id;
    const char* unit;
    const char* dataFile; // one of its data files
};

const Workload kWorkloads[] = {
    {"cl_bitcoin", "MHash/s", "headers.bin"},
    {"cl_fft", "fps", "ocean.json"},
    {"cl_raytrace_scene", "fps", "scene.json"},
    {"cl_video_proc", "fps", "inset.cvf"},
    {"cl_facedetect", "fps", "cascade.json"},
    {"cl_opticalflow_tvl1", "fps", "frames.cvf"},
    {"cl_fluid_64k", "fps", "fluid.json"},
};

} // namespace

class WorkloadsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyListedTestHasADescriptorAndFactory();
    void runsCheckedAndDrawn_data();
    void runsCheckedAndDrawn();
    void brokenKernelFailsItsCheck_data();
    void brokenKernelFailsItsCheck();
    void cancelEndsTheRunSoon_data();
    void cancelEndsTheRunSoon();
    void badDataFile_data();
    void badDataFile();
    void badConfigurationIndex();
    void twoDevicesGiveTwoItems_data();
    void twoDevicesGiveTwoItems();

private:
    void addWorkloadRows();
    tfw::Descriptor descriptor(const char* id, double seconds, int configIndex = 0, const QString& data = QString());

    QTemporaryDir tmp;
    QString data;
};

void WorkloadsTest::initTestCase()
{
    QVERIFY(tmp.isValid());
    data = tmp.filePath(QStringLiteral("data"));
    QProcess tool;
    tool.start(QStringLiteral(WL_DATA_TOOL), {data});
    QVERIFY(tool.waitForFinished(120000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    QVERIFY(preloadTestLibraries(QStringLiteral(WL_PLUGINS)) >= int(std::size(kWorkloads)));
    QCOMPARE(preloadTestLibraries(QStringLiteral(WL_FIXTURES)), int(std::size(kWorkloads)));
}

void WorkloadsTest::everyListedTestHasADescriptorAndFactory()
{
    // The client's built-in test list: each of its tests is run by the rows below.
    QFile file(QStringLiteral(WL_TEST_LIST));
    QVERIFY(file.open(QIODevice::ReadOnly));
    tfw::TestList list;
    std::string error;
    QVERIFY2(tfw::fromJsonString(file.readAll().toStdString(), list, &error), error.c_str());
    QCOMPARE(list.size(), std::size(kWorkloads));
    for (const tfw::TestInfo& info : list) {
        const auto row = std::find_if(std::begin(kWorkloads), std::end(kWorkloads),
                                      [&](const Workload& w) { return info.test_id == w.id; });
        QVERIFY2(row != std::end(kWorkloads), info.test_id.c_str());
        tfw::Descriptor d;
        QString why;
        QVERIFY2(wlhost::loadDescriptor(QStringLiteral(WL_DESCRIPTORS "/") + QString::fromStdString(info.test_id)
                                            + QStringLiteral(".json"),
                                        d, &why),
                 qPrintable(why));
        QCOMPARE(d.test_id, info.test_id);
        QVERIFY(TestFactory(d.factory_method.c_str()).isValid());
        QVERIFY(!d.data_prefix.empty());
        QVERIFY(!d.env.graphics.versions.empty());
        QCOMPARE(d.env.compute.type, tfw::CL);
    }
}

void WorkloadsTest::addWorkloadRows()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("dataFile");
    for (const Workload& w : kWorkloads)
        QTest::newRow(w.id) << QByteArray(w.id) << QString::fromLatin1(w.unit) << QString::fromLatin1(w.dataFile);
}

tfw::Descriptor WorkloadsTest::descriptor(const char* id, double seconds, int configIndex, const QString& dataPath)
{
    tfw::Descriptor d;
    QString why;
    if (!wlhost::loadDescriptor(QStringLiteral(WL_DESCRIPTORS "/") + id + QStringLiteral(".json"), d, &why))
        qWarning("%s", qPrintable(why));
    if (seconds > 0)
        wlhost::setRawConfig(d, "seconds", seconds);
    return wlhost::completeDescriptor(d, dataPath.isEmpty() ? data : dataPath, tmp.filePath("output"), configIndex,
                                      QSize(320, 180));
}

void WorkloadsTest::runsCheckedAndDrawn_data()
{
    addWorkloadRows();
}

void WorkloadsTest::runsCheckedAndDrawn()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, unit);

    const tfw::Descriptor d = descriptor(id, 1.5);
    QCOMPARE(d.test_id, id.toStdString());
    QCOMPARE(d.factory_method, id.toStdString());
    const wlhost::RunOutcome run = wlhost::runTest(d, {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QVERIFY2(run.resultError.isEmpty(), qPrintable(run.resultError));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QVERIFY2(item.status == tfw::OK, item.error_string.c_str());
    QCOMPARE(item.test_id, id.toStdString());
    QCOMPARE(QString::fromStdString(item.unit), unit);
    QVERIFY2(item.score > 0, run.resultJson.c_str());
    QVERIFY(item.load_time >= 0);
    QVERIFY(item.measured_time > 0);
    QVERIFY(item.elapsed_time >= item.measured_time);
    QCOMPARE(item.compute_result.configId, 0);
    QCOMPARE(item.compute_result.device_type, std::string("CPU"));
    QVERIFY(!item.compute_result.device_name.empty());
    QVERIFY(item.compute_result.iteration_count > 0);
    QVERIFY(item.gfx_result.frame_count > 0);
    QCOMPARE(item.gfx_result.surface_width, 320);

    // Progress is -1 while loading and 1 once loaded, through the check and the warm-up, so
    // that its first drop marks the start of the measured steps; it then runs from 0 to 1
    // without going back.
    QList<float> progress = run.progress;
    while (!progress.isEmpty() && progress.first() == -1.0f)
        progress.removeFirst();
    while (!progress.isEmpty() && progress.first() == 1.0f)
        progress.removeFirst();
    QVERIFY(progress.size() > 2);
    QVERIFY(progress.first() >= 0.0f);
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i] >= progress[i - 1]);
    QCOMPARE(progress.last(), 1.0f);

    QVERIFY2(wlhost::looksDrawn(run.shot), "the surface shows nothing the workload drew");
    // WL_SHOTS: a folder to keep the pictures in, to look at them.
    if (!qEnvironmentVariableIsEmpty("WL_SHOTS"))
        run.shot.save(QDir(qEnvironmentVariable("WL_SHOTS")).filePath(QString::fromLatin1(id) + ".png"));
    qInfo("%s: %.3f %s over %d ms", id.constData(), item.score, item.unit.c_str(), item.measured_time);
}

void WorkloadsTest::brokenKernelFailsItsCheck_data()
{
    addWorkloadRows();
}

void WorkloadsTest::brokenKernelFailsItsCheck()
{
    QFETCH(QByteArray, id);
    // The fixture plug-in: the same workload with one fault in its kernel.
    tfw::Descriptor d = descriptor(id, 1.0);
    d.factory_method = id.toStdString() + "_broken";
    const wlhost::RunOutcome run = wlhost::runTest(d, {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QCOMPARE(item.status, tfw::FAILED);
    QVERIFY2(QString::fromStdString(item.error_string).startsWith("Result check failed"), item.error_string.c_str());
    QCOMPARE(item.score, -1.0);
    QCOMPARE(item.measured_time, -1);
}

void WorkloadsTest::cancelEndsTheRunSoon_data()
{
    addWorkloadRows();
}

void WorkloadsTest::cancelEndsTheRunSoon()
{
    QFETCH(QByteArray, id);
    // The descriptor's own duration (20 s): only the cancel can end it this soon.
    wlhost::RunOptions options;
    options.cancelAfterMs = 400;
    const wlhost::RunOutcome run = wlhost::runTest(descriptor(id, 0), options);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("cancelled"));
    QCOMPARE(run.result.results.size(), size_t(1));
    QCOMPARE(run.result.results[0].status, tfw::CANCELLED);
    QCOMPARE(run.result.results[0].score, -1.0);
    // The page waits for the runner on the GUI thread; about 100 ms is the aim, the bound
    // leaves room for a loaded machine.
    qInfo("%s: cancel answered in %lld ms", id.constData(), run.cancelToEndMs);
    QVERIFY2(run.cancelToEndMs >= 0 && run.cancelToEndMs < 1500, qPrintable(QString::number(run.cancelToEndMs)));
}

void WorkloadsTest::badDataFile_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("dataFile");
    QTest::addColumn<bool>("present"); // false: missing; true: garbage in its place
    QTest::addColumn<QString>("error");
    for (const Workload& w : kWorkloads) {
        const QString file = QString::fromLatin1(w.dataFile);
        QTest::newRow(qPrintable(QString::fromLatin1(w.id) + " missing"))
            << QByteArray(w.id) << file << false << QStringLiteral("FILE_NOT_FOUND");
        QTest::newRow(qPrintable(QString::fromLatin1(w.id) + " malformed"))
            << QByteArray(w.id) << file << true << QStringLiteral("Malformed data file ") + file + QStringLiteral(": ");
    }
}

void WorkloadsTest::badDataFile()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, dataFile);
    QFETCH(bool, present);
    QFETCH(QString, error);
    // A copy of the data with that one file missing or spoilt.
    const QString copy = tmp.filePath(QStringLiteral("partial-") + QString::fromLatin1(QTest::currentDataTag()));
    const tfw::Descriptor full = descriptor(id, 1.0);
    const QString source = QString::fromStdString(full.env.read_path);
    const QString prefix = QDir(source).dirName();
    QVERIFY(QDir().mkpath(copy + "/" + prefix));
    for (const QString& name : QDir(source).entryList(QDir::Files))
        if (name != dataFile)
            QVERIFY(QFile::copy(source + name, copy + "/" + prefix + "/" + name));
    QVERIFY(QFile::exists(source + dataFile));
    if (present) {
        QFile spoilt(copy + "/" + prefix + "/" + dataFile);
        QVERIFY(spoilt.open(QIODevice::WriteOnly));
        spoilt.write("{\"CVF1\": [1, 2");
    }

    const wlhost::RunOutcome run = wlhost::runTest(descriptor(id, 1.0, 0, copy), {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("failed"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QCOMPARE(item.status, tfw::FAILED);
    if (present)
        QVERIFY2(QString::fromStdString(item.error_string).startsWith(error), item.error_string.c_str());
    else
        QCOMPARE(QString::fromStdString(item.error_string), error);
    QCOMPARE(QString::fromStdString(run.initError).section('\n', 0, 0), QString::fromStdString(item.error_string));
}

void WorkloadsTest::badConfigurationIndex()
{
    for (int index : {7, -1}) {
        tfw::Descriptor d = descriptor("cl_bitcoin", 1.0);
        d.env.compute.config_index = index;
        const wlhost::RunOutcome run = wlhost::runTest(d, {});
        QCOMPARE(run.ended, QStringLiteral("failed"));
        QCOMPARE(run.result.results.size(), size_t(1));
        const tfw::ResultItem& item = run.result.results[0];
        QCOMPARE(item.status, tfw::FAILED);
        QCOMPARE(QString::fromStdString(item.error_string),
                 QStringLiteral("Invalid device configuration index: %1 (the machine has 1 device configurations)")
                     .arg(index));
        QCOMPARE(item.compute_result.configId, index);
    }
}

void WorkloadsTest::twoDevicesGiveTwoItems_data()
{
    addWorkloadRows();
}

void WorkloadsTest::twoDevicesGiveTwoItems()
{
    QFETCH(QByteArray, id);
    if (qgetenv("POCL_DEVICES") != "pthread pthread")
        QSKIP("needs POCL_DEVICES=\"pthread pthread\"");
    // Two identical devices: the configurations are both devices, then their group.
    const wlhost::RunOutcome run = wlhost::runTest(descriptor(id, 1.0, 2), {});
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(2));
    for (int i = 0; i < 2; ++i) {
        const tfw::ResultItem& item = run.result.results[size_t(i)];
        QVERIFY2(item.status == tfw::OK, item.error_string.c_str());
        QVERIFY(item.score > 0);
        QCOMPARE(item.compute_result.configId, 2);
        QCOMPARE(item.compute_result.deviceId, i);
        QCOMPARE(item.result_id, i);
    }
    QCOMPARE(run.result.results[0].compute_result.device_name, run.result.results[1].compute_result.device_name);
}

QTEST_MAIN(WorkloadsTest)
#include "tst_workloads.moc"
