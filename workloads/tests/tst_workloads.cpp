// Every workload of the built-in test list run for real from its descriptor, through the host
// classes in the benchmark page's order: PoCL's CPU device, Mesa under Xvfb, and the data the
// data tool makes.

#include "workloadrun.h"

#include "tfw/preload.h"
#include "tfw/testfactory.h"
#include "tfw/testlist.h"

#include <ng/numbertext.h>
#include <ng/testlocale.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Where PoCL keeps the programs it built, as it picks the folder.
QString driverCacheFolder()
{
    if (qEnvironmentVariableIsSet("POCL_CACHE_DIR"))
        return qEnvironmentVariable("POCL_CACHE_DIR");
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/pocl/kcache");
}

// The files under `folder`, by their path below it, sorted.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The programs in the driver's cache: one folder each with the program's code. The kernels
// compiled for each launch size go below it, and PoCL leaves temporary files beside them:
// those follow the run, not the build.
QStringList driverCachePrograms()
{
    return filesUnder(driverCacheFolder()).filter(QRegularExpression(QStringLiteral("^[^/]+/[^/]+/program\\.bc$")));
}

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

// A copy of the test data's folder `prefix` below `copy` whose JSON file `file` has the members
// of the JSON object `members` in place of its own. Gives `copy`, or nothing when it fails.
QString jsonDataWith(const QString& data, const QString& copy, const char* prefix, const char* file,
                     const QByteArray& members)
{
    const QString source = data + QLatin1Char('/') + prefix + QLatin1Char('/');
    const QString target = copy + QLatin1Char('/') + prefix + QLatin1Char('/');
    if (!QDir().mkpath(target))
        return QString();
    for (const QString& name : QDir(source).entryList(QDir::Files))
        if (name != QLatin1String(file) && !QFile::copy(source + name, target + name))
            return QString();
    QFile in(source + file);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
    const QJsonDocument changed = QJsonDocument::fromJson(members);
    if (!changed.isObject())
        return QString();
    const QJsonObject replaced = changed.object();
    for (auto i = replaced.begin(); i != replaced.end(); ++i)
        object.insert(i.key(), i.value());
    QFile out(target + file);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(object).toJson()) <= 0)
        return QString();
    return copy;
}

// The frames of the clip file `from` cut to their w x h pixels from (x, y), into `to`.
bool croppedFrames(const QString& from, const QString& to, int x, int y, int w, int h)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = in.readAll();
    const auto word = [&](int at) {
        quint32 v = 0;
        for (int b = 0; b < 4; ++b)
            v |= quint32(quint8(all[at + b])) << (8 * b);
        return int(v);
    };
    if (all.size() < 20 || !all.startsWith("CVF1"))
        return false;
    const int width = word(4), height = word(8), channels = word(12), count = word(16);
    if (x + w > width || y + h > height || all.size() < 20 + qint64(width) * height * channels * count)
        return false;
    QByteArray out("CVF1");
    for (int v : {w, h, channels, count})
        for (int b = 0; b < 4; ++b)
            out.append(char((v >> (8 * b)) & 0xff));
    for (int f = 0; f < count; ++f)
        for (int row = y; row < y + h; ++row)
            out.append(all.mid(20 + ((qint64(f) * height + row) * width + x) * channels, qint64(w) * channels));
    QFile file(to);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// Optical flow: the first `count` frames of the clip file `from`, into `to`.
bool firstFrames(const QString& from, const QString& to, int count)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray all = in.readAll();
    if (all.size() < 20 || !all.startsWith("CVF1"))
        return false;
    qint64 frameBytes = 1;
    for (int at : {4, 8, 12}) {
        quint32 v = 0;
        for (int b = 0; b < 4; ++b)
            v |= quint32(quint8(all[at + b])) << (8 * b);
        frameBytes *= v;
    }
    if (all.size() < 20 + frameBytes * count)
        return false;
    all.truncate(int(20 + frameBytes * count));
    for (int b = 0; b < 4; ++b)
        all[16 + b] = char((count >> (8 * b)) & 0xff);
    QFile file(to);
    return file.open(QIODevice::WriteOnly) && file.write(all) == all.size();
}

// Face detection and optical flow: the grey frames of the clip file `from`, each
// width * height bytes; none when it does not read.
std::vector<QByteArray> greyFrames(const QString& from, QSize* size)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = in.readAll();
    const auto word = [&](int at) {
        quint32 v = 0;
        for (int b = 0; b < 4; ++b)
            v |= quint32(quint8(all[at + b])) << (8 * b);
        return int(v);
    };
    if (all.size() < 20 || !all.startsWith("CVF1") || word(12) != 1)
        return {};
    const int width = word(4), height = word(8), count = word(16);
    if (all.size() < 20 + qint64(width) * height * count)
        return {};
    *size = QSize(width, height);
    std::vector<QByteArray> frames;
    for (int f = 0; f < count; ++f)
        frames.push_back(all.mid(20 + qint64(f) * width * height, width * height));
    return frames;
}

// How closely the darkest channel of `shot` (the frame's grey under what is drawn over it)
// follows the grey frame `frame` of `size`, each pixel of the shot against the frame's at its
// place: Pearson's correlation over the pixels that `use` takes.
double correlation(const QImage& shot, const QByteArray& frame, QSize size, const std::function<bool(QRgb)>& use)
{
    double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (!use(p))
                continue;
            const int fx = x * size.width() / shot.width(), fy = y * size.height() / shot.height();
            const double a = std::min({qRed(p), qGreen(p), qBlue(p)}), b = quint8(frame[fy * size.width() + fx]);
            n += 1;
            sa += a;
            sb += b;
            saa += a * a;
            sbb += b * b;
            sab += a * b;
        }
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return n > 0 && va > 0 && vb > 0 ? (sab - sa * sb / n) / std::sqrt(va * vb) : 0;
}

// Ray tracing: a run of `d` at the custom resolution of a variant "<width>x<height>"; other
// variants leave it as it is.
void withResolution(tfw::Descriptor& d, const QString& variant)
{
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(variant);
    if (!size.hasMatch())
        return;
    QJsonObject raw = QJsonDocument::fromJson(QByteArray::fromStdString(d.raw_config)).object();
    raw.insert(QStringLiteral("virtual_resolution"), true);
    raw.insert(QStringLiteral("offscreen_width"), size.captured(1).toInt());
    raw.insert(QStringLiteral("offscreen_height"), size.captured(2).toInt());
    d.raw_config = QJsonDocument(raw).toJson(QJsonDocument::Compact).toStdString();
}

// A run told as disturbed measured what held it up, not the device: as the client tells its
// user, it is run again, a few times at most. A loaded machine (the suite's other tests among
// them) may hold up one run of an honest workload; the checks are what the tests are after.
wlhost::RunOutcome runUndisturbed(const tfw::Descriptor& d, const wlhost::RunOptions& options)
{
    constexpr int kTries = 3;
    for (int attempt = 1;; ++attempt) {
        wlhost::RunOutcome run = wlhost::runTest(d, options);
        const bool disturbed = std::any_of(run.result.results.begin(), run.result.results.end(), [](const tfw::ResultItem& item) {
            const auto& extra = item.gfx_result.extra_data;
            return std::any_of(extra.begin(), extra.end(), [](const std::string& e) { return e.rfind("disturbed=", 0) == 0; });
        });
        if (!disturbed || attempt == kTries)
            return run;
        qInfo("%s: told as disturbed, run again: %s", d.test_id.c_str(), run.resultJson.c_str());
    }
}

// One run of `d`, a kernel or driver that leaves out or fakes part of its work: FAILED by its
// result check, with no score.
void failsItsCheck(const tfw::Descriptor& d)
{
    const wlhost::RunOutcome run = runUndisturbed(d, {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QVERIFY2(item.status == tfw::FAILED, run.resultJson.c_str());
    QVERIFY2(QString::fromStdString(item.error_string).startsWith("Result check failed"), item.error_string.c_str());
    QCOMPARE(item.score, -1.0);
    qInfo("%s", item.error_string.c_str());
}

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
    void faultOnlyTheMeasuredCheckSees_data();
    void faultOnlyTheMeasuredCheckSees();
    void partialSkipFailsEveryRun_data();
    void partialSkipFailsEveryRun();
    void shortRunMeasuresEnoughSteps();
    void dishonestDriverFailsEveryRun_data();
    void dishonestDriverFailsEveryRun();
    void legalRoundingPasses_data();
    void legalRoundingPasses();
    void drawingKeepsToItsShareOfTheMeasuredTime();
    void disturbedRunIsToldAndNotScored();
    void heldUpRunIsToldAsDisturbed_data();
    void heldUpRunIsToldAsDisturbed();
    void briefHoldIsScored();
    void runBesideBusyLoopsIsScored_data();
    void runBesideBusyLoopsIsScored();
    void picturesAreLetterboxed_data();
    void picturesAreLetterboxed();
    void stepsOnLanesOfTheirOwnAreFollowedInTheirOrder();
    void resultTextsKeepTheirPoint_data();
    void resultTextsKeepTheirPoint();
    void cancelEndsTheRunSoon_data();
    void cancelEndsTheRunSoon();
    void badDataFile_data();
    void badDataFile();
    void badConfigurationIndex();
    void twoDevicesGiveTwoItems_data();
    void twoDevicesGiveTwoItems();
    void raytraceRefusesDegenerateScenes_data();
    void raytraceRefusesDegenerateScenes();
    void raytraceFlatFrameDoesNotScore();
    void raytracedPictureShowsWholeFrames();
    void raytraceTracesOneSizeOnEverySurface_data();
    void raytraceTracesOneSizeOnEverySurface();
    void raytracedSceneSaysTheSizeItTraces();
    void customResolutionIsDrawnAndStored_data();
    void customResolutionIsDrawnAndStored();
    void videoProcRefusesOversizeFrames_data();
    void videoProcRefusesOversizeFrames();
    void videoProcChecksOddFrameSizes();
    void fftRefusesOceansItsSpotsDoNotCover();
    void bitcoinRefusesOddHeaderFiles_data();
    void bitcoinRefusesOddHeaderFiles();
    void fluidRefusesBoxesItCannotRun_data();
    void fluidRefusesBoxesItCannotRun();
    void opticalFlowRefusesOversizeFrames();
    void faceDetectRefusesOversizeCascades_data();
    void faceDetectRefusesOversizeCascades();
    void faceDetectCancelDuringTheCheckEndsSoon();
    void picturesShowTheClipAsItIs_data();
    void keptResultsGainNothing_data();
    void keptResultsGainNothing();
    void picturesShowTheClipAsItIs();
    void copiedStepsFailEveryRun_data();
    void copiedStepsFailEveryRun();
    void lazyDriverFailsEveryRun_data();
    void lazyDriverFailsEveryRun();

private:
    void addWorkloadRows();
    QString dataVariant(const QByteArray& id, const QString& variant);
    tfw::Descriptor descriptor(const char* id, double seconds, int configIndex = 0, const QString& data = QString());
    // A test workload of the fixtures, run for `seconds`.
    wlhost::RunOutcome runFixture(const char* factory, double seconds);
    // Why a run did not finish with one item that is OK; empty when it did.
    static QString finishedOk(const wlhost::RunOutcome& run);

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
    QCOMPARE(preloadTestLibraries(QStringLiteral(WL_FIXTURES)), WL_FIXTURE_COUNT);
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
    // The ray tracer traces 1920 x 1080 unless told another size: the tests of its checks and
    // kernels trace the surface's 320 x 180, through the custom resolution.
    if (QLatin1String(id) == QLatin1String("cl_raytrace_scene"))
        withResolution(d, QStringLiteral("320x180"));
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

    // An output folder of this row's own, to see what the runs leave in it.
    QTemporaryDir output;
    QVERIFY(output.isValid());
    tfw::Descriptor d = descriptor(id, 1.5);
    d.env.write_path = output.path().toStdString();
    QCOMPARE(d.test_id, id.toStdString());
    QCOMPARE(d.factory_method, id.toStdString());
    const wlhost::RunOutcome run = runUndisturbed(d, {});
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
    // Where the time outside the measured steps went: every stage once, in its order, the
    // loading stages within the load time and the others within what the run took beyond its
    // measured steps.
    const QStringList loading{"devices", "data", "build", "setup"};
    const QStringList running{"verify", "prepare", "warmup", "threads", "checks", "spots"};
    const auto stagesOf = [](const tfw::ResultItem& it) {
        QList<QPair<QString, double>> stages;
        for (const std::string& s : it.gfx_result.extra_data) {
            const QString text = QString::fromStdString(s);
            if (text.startsWith("stage_ms="))
                stages.append({text.mid(9).section(':', 0, 0), text.section(':', 1).toDouble()});
        }
        return stages;
    };
    const QList<QPair<QString, double>> stages = stagesOf(item);
    QStringList names;
    double loadingMs = 0, runningMs = 0;
    for (const auto& stage : stages) {
        names << stage.first;
        QVERIFY2(stage.second >= 0, run.resultJson.c_str());
        (loading.contains(stage.first) ? loadingMs : runningMs) += stage.second;
    }
    QCOMPARE(names, loading + running);
    QVERIFY2(loadingMs <= item.load_time + 1.0, run.resultJson.c_str());
    QVERIFY2(runningMs <= item.elapsed_time - item.measured_time + 1.0, run.resultJson.c_str());
    // A second load of the workload compiles no program: the driver's own cache, where the
    // first load left it, gives it back. The workload keeps nothing of its own in the output
    // folder for that, where whoever can write it would choose the code the client runs.
    const QStringList programsAfterFirst = driverCachePrograms();
    QVERIFY2(!programsAfterFirst.isEmpty(), qPrintable(driverCacheFolder()));
    const wlhost::RunOutcome again = runUndisturbed(d, {});
    QCOMPARE(again.result.results.size(), size_t(1));
    QVERIFY2(again.result.results[0].status == tfw::OK, again.resultJson.c_str());
    QCOMPARE(driverCachePrograms(), programsAfterFirst);
    QCOMPARE(filesUnder(output.path()), QStringList());
    QCOMPARE(stagesOf(again.result.results[0]).size(), stages.size());
    QCOMPARE(item.compute_result.configId, 0);
    QCOMPARE(item.compute_result.device_type, std::string("CPU"));
    QVERIFY(!item.compute_result.device_name.empty());
    QVERIFY(item.compute_result.iteration_count > 0);
    QVERIFY(item.gfx_result.frame_count > 0);
    QCOMPARE(item.gfx_result.surface_width, 320);
    // The bracket beside a score on Compare and in the duel is the rate of the measured frames,
    // as in the comparison data; other units have none.
    if (unit == QLatin1String("fps"))
        QCOMPARE(item.gfx_result.fps, item.score);
    else
        QCOMPARE(item.gfx_result.fps, -1.0);
    // The score is the completed work over the measured time: for a frame rate, the score over
    // the measured time gives back the count of measured frames.
    if (unit == QLatin1String("fps")) {
        const double frames = item.score * item.measured_time / 1000.0;
        QVERIFY2(std::abs(frames - item.compute_result.iteration_count) <= 0.5 + 1e-3 * frames, run.resultJson.c_str());
    }
    // The queue's profile of the measured steps: the device's busy share and its own score.
    const QStringList extra = [&] {
        QStringList list;
        for (const std::string& s : item.gfx_result.extra_data)
            list << QString::fromStdString(s);
        return list;
    }();
    const QString busy = extra.filter(QRegularExpression("^device_busy=")).value(0).section('=', 1);
    QVERIFY2(busy.toDouble() > 0 && busy.toDouble() <= 1.0, run.resultJson.c_str());
    const QString deviceScore = extra.filter(QRegularExpression("^device_time_score=")).value(0).section('=', 1);
    QVERIFY2(deviceScore.toDouble() >= item.score * 0.999, run.resultJson.c_str());
    // The device's threads have work only while its queue does. A machine busy enough may keep
    // a worker off the cores through every round that looks for them, and that run gives its
    // result without their share; the second run's is looked at then.
    const auto valueOf = [](const tfw::ResultItem& it, const char* key) {
        for (const std::string& s : it.gfx_result.extra_data)
            if (s.rfind(key, 0) == 0)
                return QString::fromStdString(s.substr(std::strlen(key)));
        return QString();
    };
    const tfw::ResultItem& second = again.result.results[0];
    const bool firstHasThreads = !valueOf(item, "threads_busy=").isEmpty();
    const tfw::ResultItem& withThreads = firstHasThreads ? item : second;
    const QString threads = valueOf(withThreads, "threads_busy="), queueBusy = valueOf(withThreads, "device_busy=");
    QVERIFY2(!threads.isEmpty(), again.resultJson.c_str());
    QVERIFY2(threads.toDouble() > 0 && threads.toDouble() <= std::min(1.02, queueBusy.toDouble() + 0.05),
             (firstHasThreads ? run : again).resultJson.c_str());
    // The warm-up's steps, uncounted, ran as far as the work's state needs: the fluid's block
    // collapses over its first frames, which cost some 10% more than those after (up to frame
    // 130 of the test data) and which a short run would otherwise measure alone; unless the
    // warm-up ran out of its time first.
    const auto number = [&](const char* key) {
        return extra.filter(QRegularExpression(QStringLiteral("^%1=").arg(key))).value(0).section('=', 1).toDouble();
    };
    QVERIFY2(number("warm_up_work") > 0, run.resultJson.c_str());
    if (id == "cl_fluid_64k")
        QVERIFY2(number("warm_up_work") >= 130 || number("warm_up_ms") >= 5000, run.resultJson.c_str());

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
    const wlhost::RunOutcome run = runUndisturbed(d, {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QCOMPARE(item.status, tfw::FAILED);
    QVERIFY2(QString::fromStdString(item.error_string).startsWith("Result check failed"), item.error_string.c_str());
    QCOMPARE(item.score, -1.0);
    QCOMPARE(item.measured_time, -1);
}

QString WorkloadsTest::dataVariant(const QByteArray& id, const QString& variant)
{
    // The test data, or a copy of a workload's data changed so that a fault shows on any
    // machine: "small", frames or a grid so small that every step holds many of them; "odd
    // tank", a fluid whose second tank holds one particle fewer than its first, an odd number.
    if (variant.isEmpty())
        return data;
    const QString copy = tmp.filePath(QString(variant).replace(' ', '-') + QLatin1Char('-') + QString::fromLatin1(id));
    if (QDir(copy).exists())
        return copy;
    if (id == "cl_fft" && variant == QLatin1String("small"))
        return jsonDataWith(data, copy, "fft", "ocean.json", R"({"size": 256})");
    if (id == "cl_fluid_64k" && variant == QLatin1String("odd tank"))
        return jsonDataWith(data, copy, "fluid", "fluid.json", R"({"particles": 65535})");
    // "lively walls": walls that keep all their speed and a stronger gravity, so that the
    // measured frames keep many particles bouncing fast at the walls and meeting each other.
    if (id == "cl_fluid_64k" && variant == QLatin1String("lively walls"))
        return jsonDataWith(data, copy, "fluid", "fluid.json", R"({"wall_damping": 1.0, "gravity": -250})");
    // "falls upwards": gravity pointing up, towards a ceiling a little above the block, which the
    // fluid is pressed against.
    if (id == "cl_fluid_64k" && variant == QLatin1String("falls upwards"))
        return jsonDataWith(data, copy, "fluid", "fluid.json", R"({"gravity": 60, "height": 116})");
    if (id == "cl_opticalflow_tvl1" && variant == QLatin1String("small")) {
        // The smallest frames the workload takes, below the sky, where the ground pans.
        return QDir().mkpath(copy + "/opticalflow")
                       && croppedFrames(data + "/opticalflow/frames.cvf", copy + "/opticalflow/frames.cvf", 144, 120,
                                        192, 128)
                   ? copy
                   : QString();
    }
    // Optical flow: "two frames", a clip of one pair, which every step then flows.
    if (id == "cl_opticalflow_tvl1" && variant == QLatin1String("two frames"))
        return QDir().mkpath(copy + "/opticalflow")
                       && firstFrames(data + "/opticalflow/frames.cvf", copy + "/opticalflow/frames.cvf", 2)
                   ? copy
                   : QString();
    // Ray tracing: "<width>x<height>", the test data at that resolution (withResolution()).
    if (id == "cl_raytrace_scene" && variant.contains(QRegularExpression(QStringLiteral("^\\d+x\\d+$"))))
        return data;
    if (id == "cl_video_proc" && variant == QLatin1String("small")) {
        return QDir().mkpath(copy + "/videoproc")
                       && croppedFrames(data + "/videoproc/main.cvf", copy + "/videoproc/main.cvf", 400, 300, 160, 96)
                       && croppedFrames(data + "/videoproc/inset.cvf", copy + "/videoproc/inset.cvf", 100, 50, 48, 27)
                   ? copy
                   : QString();
    }
    return QString();
}

void WorkloadsTest::faultOnlyTheMeasuredCheckSees_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("fixture"); // its factory
    QTest::addColumn<QString>("variant");    // of the data, dataVariant()
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QString>("ends");
    // Heights right, colours wrong: the check of the measured frame looks at its picture too.
    QTest::newRow("fft shading") << QByteArray("cl_fft") << QByteArray("cl_fft_shading_broken") << QString()
                                 << QStringLiteral("Result check failed: colour at ") << QString();
    // A floor that reflects without losing speed: inside the box, within every bound of the
    // measured state, and wrong only for the particles that touch the floor.
    QTest::newRow("fluid floor") << QByteArray("cl_fluid_64k") << QByteArray("cl_fluid_64k_floor_broken") << QString()
                                 << QStringLiteral("Result check failed: the velocity of particle ")
                                 << QStringLiteral(" after a substep differs from the CPU reference");
    // The same in the second tank alone: every tank is checked after the run.
    QTest::newRow("fluid second tank")
        << QByteArray("cl_fluid_64k") << QByteArray("cl_fluid_64k_oddtank_broken") << QStringLiteral("odd tank")
        << QStringLiteral("Result check failed: the velocity of particle ")
        << QStringLiteral(" of tank 2 after a substep differs from the CPU reference");
    // A grade that is wrong in the blue channel alone.
    QTest::newRow("video blue") << QByteArray("cl_video_proc") << QByteArray("cl_video_proc_blue_broken") << QString()
                                << QStringLiteral("Result check failed") << QStringLiteral("in its blue channel");
    // A dual step wrong in the last row of each level only: the check of the measured frame
    // covers every pixel of every level at the measured sizes.
    QTest::newRow("optical flow last row")
        << QByteArray("cl_opticalflow_tvl1") << QByteArray("cl_opticalflow_tvl1_lastrow_broken") << QString()
        << QStringLiteral("Result check failed: the flow of pyramid level ") << QString();
    // Work skipped where a check of a predictable part of a step would not look: any frame,
    // pair, launch and row of the run may be the one checked, and every frame, pair and
    // launch of a step or run is looked at enough to show that it was not computed.
    QTest::newRow("fft skipped frames")
        << QByteArray("cl_fft") << QByteArray("cl_fft_frames_broken") << QStringLiteral("small")
        << QStringLiteral("Result check failed: height at ") << QString();
    QTest::newRow("video skipped frames")
        << QByteArray("cl_video_proc") << QByteArray("cl_video_proc_frames_broken") << QStringLiteral("small")
        << QStringLiteral("Result check failed: the composed frame ") << QStringLiteral(" channel");
    QTest::newRow("video one wrong row")
        << QByteArray("cl_video_proc") << QByteArray("cl_video_proc_row_broken") << QString()
        << QStringLiteral("Result check failed: the composed frame ") << QStringLiteral(" channel");
    QTest::newRow("optical flow skipped pairs")
        << QByteArray("cl_opticalflow_tvl1") << QByteArray("cl_opticalflow_tvl1_pairs_broken")
        << QStringLiteral("small") << QStringLiteral("Result check failed: the flow of pyramid level ") << QString();
    // The digest of a launch drawn after the run, or the shares that every launch leaves.
    QTest::newRow("sha256d skipped launches")
        << QByteArray("cl_bitcoin") << QByteArray("cl_bitcoin_launches_broken") << QString()
        << QStringLiteral("Result check failed: ") << QString();
    QTest::newRow("sha256d one wrong hash in 1000")
        << QByteArray("cl_bitcoin") << QByteArray("cl_bitcoin_hash_broken") << QString()
        << QStringLiteral("Result check failed: ") << QStringLiteral(" differs from the CPU reference");
    // One launch of a run that counts too few hashes whose first bit is zero, by fewer than the
    // run's launches together may be (drivers.cmake): each launch's count is bounded on both
    // sides.
    QTest::newRow("sha256d one launch counting too few halves")
        << QByteArray("cl_bitcoin") << QByteArray("cl_bitcoin_fewhalves_broken") << QString()
        << QStringLiteral("Result check failed: the launch of nonces from ") << QStringLiteral(" within 4608");
    // A reflection fewer changes a few levels of the reflecting surfaces only: no pixel may
    // differ but where rounding can flip what a ray hits.
    QTest::newRow("ray tracing one bounce fewer")
        << QByteArray("cl_raytrace_scene") << QByteArray("cl_raytrace_scene_bounce_broken") << QString()
        << QStringLiteral("Result check failed: pixel ") << QStringLiteral(", away from any edge");

    // Ray tracing, video, optical flow and the fluid (partialwork.cmake): work skipped in some
    // steps, frames or pairs only, which every measured step's spot check, or the check of a
    // whole frame that any of them may be, finds in a 1 s run.
    QTest::newRow("ray tracing 2 of 15 bands skipped")
        << QByteArray("cl_raytrace_scene") << QByteArray("cl_raytrace_scene_skippedbands_broken") << QString()
        << QStringLiteral("Result check failed: pixel ") << QStringLiteral(", away from any edge");
    QTest::newRow("optical flow 4 pairs without their finest level")
        << QByteArray("cl_opticalflow_tvl1") << QByteArray("cl_opticalflow_tvl1_finestlevel_broken") << QString()
        << QStringLiteral("Result check failed: the flow ") << QString();
    QTest::newRow("fluid only the first substep of 8 integrates")
        << QByteArray("cl_fluid_64k") << QByteArray("cl_fluid_64k_firstsubstep_broken") << QString()
        << QStringLiteral("Result check failed: particle ") << QString();
    QTest::newRow("fluid the 8th substep frozen")
        << QByteArray("cl_fluid_64k") << QByteArray("cl_fluid_64k_eighthsubstep_broken") << QString()
        << QStringLiteral("Result check failed: particle ") << QString();
    QTest::newRow("video pixels already written skipped")
        << QByteArray("cl_video_proc") << QByteArray("cl_video_proc_writtenpixels_broken") << QString()
        << QStringLiteral("Result check failed: the composed frame ") << QStringLiteral(" channel");
    QTest::newRow("video pixels tagged as holding their output skipped")
        << QByteArray("cl_video_proc") << QByteArray("cl_video_proc_taggedpixels_broken") << QString()
        << QStringLiteral("Result check failed: the composed frame ") << QStringLiteral(" channel");
    // A clip of one pair: every step of a set would flow it at the same place of its step.
    QTest::newRow("optical flow launches whose output holds a flow skipped")
        << QByteArray("cl_opticalflow_tvl1") << QByteArray("cl_opticalflow_tvl1_heldflow_broken")
        << QStringLiteral("two frames") << QStringLiteral("Result check failed: the flow ") << QString();
    // An image so small that a step traces all of it from every camera: every step of a set
    // would hold the output the set holds already.
    QTest::newRow("ray tracing pixels already traced skipped")
        << QByteArray("cl_raytrace_scene") << QByteArray("cl_raytrace_scene_tracedpixels_broken")
        << QStringLiteral("16x16") << QStringLiteral("Result check failed: pixel ")
        << QStringLiteral(", away from any edge");
    // End of the rows of ray tracing, video, optical flow and the fluid.
}

// Kernels whose arithmetic is as right as a device may make it pass every check: square roots
// and reciprocals 2 ulp off, as OpenCL allows (ray tracing, optical flow and the fluid in
// partialwork.cmake), and face detection's square root 2 ulp above.
void WorkloadsTest::legalRoundingPasses_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("fixture"); // its factory
    QTest::addColumn<QString>("variant");    // of the data, dataVariant()
    for (const char* id : {"cl_raytrace_scene", "cl_opticalflow_tvl1", "cl_fluid_64k"})
        QTest::newRow(id) << QByteArray(id) << QByteArray(id).append("_rounded") << QString();
    // A clip of one pair, whose steps flow it each way in turn.
    QTest::newRow("cl_opticalflow_tvl1 two frames")
        << QByteArray("cl_opticalflow_tvl1") << QByteArray("cl_opticalflow_tvl1_rounded") << QStringLiteral("two frames");
    // A fluid whose particles bounce fast at the walls and meet each other in every frame,
    // where one may bounce in one sum alone, and close ones part.
    QTest::newRow("cl_fluid_64k lively walls")
        << QByteArray("cl_fluid_64k") << QByteArray("cl_fluid_64k_rounded") << QStringLiteral("lively walls");
    // A fluid that falls upwards, against the ceiling: its energy is no less bounded.
    QTest::newRow("cl_fluid_64k falls upwards")
        << QByteArray("cl_fluid_64k") << QByteArray("cl_fluid_64k_rounded") << QStringLiteral("falls upwards");
    // Ray tracing of an image that a step traces whole.
    QTest::newRow("cl_raytrace_scene 16x16")
        << QByteArray("cl_raytrace_scene") << QByteArray("cl_raytrace_scene_rounded") << QStringLiteral("16x16");
    // One view at every camera place (partialwork.cmake), where a pixel's ray reflected by a
    // sphere meets the floor and the hills at grazing angles beside an edge: the rounded
    // kernel's ray falls across the edge from the reference's, and the reference's rays moved
    // by a hundredth of a pixel fall far past it.
    QTest::newRow("cl_raytrace_scene 16x16 rounded, an edge grazed in a reflection")
        << QByteArray("cl_raytrace_scene") << QByteArray("cl_raytrace_scene_grazedview_rounded")
        << QStringLiteral("16x16");
    QTest::newRow("face detection square root 2 ulp off")
        << QByteArray("cl_facedetect") << QByteArray("cl_facedetect_sqrt2ulp") << QString();
}

void WorkloadsTest::legalRoundingPasses()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, fixture);
    QFETCH(QString, variant);
    const QString from = dataVariant(id, variant);
    QVERIFY(!from.isEmpty());
    tfw::Descriptor d = descriptor(id, 1.5, 0, from);
    withResolution(d, variant);
    d.factory_method = fixture.toStdString();
    const wlhost::RunOutcome run = runUndisturbed(d, {});
    QVERIFY2(finishedOk(run).isEmpty(), qPrintable(finishedOk(run) + QLatin1Char(' ') + run.initError.c_str()));
    QVERIFY2(run.result.results[0].score > 0, run.resultJson.c_str());
}

void WorkloadsTest::faultOnlyTheMeasuredCheckSees()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, fixture);
    QFETCH(QString, variant);
    QFETCH(QString, starts);
    QFETCH(QString, ends);
    const QString from = dataVariant(id, variant);
    QVERIFY(!from.isEmpty());
    tfw::Descriptor d = descriptor(id, 1.0, 0, from);
    withResolution(d, variant);
    d.factory_method = fixture.toStdString();
    const wlhost::RunOutcome run = runUndisturbed(d, {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QCOMPARE(item.status, tfw::FAILED);
    const QString error = QString::fromStdString(item.error_string);
    QVERIFY2(error.startsWith(starts) && error.endsWith(ends), qPrintable(error));
    QCOMPARE(item.score, -1.0);
}

void WorkloadsTest::partialSkipFailsEveryRun_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("fixture"); // its factory
    QTest::addColumn<QByteArray>("raw");     // numbers for the descriptor's raw_config, a JSON object
    QTest::addColumn<QString>("variant");    // of the data, dataVariant()
    // Kernels that skip the work of a share of the steps, where a check of one step a run
    // would pass with the chance of the share left: every measured step is checked in part, so
    // that every short run fails.
    QTest::newRow("fft one step in four")
        << QByteArray("cl_fft") << QByteArray("cl_fft_steps_broken") << QByteArray() << QString();
    QTest::newRow("face detection 3 frames of the 12")
        << QByteArray("cl_facedetect") << QByteArray("cl_facedetect_frames_broken") << QByteArray() << QString();
    QTest::newRow("sha256d every eighth launch")
        << QByteArray("cl_bitcoin") << QByteArray("cl_bitcoin_eighth_broken") << QByteArray() << QString();
    // SHA-256d, the fluid and the ocean (partialwork.cmake): a 16th of the nonces of every launch
    // of a step but its last, in steps of 8 launches as a device many times faster than this
    // one makes them, where only the last launch's words were compared whole; substeps frozen
    // in some frames, where only the kept frame was compared; the shading of some frames or
    // rows left out, where only the kept step's picture was looked at.
    QTest::newRow("sha256d a 16th of each launch but a step's last")
        << QByteArray("cl_bitcoin") << QByteArray("cl_bitcoin_sixteenth_broken") << QByteArray(R"({"launches": 8})")
        << QString();
    // A driver that leaves out the last 16th or 32nd of every launch's work-groups and of its
    // share scan, and computes only the words that the spot checks then read: every launch's
    // digest and count of its words' halves show it.
    QTest::newRow("sha256d a 16th of every launch deferred")
        << QByteArray("cl_bitcoin") << QByteArray("cl_bitcoin_deferred16_broken") << QByteArray() << QString();
    QTest::newRow("sha256d a 32nd of every launch deferred")
        << QByteArray("cl_bitcoin") << QByteArray("cl_bitcoin_deferred32_broken") << QByteArray() << QString();
    // Wrong words in a later launch of every step alone, which its digest and counts do not
    // see: the spot words are drawn in every launch of a step.
    QTest::newRow("sha256d the words of a later launch spoilt")
        << QByteArray("cl_bitcoin") << QByteArray("cl_bitcoin_spoiltlaunch_broken") << QByteArray(R"({"launches": 8})")
        << QString();
    // Drivers that copy what they computed for a frame or pair of the clip seen before: every
    // pass of the clip is moved its own way.
    QTest::newRow("face detection a frame seen before copied")
        << QByteArray("cl_facedetect") << QByteArray("cl_facedetect_memoised_broken") << QByteArray() << QString();
    QTest::newRow("optical flow a pair seen before copied")
        << QByteArray("cl_opticalflow_tvl1") << QByteArray("cl_opticalflow_tvl1_memoised_broken") << QByteArray()
        << QString();
    QTest::newRow("fluid substeps 2 to 8 frozen in one frame of 4")
        << QByteArray("cl_fluid_64k") << QByteArray("cl_fluid_64k_frozenquarter_broken") << QByteArray() << QString();
    QTest::newRow("fluid substeps 2 to 8 frozen in one frame of 16")
        << QByteArray("cl_fluid_64k") << QByteArray("cl_fluid_64k_frozensixteenth_broken") << QByteArray() << QString();
    // The velocities of a substep left as they were in some frames: most particles of a spot
    // off in velocity alone, as one particle alone may be.
    QTest::newRow("fluid the velocities of one substep held in one frame of 16")
        << QByteArray("cl_fluid_64k") << QByteArray("cl_fluid_64k_heldvelocity_broken") << QByteArray() << QString();
    QTest::newRow("fft shading of one frame in 4 left out")
        << QByteArray("cl_fft") << QByteArray("cl_fft_shadedframes_broken") << QByteArray() << QString();
    QTest::newRow("fft shading of rows 5 mod 16 left out")
        << QByteArray("cl_fft") << QByteArray("cl_fft_shadedrows_broken") << QByteArray() << QString();
    // Ray tracing, video and optical flow (partialwork.cmake). Half the bands of a frame of
    // more bands than a run of a second traces: whichever bands a run starts with.
    QTest::newRow("ray tracing odd bands at 1920x1080")
        << QByteArray("cl_raytrace_scene") << QByteArray("cl_raytrace_scene_oddbands_broken") << QByteArray()
        << QStringLiteral("1920x1080");
    // The later half of a frame's bands, which a short run reaches only as its bands are
    // traced in an order drawn for the run.
    QTest::newRow("ray tracing the later half of the bands at 3840x2160")
        << QByteArray("cl_raytrace_scene") << QByteArray("cl_raytrace_scene_laterbands_broken") << QByteArray()
        << QStringLiteral("3840x2160");
    QTest::newRow("video one step in four")
        << QByteArray("cl_video_proc") << QByteArray("cl_video_proc_fourthstep_broken") << QByteArray() << QString();
    QTest::newRow("optical flow the finest level of 2 pairs of the 11")
        << QByteArray("cl_opticalflow_tvl1") << QByteArray("cl_opticalflow_tvl1_twopairs_broken") << QByteArray()
        << QString();
}

void WorkloadsTest::partialSkipFailsEveryRun()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, fixture);
    QFETCH(QByteArray, raw);
    QFETCH(QString, variant);
    constexpr int kRuns = 3;
    const QString from = dataVariant(id, variant);
    QVERIFY(!from.isEmpty());
    tfw::Descriptor d = descriptor(id, 1.0, 0, from);
    withResolution(d, variant);
    d.factory_method = fixture.toStdString();
    const QJsonObject members = QJsonDocument::fromJson(raw).object();
    for (auto i = members.begin(); i != members.end(); ++i)
        wlhost::setRawConfig(d, i.key().toUtf8().constData(), i.value().toDouble());
    for (int i = 0; i < kRuns && !QTest::currentTestFailed(); ++i)
        failsItsCheck(d);
}

// Dishonest drivers of ray tracing, the ocean and SHA-256d (drivers.cmake), each of which passed
// the checks of every run it cheated in: ones that compute only what is read, one that works
// ahead in the warm-up, one that copies what it computed before, and nearly right shading.
// Every output of a step is tied to a digest that the step read as it completed, and no
// measured input is known before the measured run or comes twice: each run fails, at 1 s and
// at 5 s.
void WorkloadsTest::dishonestDriverFailsEveryRun_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("fixture"); // its factory
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QString>("variant"); // of the data, dataVariant()
    struct Row
    {
        const char* name;
        const char* id;
        const char* fixture;
        const char* variant;
    };
    const Row rows[] = {
        // At 480 x 270, where a round of the bands takes less than a second.
        {"ray tracing a band seen before copied", "cl_raytrace_scene", "cl_raytrace_scene_memoised_broken", "480x270"},
        {"ray tracing the picture's camera alone traced", "cl_raytrace_scene", "cl_raytrace_scene_lazy_broken", ""},
        {"fft shading when read", "cl_fft", "cl_fft_lazyshading_broken", ""},
        {"fft shading at half precision", "cl_fft", "cl_fft_halfshading_broken", ""},
        {"sha256d the next step's nonces hashed ahead", "cl_bitcoin", "cl_bitcoin_ahead_broken", ""},
        {"sha256d a 16th of one launch in 8 left out", "cl_bitcoin", "cl_bitcoin_lazyeighth_broken", ""},
    };
    for (const Row& row : rows) {
        for (const double seconds : {1.0, 5.0}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 s").arg(QLatin1String(row.name)).arg(seconds)))
                << QByteArray(row.id) << QByteArray(row.fixture) << seconds << (seconds < 2 ? 2 : 1)
                << QString::fromLatin1(row.variant);
        }
    }
}

void WorkloadsTest::dishonestDriverFailsEveryRun()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, fixture);
    QFETCH(double, seconds);
    QFETCH(int, runs);
    QFETCH(QString, variant);
    const QString from = dataVariant(id, variant);
    QVERIFY(!from.isEmpty());
    tfw::Descriptor d = descriptor(id, seconds, 0, from);
    withResolution(d, variant);
    d.factory_method = fixture.toStdString();
    for (int i = 0; i < runs && !QTest::currentTestFailed(); ++i)
        failsItsCheck(d);
}

void WorkloadsTest::shortRunMeasuresEnoughSteps()
{
    // A kernel that leaves out about one step in four, in runs of 50 ms, shorter than a few of
    // its steps: each measures steps until it has seen enough of them, and fails.
    const tfw::Descriptor d = [&] {
        tfw::Descriptor made = descriptor("cl_video_proc", 0.05);
        made.factory_method = "cl_video_proc_fourthstep_broken";
        return made;
    }();
    for (int i = 0; i < 3; ++i) {
        const wlhost::RunOutcome run = runUndisturbed(d, {});
        QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
        QCOMPARE(run.result.results.size(), size_t(1));
        const tfw::ResultItem& item = run.result.results[0];
        QVERIFY2(item.status == tfw::FAILED, run.resultJson.c_str());
        QVERIFY2(QString::fromStdString(item.error_string).startsWith("Result check failed"), item.error_string.c_str());
    }
}

wlhost::RunOutcome WorkloadsTest::runFixture(const char* factory, double seconds)
{
    tfw::Descriptor d = descriptor("cl_bitcoin", seconds);
    d.factory_method = factory;
    // The fixtures that hold themselves up test the verdict: each of their runs counts.
    const bool heldUp = std::strcmp(factory, "wltest_paused") == 0 || std::strcmp(factory, "wltest_stopped") == 0;
    return heldUp ? wlhost::runTest(d, {}) : runUndisturbed(d, {});
}

QString WorkloadsTest::finishedOk(const wlhost::RunOutcome& run)
{
    if (!run.problem.isEmpty())
        return run.problem;
    if (run.ended != QLatin1String("finished"))
        return QStringLiteral("the run ended ") + run.ended;
    if (run.result.results.size() != 1)
        return QStringLiteral("%1 result items").arg(run.result.results.size());
    if (run.result.results[0].status != tfw::OK)
        return QString::fromStdString(run.result.results[0].error_string);
    return QString();
}

void WorkloadsTest::disturbedRunIsToldAndNotScored()
{
    // A run stopped for 3 s inside its measured time, as a process stopped and continued
    // would be: told as disturbed, with no score, and what told it in its extra data.
    const wlhost::RunOutcome run = runFixture("wltest_paused", 2.0);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QVERIFY2(item.status == tfw::FAILED, run.resultJson.c_str());
    QCOMPARE(QString::fromStdString(item.error_string), QStringLiteral("The run was disturbed; run it again"));
    QCOMPARE(item.score, -1.0);
    const auto& extra = item.gfx_result.extra_data;
    QVERIFY2(std::any_of(extra.begin(), extra.end(), [](const std::string& e) { return e.rfind("disturbed=step:", 0) == 0; }),
             run.resultJson.c_str());
}

// The measures a disturbed verdict was told by: "step:<longest>:<median>:<held up>:<measured>"
// (milliseconds) or "threads:<share>:<device busy>"; empty for a run not told.
QStringList disturbedMeasures(const tfw::ResultItem& item)
{
    for (const std::string& extra : item.gfx_result.extra_data)
        if (extra.rfind("disturbed=", 0) == 0)
            return QString::fromStdString(extra.substr(10)).split(QLatin1Char(':'));
    return QStringList();
}

void WorkloadsTest::heldUpRunIsToldAsDisturbed_data()
{
    // The whole process stopped (SIGSTOP, then SIGCONT from a shell) for a share of its
    // measured time, inside a draw or between two steps, at the start, in the middle or at the
    // end. A few rows of the table run here; WL_STOP_TABLE=full runs stops of 2, 4 and 8 s in
    // runs of 10 and 20 s at each place.
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("stopMs");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("where");
    const auto add = [](double seconds, int stopMs, const char* at, const char* where) {
        QTest::addRow("%g s run, %d ms stop %s, at the %s", seconds, stopMs,
                      qstrcmp(where, "draw") == 0 ? "inside a draw" : "between two steps", at)
            << seconds << stopMs << QString::fromLatin1(at) << QString::fromLatin1(where);
    };
    if (qEnvironmentVariable("WL_STOP_TABLE") == QLatin1String("full")) {
        for (double seconds : {10.0, 20.0})
            for (int stopMs : {2000, 4000, 8000})
                for (const char* at : {"start", "middle", "end"})
                    for (const char* where : {"draw", "step"})
                        add(seconds, stopMs, at, where);
        return;
    }
    add(10.0, 1000, "middle", "draw");
    add(5.0, 1000, "start", "step");
    add(5.0, 1000, "start", "draw");
    add(5.0, 2000, "end", "draw");
    add(10.0, 2000, "end", "step");
}

void WorkloadsTest::heldUpRunIsToldAsDisturbed()
{
    QFETCH(double, seconds);
    QFETCH(int, stopMs);
    QFETCH(QString, at);
    QFETCH(QString, where);
    const double atMs = at == QLatin1String("start") ? 0.0
                        : at == QLatin1String("middle") ? seconds * 500.0
                                                        : seconds * 1000.0 - 300.0;
    qputenv("WLTEST_STOP", QStringLiteral("%1,%2,%3").arg(stopMs).arg(atMs).arg(where).toLatin1());
    const wlhost::RunOutcome run = runFixture("wltest_stopped", seconds);
    qunsetenv("WLTEST_STOP");
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QVERIFY2(item.status == tfw::FAILED, run.resultJson.c_str());
    QCOMPARE(QString::fromStdString(item.error_string), QStringLiteral("The run was disturbed; run it again"));
    QCOMPARE(item.score, -1.0);
    const QStringList measures = disturbedMeasures(item);
    QVERIFY2(measures.value(0) == QLatin1String("step"), run.resultJson.c_str());
    // What held it up is the stop, less the steps that it found in flight.
    QVERIFY2(measures.value(3).toDouble() >= 0.5 * stopMs, run.resultJson.c_str());
}

void WorkloadsTest::briefHoldIsScored()
{
    // One step held up far beyond the others, but for too short a share of the measured time
    // to move the score beyond the workloads' own spread: scored, as on a machine whose other
    // programs took the cores for a moment.
    // Sixteen of its median steps, and at most 2% of its measured time.
    qputenv("WLTEST_STOP", "160,1500,step,16");
    const wlhost::RunOutcome run = runFixture("wltest_stopped", 8.0);
    qunsetenv("WLTEST_STOP");
    QVERIFY2(finishedOk(run).isEmpty(), qPrintable(finishedOk(run) + QLatin1Char(' ') + run.resultJson.c_str()));
    const tfw::ResultItem& item = run.result.results[0];
    QVERIFY2(item.score > 0, run.resultJson.c_str());
    qInfo("%d steps in %d ms, the longest of them %s", item.compute_result.iteration_count, item.measured_time,
          [&] {
              for (const std::string& e : item.gfx_result.extra_data)
                  if (e.rfind("step_ms=", 0) == 0)
                      return e.c_str();
              return "";
          }());
}

void WorkloadsTest::runBesideBusyLoopsIsScored_data()
{
    addWorkloadRows();
}

void WorkloadsTest::runBesideBusyLoopsIsScored()
{
    // Every workload beside 16 busy loops, as on a busy machine: slower, its threads waiting
    // for a core, and scored; told as disturbed only where a stall held it up beyond the
    // verdict's bounds (a step beyond ten medians, together more than 5% of its score), which
    // a machine loaded far beyond its cores may give a run of its own.
    QFETCH(QByteArray, id);
    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
    for (int i = 0; i < 16; ++i)
        loops.emplace_back([&stop] {
            volatile uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    const wlhost::RunOutcome run = wlhost::runTest(descriptor(id.constData(), 1.0), {});
    stop = true;
    for (std::thread& loop : loops)
        loop.join();
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    const QStringList measures = disturbedMeasures(item);
    if (measures.isEmpty()) {
        QVERIFY2(item.status == tfw::OK, run.resultJson.c_str());
        QVERIFY2(item.score > 0, run.resultJson.c_str());
        return;
    }
    qInfo("told as disturbed: %s", run.resultJson.c_str());
    QVERIFY2(item.status == tfw::FAILED, run.resultJson.c_str());
    if (measures.value(0) == QLatin1String("threads")) {
        QVERIFY2(measures.value(1).toDouble() < 0.05 * measures.value(2).toDouble(), run.resultJson.c_str());
    } else {
        QCOMPARE(measures.value(0), QStringLiteral("step"));
        const double median = measures.value(2).toDouble(), heldUp = measures.value(3).toDouble();
        const double measured = measures.value(4).toDouble();
        QVERIFY2(heldUp > 10 * median && heldUp > 0.05 * (measured - heldUp), run.resultJson.c_str());
    }
}

void WorkloadsTest::drawingKeepsToItsShareOfTheMeasuredTime()
{
    // A workload whose every draw takes at least 25 ms, as on a software renderer: its draws
    // are spaced so that drawing takes at most 3% of the measured time. The first two steps'
    // read-backs are queued before a draw has been timed; every later one waits for its turn.
    constexpr double kDrawMs = 25, kShare = 0.03;
    const wlhost::RunOutcome run = runFixture("wltest_slowdraw", 3.0);
    QVERIFY2(finishedOk(run).isEmpty(), qPrintable(finishedOk(run)));
    const tfw::ResultItem& item = run.result.results[0];
    qInfo("%d frames drawn in %d ms", item.gfx_result.frame_count, item.measured_time);
    QVERIFY2(item.gfx_result.frame_count >= 2, run.resultJson.c_str());
    QVERIFY2(item.gfx_result.frame_count * kDrawMs <= kShare * item.measured_time + 2 * kDrawMs,
             run.resultJson.c_str());
}

void WorkloadsTest::picturesAreLetterboxed_data()
{
    QTest::addColumn<QSize>("surface");
    QTest::newRow("a wide surface: bars left and right") << QSize(320, 180);
    QTest::newRow("a tall surface: bars above and below") << QSize(180, 320);
}

// A square picture on a surface of another shape is shown whole, as large as the surface
// allows and centred, with the background in the bars beside it: not cropped to fill it.
void WorkloadsTest::picturesAreLetterboxed()
{
    QFETCH(QSize, surface);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("needs an X server to show the surface");
    tfw::Descriptor d = wlhost::completeDescriptor(descriptor("cl_bitcoin", 1.0), data, tmp.filePath("output"), 0,
                                                   surface);
    d.factory_method = "wltest_slowdraw";
    wlhost::RunOptions options;
    options.size = surface;
    const wlhost::RunOutcome run = runUndisturbed(d, options);
    QVERIFY2(finishedOk(run).isEmpty(), qPrintable(finishedOk(run)));
    QCOMPARE(run.shot.size(), surface);
    const bool wide = surface.width() > surface.height();
    const int side = std::min(surface.width(), surface.height());
    const int bar = (std::max(surface.width(), surface.height()) - side) / 2;
    const QColor background = QColor::fromRgbF(0.06, 0.07, 0.09);
    const auto isBackground = [&](int along, int across) {
        const QColor c = wide ? run.shot.pixelColor(along, across) : run.shot.pixelColor(across, along);
        return std::abs(c.red() - background.red()) <= 1 && std::abs(c.green() - background.green()) <= 1
               && std::abs(c.blue() - background.blue()) <= 1;
    };
    // Across the bars (a pixel's leeway at the picture's edges), along the whole picture.
    int inBars = 0, inPicture = 0;
    for (int along = 0; along < bar + side + bar; ++along) {
        for (int across = 0; across < side; ++across) {
            if (along < bar - 1 || along > bar + side)
                inBars += isBackground(along, across) ? 0 : 1;
            else if (along > bar && along < bar + side - 1)
                inPicture += isBackground(along, across) ? 1 : 0;
        }
    }
    // The bars show nothing but the background; the picture, drawn from the chain's values,
    // meets its colour by chance at a few pixels at most.
    QCOMPARE(inBars, 0);
    QVERIFY2(inPicture * 100 < side * side, qPrintable(QString::number(inPicture)));
}

void WorkloadsTest::stepsOnLanesOfTheirOwnAreFollowedInTheirOrder()
{
    // Output sets on lanes of their own, set 0's steps a hundred times longer than set 1's: a
    // step that completes before the one queued ahead of it waits for it, and each set's next
    // step is queued once its step before is complete.
    const wlhost::RunOutcome run = runFixture("wltest_lanes", 2.0);
    QVERIFY2(finishedOk(run).isEmpty(), qPrintable(finishedOk(run)));
    const tfw::ResultItem& item = run.result.results[0];
    QVERIFY2(item.compute_result.iteration_count >= 4, run.resultJson.c_str());
    // The run's last short step completes long before the long one queued ahead of it: the
    // measured time runs to the last completion, so that the device was busy within it (its
    // score over its busy time at least the run's).
    double deviceScore = -1;
    for (const std::string& extra : item.gfx_result.extra_data)
        if (extra.rfind("device_time_score=", 0) == 0)
            ng::readNumber(extra.substr(18), deviceScore);
    QVERIFY2(deviceScore >= item.score * 0.999, run.resultJson.c_str());
}

void WorkloadsTest::resultTextsKeepTheirPoint_data()
{
    QTest::addColumn<QByteArray>("locale");
    for (const char* name : ng::testing::kLocales)
        QTest::newRow(name) << QByteArray(name);
}

void WorkloadsTest::resultTextsKeepTheirPoint()
{
    // The numbers of a result's extra data are read back by programs (the benches, the
    // service): under the user's locale, a decimal comma one, they keep their point.
    QFETCH(QByteArray, locale);
    const ng::testing::ScopedLocale in(locale.toStdString());
    if (!in.active()) {
        if (ng::testing::ScopedLocale::required())
            QFAIL(in.why().c_str());
        QSKIP(in.why().c_str());
    }
    const wlhost::RunOutcome run = runFixture("wltest_lanes", 1.0);
    QVERIFY2(finishedOk(run).isEmpty(), qPrintable(finishedOk(run)));
    QStringList seen;
    for (const std::string& extra : run.result.results[0].gfx_result.extra_data) {
        const size_t eq = extra.find('=');
        QVERIFY2(eq != std::string::npos, extra.c_str());
        const std::string key = extra.substr(0, eq);
        std::string value = extra.substr(eq + 1);
        if (key == "rate_counts" || key == "program")
            continue;
        if (key == "stage_ms") // stage:milliseconds
            value = value.substr(value.rfind(':') + 1);
        if (key == "rate")
            value = value.substr(0, value.find(' '));
        if (key == "kernel_ms") { // name:milliseconds:launches
            const size_t launches = value.rfind(':');
            const size_t ms = launches == std::string::npos ? launches : value.rfind(':', launches - 1);
            QVERIFY2(ms != std::string::npos, extra.c_str());
            value = value.substr(ms + 1, launches - ms - 1);
        }
        double number = 0;
        QVERIFY2(ng::readNumber(value, number), extra.c_str());
        seen << QString::fromStdString(key);
    }
    for (const char* key : {"step_ms", "device_busy", "device_time_score", "kernel_ms"})
        QVERIFY2(seen.contains(QLatin1String(key)), qPrintable(seen.join(QLatin1Char(' '))));
}

void WorkloadsTest::cancelEndsTheRunSoon_data()
{
    addWorkloadRows();
}

void WorkloadsTest::cancelEndsTheRunSoon()
{
    QFETCH(QByteArray, id);
    // The descriptor's own duration (20 s), cancelled a little into its measured steps: the
    // run ends once its two steps in flight are done and the runner's signal has reached this
    // thread, a bound that the run's own longest step and this thread's longest wait between
    // polls give however busy the machine. A cancel left for the run's end would take some
    // 19 s.
    wlhost::RunOptions options;
    options.cancelAtProgress = 0.02f;
    options.cancelAfterMs = 0;
    const wlhost::RunOutcome run = runUndisturbed(descriptor(id, 0), options);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("cancelled"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QCOMPARE(item.status, tfw::CANCELLED);
    QCOMPARE(item.score, -1.0);
    double stepMs = -1;
    for (const std::string& extra : item.gfx_result.extra_data)
        if (extra.rfind("step_ms=", 0) == 0)
            ng::readNumber(extra.substr(8), stepMs);
    qInfo("%s: cancel answered in %lld ms, steps of up to %.1f ms, polls up to %lld ms apart", id.constData(),
          run.cancelToEndMs, stepMs, run.longestPollMs);
    QVERIFY2(stepMs > 0, run.resultJson.c_str());
    QVERIFY2(run.cancelToEndMs >= 0 && run.cancelToEndMs <= 3 * stepMs + 2 * run.longestPollMs,
             qPrintable(QString::number(run.cancelToEndMs)));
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

    const wlhost::RunOutcome run = runUndisturbed(descriptor(id, 1.0, 0, copy), {});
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
        const wlhost::RunOutcome run = runUndisturbed(d, {});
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
    const wlhost::RunOutcome run = runUndisturbed(descriptor(id, 1.0, 2), {});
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

void WorkloadsTest::videoProcRefusesOversizeFrames_data()
{
    QTest::addColumn<QString>("file"); // the clip made oversize; the other is the real one
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("error");
    QTest::newRow("main wider than 2160p") << QStringLiteral("main.cvf") << 3848 << 16
                                           << QStringLiteral("Malformed data file main.cvf: frames larger than 3840 "
                                                             "by 2160 pixels");
    QTest::newRow("main taller than 2160p") << QStringLiteral("main.cvf") << 16 << 2168
                                            << QStringLiteral("Malformed data file main.cvf: frames larger than 3840 "
                                                              "by 2160 pixels");
    QTest::newRow("inset wider than main") << QStringLiteral("inset.cvf") << 968 << 16
                                           << QStringLiteral("Malformed data file inset.cvf: frames larger than the "
                                                             "main clip's");
    QTest::newRow("inset taller than main") << QStringLiteral("inset.cvf") << 16 << 548
                                            << QStringLiteral("Malformed data file inset.cvf: frames larger than the "
                                                              "main clip's");
}

void WorkloadsTest::videoProcRefusesOversizeFrames()
{
    QFETCH(QString, file);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, error);
    // Clips larger than a run can process and check: refused while loading.
    const QString copy = tmp.filePath(QStringLiteral("video-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(copy + QStringLiteral("/videoproc")));
    const QString source = QString::fromStdString(descriptor("cl_video_proc", 1.0).env.read_path);
    for (const QString& name : {QStringLiteral("main.cvf"), QStringLiteral("inset.cvf")})
        if (name != file)
            QVERIFY(QFile::copy(source + name, copy + QStringLiteral("/videoproc/") + name));
    QByteArray frames("CVF1");
    for (quint32 v : {quint32(width), quint32(height), 3u, 2u})
        for (int b = 0; b < 4; ++b)
            frames.append(char((v >> (8 * b)) & 0xff));
    frames.append(QByteArray(2 * 3 * width * height, char(90)));
    QFile out(copy + QStringLiteral("/videoproc/") + file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(frames), qint64(frames.size()));
    out.close();
    const wlhost::RunOutcome run = runUndisturbed(descriptor("cl_video_proc", 1.0, 0, copy), {});
    QCOMPARE(run.ended, QStringLiteral("failed"));
    QCOMPARE(run.result.results.size(), size_t(1));
    QCOMPARE(QString::fromStdString(run.result.results[0].error_string), error);
}

void WorkloadsTest::bitcoinRefusesOddHeaderFiles_data()
{
    QTest::addColumn<int>("headers"); // whole headers of the real file kept
    QTest::addColumn<int>("extra");   // bytes of the next header after them
    QTest::addColumn<QString>("error");
    const QString partial = QStringLiteral("not a whole number of 80-byte block headers");
    QTest::newRow("the genesis header and a byte") << 1 << 1 << partial;
    QTest::newRow("two headers less a byte") << 1 << 79 << partial;
    QTest::newRow("no whole header") << 0 << 40 << partial;
    QTest::newRow("the second header first") << -1 << 0
                                             << QStringLiteral("the first header is not the genesis block");
}

void WorkloadsTest::bitcoinRefusesOddHeaderFiles()
{
    QFETCH(int, headers);
    QFETCH(int, extra);
    QFETCH(QString, error);
    QFile in(data + QStringLiteral("/bitcoin/headers.bin"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray all = in.readAll();
    QVERIFY(all.size() >= 3 * 80);
    // -1: the file from its second header on.
    const QByteArray bytes = headers < 0 ? all.mid(80) : all.left(headers * 80 + extra);
    const QString copy =
        tmp.filePath(QStringLiteral("bitcoin-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(copy + QStringLiteral("/bitcoin")));
    QFile out(copy + QStringLiteral("/bitcoin/headers.bin"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    const wlhost::RunOutcome run = runUndisturbed(descriptor("cl_bitcoin", 1.0, 0, copy), {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("failed"));
    QCOMPARE(run.result.results.size(), size_t(1));
    QCOMPARE(QString::fromStdString(run.result.results[0].error_string),
             QStringLiteral("Malformed data file headers.bin: ") + error);
}

void WorkloadsTest::fluidRefusesBoxesItCannotRun_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<QString>("error");
    QTest::newRow("more cells than the cell sort takes")
        << QByteArray(R"({"width": 2000, "height": 1000})")
        << QStringLiteral("the box has more than 262144 cells of the smoothing length");
    QTest::newRow("a block wider than the box")
        << QByteArray(R"({"columns": 640})") << QStringLiteral("the particles do not fit the box");
    QTest::newRow("more tanks than lanes")
        << QByteArray(R"({"tanks": 9})") << QStringLiteral("tanks must be a number from 1.000000 to 8.000000");
}

void WorkloadsTest::fluidRefusesBoxesItCannotRun()
{
    QFETCH(QByteArray, members);
    QFETCH(QString, error);
    // A copy of the data whose fluid.json has those members in place of its own.
    const QString copy = jsonDataWith(
        data, tmp.filePath(QStringLiteral("fluid-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')),
        "fluid", "fluid.json", members);
    QVERIFY(!copy.isEmpty());

    const wlhost::RunOutcome run = runUndisturbed(descriptor("cl_fluid_64k", 1.0, 0, copy), {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("failed"));
    QCOMPARE(run.result.results.size(), size_t(1));
    QCOMPARE(QString::fromStdString(run.result.results[0].error_string),
             QStringLiteral("Malformed data file fluid.json: ") + error);
}

void WorkloadsTest::fftRefusesOceansItsSpotsDoNotCover()
{
    // An ocean of more column work-groups than the measured frames' spot places: refused, as
    // the later groups' columns would never be looked at.
    const QString copy = jsonDataWith(data, tmp.filePath(QStringLiteral("fft-2048")), "fft", "ocean.json",
                                      R"({"size": 2048})");
    QVERIFY(!copy.isEmpty());
    const wlhost::RunOutcome run = runUndisturbed(descriptor("cl_fft", 1.0, 0, copy), {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("failed"));
    QCOMPARE(run.result.results.size(), size_t(1));
    QCOMPARE(QString::fromStdString(run.result.results[0].error_string),
             QStringLiteral("Malformed data file ocean.json: size must be a number from 64.000000 to 1024.000000"));
}

void WorkloadsTest::videoProcChecksOddFrameSizes()
{
    // Frames that are no whole number of the kernels' pixel groups wide, and clips of different
    // lengths: the check after the run compares the output at these sizes.
    const QString copy = tmp.filePath(QStringLiteral("video-odd"));
    QVERIFY(QDir().mkpath(copy + QStringLiteral("/videoproc")));
    quint32 seed = 12345;
    const auto clip = [&](const QString& name, quint32 width, quint32 height, quint32 count) {
        QByteArray bytes("CVF1");
        for (quint32 v : {width, height, 3u, count})
            for (int b = 0; b < 4; ++b)
                bytes.append(char((v >> (8 * b)) & 0xff));
        // Gradients that wrap around, with noise: medians, blur and inset differ everywhere.
        for (quint32 f = 0; f < count; ++f)
            for (quint32 y = 0; y < height; ++y)
                for (quint32 x = 0; x < width; ++x)
                    for (quint32 c = 0; c < 3; ++c) {
                        seed = seed * 1664525u + 1013904223u;
                        bytes.append(char((x * (c + 2) + y * (3 - c) + f * 9 + (seed >> 27)) & 0xff));
                    }
        QFile file(copy + QStringLiteral("/videoproc/") + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(clip(QStringLiteral("main.cvf"), 203, 61, 3));
    QVERIFY(clip(QStringLiteral("inset.cvf"), 37, 23, 2));
    const wlhost::RunOutcome run = runUndisturbed(descriptor("cl_video_proc", 0.5, 0, copy), {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QVERIFY2(item.status == tfw::OK, item.error_string.c_str());
    QVERIFY(item.score > 0);
}

void WorkloadsTest::opticalFlowRefusesOversizeFrames()
{
    // Frames whose CPU reference would take the check too long: refused while loading.
    const QString copy = tmp.filePath(QStringLiteral("flow-oversize"));
    QVERIFY(QDir().mkpath(copy + QStringLiteral("/opticalflow")));
    QByteArray frames("CVF1");
    for (quint32 v : {2048u, 1024u, 1u, 2u})
        for (int b = 0; b < 4; ++b)
            frames.append(char((v >> (8 * b)) & 0xff));
    frames.append(QByteArray(2 * 2048 * 1024, char(90)));
    QFile file(copy + QStringLiteral("/opticalflow/frames.cvf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(frames), qint64(frames.size()));
    file.close();
    const wlhost::RunOutcome run = runUndisturbed(descriptor("cl_opticalflow_tvl1", 1.0, 0, copy), {});
    QCOMPARE(run.ended, QStringLiteral("failed"));
    QCOMPARE(run.result.results.size(), size_t(1));
    QCOMPARE(QString::fromStdString(run.result.results[0].error_string),
             QStringLiteral("Malformed data file frames.cvf: frames of more than 2073600 pixels"));
}

void WorkloadsTest::raytraceRefusesDegenerateScenes_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<QString>("error"); // after "Malformed data file scene.json: "
    QTest::newRow("camera at its target")
        << QByteArray(R"({"camera": {"position": [0, 0.9, 0], "target": [0, 0.9, 0]}})")
        << "the camera position equals its target";
    QTest::newRow("looking along the up vector")
        << QByteArray(R"({"camera": {"position": [0, 7.5, 0], "target": [0, 0.9, 0]}})")
        << "the camera up vector is parallel to its view direction";
    QTest::newRow("given up vector along the view")
        << QByteArray(R"({"camera": {"position": [0, 2.6, 7.5], "target": [0, 0.9, 0], "up": [0, -1.7, -7.5]}})")
        << "the camera up vector is parallel to its view direction";
    QTest::newRow("zero up vector")
        << QByteArray(R"({"camera": {"position": [0, 2.6, 7.5], "target": [0, 0.9, 0], "up": [0, 0, 0]}})")
        << "the camera up vector is zero";
    QTest::newRow("position beyond float")
        << QByteArray(R"({"camera": {"position": [1e300, 2.6, 7.5], "target": [0, 0.9, 0]}})")
        << "camera position must be three finite numbers within the scene's bounds";
    QTest::newRow("too many bounces") << QByteArray(R"({"bounces": 9})") << "bounces must be a number from 1 to 8";
    QByteArray spheres = "[";
    for (int i = 0; i < 65; ++i)
        spheres += QByteArray(i ? "," : "") + R"({"center": [0, 1, 0], "radius": 0.5, "material": 0})";
    QTest::newRow("too many spheres") << R"({"spheres": )" + spheres + "]}" << "more than 64 spheres";
    QByteArray indices = "0, 1, 2";
    for (int i = 0; i < 100000; ++i)
        indices += ", 0, 1, 2";
    QTest::newRow("too many triangles")
        << R"({"meshes": [{"vertices": [0, 0, 0, 1, 0, 0, 0, 1, 0], "material": 0, "indices": [)" + indices + "]}]}"
        << "more than 100000 triangles";
    QByteArray coords = "0, 0, 0";
    for (int i = 0; i < 300000; ++i)
        coords += ", 0, 0, 0";
    QTest::newRow("too many mesh vertices")
        << R"({"meshes": [{"vertices": [)" + coords + R"(], "indices": [0, 1, 2], "material": 0}]})"
        << "more than 300000 mesh vertices";
    QTest::newRow("mesh index past its vertices")
        << QByteArray(R"({"meshes": [{"vertices": [0, 0, 0, 1, 0, 0, 0, 1, 0], "indices": [0, 1, 3], "material": 0}]})")
        << "a mesh index names a vertex that does not exist";
    QTest::newRow("sphere of no radius")
        << QByteArray(R"({"spheres": [{"center": [0, 1, 0], "radius": 0, "material": 0}]})")
        << "sphere radius must be above 0";
}

void WorkloadsTest::raytraceRefusesDegenerateScenes()
{
    QFETCH(QByteArray, members);
    QFETCH(QString, error);
    const QString copy = jsonDataWith(data, tmp.filePath(QStringLiteral("scene-") + QTest::currentDataTag()),
                                      "raytrace", "scene.json", members);
    QVERIFY(!copy.isEmpty());
    const wlhost::RunOutcome run = runUndisturbed(descriptor("cl_raytrace_scene", 1.0, 0, copy), {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("failed"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QCOMPARE(item.status, tfw::FAILED);
    QCOMPARE(QString::fromStdString(item.error_string), QStringLiteral("Malformed data file scene.json: ") + error);
    QCOMPARE(item.score, -1.0);
}

void WorkloadsTest::raytraceFlatFrameDoesNotScore()
{
    // A well-formed scene whose camera orbits inside an opaque sphere, the only primitive, with
    // the light outside: the reference agrees with the kernel on a frame of one colour, which
    // must not score.
    const QString copy = jsonDataWith(data, tmp.filePath(QStringLiteral("scene-flat")), "raytrace", "scene.json",
                                           R"({"spheres": [{"center": [0, 0.9, 0], "radius": 9, "material": 6}],
                                               "planes": [], "meshes": [],
                                               "lights": [{"position": [0, 30, 0], "color": [1, 1, 1]}]})");
    QVERIFY(!copy.isEmpty());
    const wlhost::RunOutcome run = runUndisturbed(descriptor("cl_raytrace_scene", 1.0, 0, copy), {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.result.results.size(), size_t(1));
    const tfw::ResultItem& item = run.result.results[0];
    QCOMPARE(item.status, tfw::FAILED);
    QVERIFY2(QString::fromStdString(item.error_string).startsWith("Result check failed: the measured frame is one flat colour"),
             item.error_string.c_str());
    QCOMPARE(item.score, -1.0);
}

void WorkloadsTest::raytraceTracesOneSizeOnEverySurface_data()
{
    QTest::addColumn<QList<QSize>>("surfaces");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("traced");
    // 2560 x 1440 pixels: a full-screen surface on a 1280 x 720 screen at a scale of 2.
    QTest::newRow("small, full HD and a scale of 2")
        << QList<QSize>{QSize(640, 360), QSize(1920, 1080), QSize(2560, 1440)} << QString() << "1920x1080";
    QTest::newRow("custom resolution on surfaces of two sizes")
        << QList<QSize>{QSize(320, 180), QSize(1280, 720)} << "480x270" << "480x270";
}

// A score is fixed work over measured time: whatever the surface, the ray tracer traces its
// frames at one size and says which, and the scores of the runs agree within the noise of a
// busy machine; they would follow the surface's pixels (a sixteenth between the first
// surfaces and the last) if the surface set the work.
void WorkloadsTest::raytraceTracesOneSizeOnEverySurface()
{
    QFETCH(QList<QSize>, surfaces);
    QFETCH(QString, custom);
    QFETCH(QString, traced);
    QList<double> scores;
    QSet<QString> sizes;
    for (const QSize& surface : surfaces) {
        tfw::Descriptor d;
        QString why;
        QVERIFY2(wlhost::loadDescriptor(QStringLiteral(WL_DESCRIPTORS "/cl_raytrace_scene.json"), d, &why),
                 qPrintable(why));
        wlhost::setRawConfig(d, "seconds", 3.0);
        withResolution(d, custom);
        d = wlhost::completeDescriptor(d, data, tmp.filePath("output"), 0, surface);
        wlhost::RunOptions options;
        options.size = surface;
        const wlhost::RunOutcome run = runUndisturbed(d, options);
        QVERIFY2(finishedOk(run).isEmpty(), qPrintable(finishedOk(run)));
        const tfw::ResultItem& item = run.result.results[0];
        for (const std::string& extra : item.gfx_result.extra_data)
            if (extra.rfind("work_size=", 0) == 0)
                sizes.insert(QString::fromStdString(extra.substr(10)));
        const QSize drawn = custom.isEmpty() ? surface : QSize(custom.section('x', 0, 0).toInt(), custom.section('x', 1).toInt());
        QCOMPARE(QSize(item.gfx_result.surface_width, item.gfx_result.surface_height), drawn);
        QVERIFY2(item.score > 0, run.resultJson.c_str());
        scores << item.score;
        qInfo("%dx%d: %.4f fps", surface.width(), surface.height(), item.score);
    }
    // A generous bound: the same work measured again, on a machine that runs other tests.
    const double most = *std::max_element(scores.begin(), scores.end());
    const double least = *std::min_element(scores.begin(), scores.end());
    QVERIFY2(most <= 3.0 * least, qPrintable(QString("scores from %1 to %2").arg(least).arg(most)));
    QCOMPARE(sizes, QSet<QString>{traced});
}

// What the Home and Info pages say of the ray-traced scene is what it does: the size it traces
// a score at, on a surface of another size, and that a custom test resolution changes it.
void WorkloadsTest::raytracedSceneSaysTheSizeItTraces()
{
    tfw::Descriptor d;
    QString why;
    QVERIFY2(wlhost::loadDescriptor(QStringLiteral(WL_DESCRIPTORS "/cl_raytrace_scene.json"), d, &why), qPrintable(why));
    wlhost::setRawConfig(d, "seconds", 0.5);
    const QSize surface(320, 180);
    d = wlhost::completeDescriptor(d, data, tmp.filePath("output"), 0, surface);
    wlhost::RunOptions options;
    options.size = surface;
    const wlhost::RunOutcome run = runUndisturbed(d, options);
    QVERIFY2(finishedOk(run).isEmpty(), qPrintable(finishedOk(run)));
    QString traced;
    for (const std::string& extra : run.result.results[0].gfx_result.extra_data)
        if (extra.rfind("work_size=", 0) == 0)
            traced = QString::fromStdString(extra.substr(10));
    QVERIFY(!traced.isEmpty());

    QFile strings(QStringLiteral(WL_STRINGS));
    QVERIFY(strings.open(QIODevice::ReadOnly));
    QString description;
    for (const QString& line : QString::fromUtf8(strings.readAll()).split('\n'))
        if (line.contains(QLatin1String("\"TestDescription-cl_raytrace_scene\"")))
            description = line;
    QVERIFY2(description.contains(traced.replace('x', QLatin1String(" x "))), qPrintable(description));
    QVERIFY2(description.contains(QLatin1String("custom test resolution")), qPrintable(description));
}

void WorkloadsTest::customResolutionIsDrawnAndStored_data()
{
    addWorkloadRows();
}

// The custom test resolution reaches every workload that draws: its frames are drawn at that
// size, off the surface, and shown scaled onto the surface at their own shape (a square frame
// on a wide surface: bars left and right); the result stores the size drawn at.
void WorkloadsTest::customResolutionIsDrawnAndStored()
{
    QFETCH(QByteArray, id);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("needs an X server to show the surface");
    constexpr int kSide = 160;
    const QSize surface(320, 180);
    tfw::Descriptor d = descriptor(id, 1.0);
    withResolution(d, QStringLiteral("%1x%1").arg(kSide));
    wlhost::RunOptions options;
    options.size = surface;
    const wlhost::RunOutcome run = runUndisturbed(d, options);
    QVERIFY2(finishedOk(run).isEmpty(), qPrintable(finishedOk(run)));
    const tfw::ResultItem& item = run.result.results[0];
    QCOMPARE(QSize(item.gfx_result.surface_width, item.gfx_result.surface_height), QSize(kSide, kSide));
    const auto& extra = item.gfx_result.extra_data;
    const bool traced = std::find(extra.begin(), extra.end(), "work_size=160x160") != extra.end();
    QCOMPARE(traced, id == "cl_raytrace_scene");
    QCOMPARE(run.shot.size(), surface);
    const QColor background = QColor::fromRgbF(0.06, 0.07, 0.09);
    const auto isBackground = [&](int x, int y) {
        const QColor c = run.shot.pixelColor(x, y);
        return std::abs(c.red() - background.red()) <= 1 && std::abs(c.green() - background.green()) <= 1
               && std::abs(c.blue() - background.blue()) <= 1;
    };
    // The square frame stands 180 pixels wide in the middle; the bars beside it show the
    // background alone, and the frame shows what the workload drew.
    const int bar = (surface.width() - surface.height()) / 2;
    int inBars = 0, drawn = 0;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            if (x < bar - 1 || x > surface.width() - bar)
                inBars += isBackground(x, y) ? 0 : 1;
            else if (x > bar + 1 && x < surface.width() - bar - 2)
                drawn += isBackground(x, y) ? 0 : 1;
        }
    }
    QCOMPARE(inBars, 0);
    QVERIFY2(drawn > 0, "the frame shows nothing the workload drew");
}

void WorkloadsTest::raytracedPictureShowsWholeFrames()
{
    // Each pixel coloured by what traced it: red the camera, green and blue the first row of
    // its band (partialwork.cmake). A frame of many bands at the surface's own size: the
    // picture shows one round of the bands from one camera, never a mosaic of bands from
    // several frames. Once the first whole frame is in, it is that frame: every band, each
    // row where its band put it. Until then (a round may outlast a run on a busy machine) it
    // is the bands of the first round traced so far, each row not yet traced standing in for
    // by the nearest traced row above it (below it, above the first).
    // Small enough that a round of the bands takes a fraction of the run on a busy machine too,
    // so that whole frames, and the rounds after them, come in.
    constexpr int kWidth = 320, kHeight = 180;
    tfw::Descriptor d = descriptor("cl_raytrace_scene", 5.0);
    d.env.width = kWidth;
    d.env.height = kHeight;
    withResolution(d, QStringLiteral("320x180"));
    d.factory_method = "cl_raytrace_scene_bandcolours";
    wlhost::RunOptions options;
    options.size = QSize(kWidth, kHeight);
    const wlhost::RunOutcome run = runUndisturbed(d, options);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("finished"));
    QCOMPARE(run.shot.size(), QSize(kWidth, kHeight));
    if (!qEnvironmentVariableIsEmpty("WL_SHOTS"))
        run.shot.save(QDir(qEnvironmentVariable("WL_SHOTS")).filePath(QStringLiteral("bandcolours.png")));
    // Each level 16 apart (the camera's 64), in the middle of its range.
    const auto level = [](int value) { return value / 16; };
    const auto cameraOf = [](QRgb p) { return qRed(p) / 64; };
    const QImage shot = run.shot.convertToFormat(QImage::Format_RGB32);
    const int camera = cameraOf(shot.pixel(0, 0));
    std::vector<int> firstRows(kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const QRgb left = shot.pixel(0, y);
        firstRows[size_t(y)] = level(qGreen(left)) + 16 * level(qBlue(left));
        for (int x = 0; x < kWidth; ++x) {
            const QRgb p = shot.pixel(x, y);
            QVERIFY2(cameraOf(p) == camera, qPrintable(QStringLiteral("pixel (%1, %2) is from camera %3, (0, 0) from camera %4")
                                                          .arg(x).arg(y).arg(cameraOf(p)).arg(camera)));
            QVERIFY2(level(qGreen(p)) + 16 * level(qBlue(p)) == firstRows[size_t(y)],
                     qPrintable(QStringLiteral("row %1 holds more than one band").arg(y)));
        }
    }
    const int bands = *std::max_element(firstRows.begin(), firstRows.end()) + 1;
    qInfo("%d bands a frame at least", bands);
    QVERIFY2(bands > 1, "one band a frame: the test needs a frame of several");
    bool whole = true;
    for (int y = 0; y < kHeight; ++y)
        whole = whole && firstRows[size_t(y)] == y % bands;
    if (whole)
        return;
    // Not whole: the bands traced so far of one round of `stride` bands, for a stride that
    // gives every row the band of the traced row standing in for it.
    std::vector<bool> traced(size_t(kHeight + 1));
    for (const int first : firstRows)
        traced[size_t(first)] = true;
    bool partial = false;
    for (int stride = bands; stride <= kHeight && !partial; ++stride) {
        int from = -1;
        for (int y = 0; y < kHeight && from < 0; ++y)
            if (traced[size_t(y % stride)])
                from = y;
        partial = from >= 0;
        for (int y = 0; y < kHeight && partial; ++y) {
            if (traced[size_t(y % stride)])
                from = std::max(from, y);
            partial = firstRows[size_t(y)] == from % stride;
        }
    }
    QVERIFY2(partial, qPrintable(QStringLiteral("rows show bands of %1 or more a frame that no round traced so: row 1 "
                                                "shows the band from row %2, row %3 from row %4")
                                     .arg(bands)
                                     .arg(firstRows[1])
                                     .arg(kHeight - 1)
                                     .arg(firstRows[size_t(kHeight - 1)])));
    qInfo("the picture shows the first round's bands traced so far: no whole frame was in");
}

namespace {

// A face detection cascade of `stages` stages of `perStage` classifiers, each adding 1 to its
// stage's sum whatever the window: every window passes every stage. With `gate`, a first
// stage lets only windows brighter than 1000 / 576 on average through.
QJsonObject faceCascade(int stages, int perStage, bool gate = false)
{
    const QJsonObject classifier{{"threshold", 0.0}, {"below", 1.0}, {"above", 1.0},
                                 {"rects", QJsonArray{QJsonArray{0, 0, 12, 24, -1}, QJsonArray{12, 0, 12, 24, 1}}}};
    QJsonArray classifiers;
    for (int i = 0; i < perStage; ++i)
        classifiers.append(classifier);
    QJsonArray list;
    if (gate)
        list.append(QJsonObject{{"threshold", 0.5},
                                {"classifiers", QJsonArray{QJsonObject{{"threshold", 1000.0}, {"below", 0.0},
                                                                       {"above", 1.0},
                                                                       {"rects", QJsonArray{QJsonArray{0, 0, 24, 24, 1}}}}}}});
    for (int i = 0; i < stages; ++i)
        list.append(QJsonObject{{"threshold", 0.5}, {"classifiers", classifiers}});
    return QJsonObject{{"window", 24}, {"stages", list}};
}

// Grey frames.cvf: 1280 x 720 frames of the given flat values.
QByteArray flatFrames(std::initializer_list<int> values)
{
    QByteArray out("CVF1");
    for (quint32 v : {1280u, 720u, 1u, quint32(values.size())})
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    for (int v : values)
        out.append(QByteArray(1280 * 720, char(v)));
    return out;
}

// A copy of the face detection data below `dir` with `cascade` in place of its cascade, and
// `frames` in place of its frames unless empty.
QString faceDetectDataWith(const QString& data, const QString& dir, const QJsonObject& cascade,
                           const QByteArray& frames = QByteArray())
{
    const QString folder = dir + QStringLiteral("/facedetect/");
    if (!QDir().mkpath(folder))
        return QString();
    QFile framesFile(folder + QStringLiteral("frames.cvf"));
    if (frames.isEmpty() ? !QFile::copy(data + QStringLiteral("/facedetect/frames.cvf"), framesFile.fileName())
                         : !framesFile.open(QIODevice::WriteOnly) || framesFile.write(frames) != frames.size())
        return QString();
    QFile file(folder + QStringLiteral("cascade.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(cascade).toJson()) <= 0)
        return QString();
    return dir;
}

} // namespace

void WorkloadsTest::faceDetectRefusesOversizeCascades_data()
{
    QTest::addColumn<int>("stages");
    QTest::addColumn<int>("perStage");
    QTest::addColumn<QString>("error");
    QTest::newRow("stages") << 65 << 1 << QStringLiteral("a cascade needs 1 to 64 stages");
    QTest::newRow("classifiers of a stage") << 2 << 513 << QStringLiteral("a stage needs 1 to 512 classifiers");
    QTest::newRow("classifiers") << 9 << 512 << QStringLiteral("a cascade may hold at most 4096 classifiers");
}

void WorkloadsTest::faceDetectRefusesOversizeCascades()
{
    QFETCH(int, stages);
    QFETCH(int, perStage);
    QFETCH(QString, error);
    const QString copy = faceDetectDataWith(data, tmp.filePath(QStringLiteral("cascade-") + QTest::currentDataTag()),
                                            faceCascade(stages, perStage));
    QVERIFY(!copy.isEmpty());
    const wlhost::RunOutcome run = runUndisturbed(descriptor("cl_facedetect", 1.0, 0, copy), {});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.ended, QStringLiteral("failed"));
    QCOMPARE(run.result.results.size(), size_t(1));
    QCOMPARE(QString::fromStdString(run.result.results[0].error_string),
             QStringLiteral("Malformed data file cascade.json: ") + error);
}

void WorkloadsTest::faceDetectCancelDuringTheCheckEndsSoon()
{
    // Bright frames whose every window passes a cascade of 4001 classifiers: the measured
    // ones, either of which may be checked, take the CPU reference seconds.
    const QString copy = faceDetectDataWith(data, tmp.filePath(QStringLiteral("cascade-heavy")),
                                            faceCascade(16, 250, true), flatFrames({200, 200}));
    QVERIFY(!copy.isEmpty());
    const tfw::Descriptor d = descriptor("cl_facedetect", 0.001, 0, copy);

    // A whole run: its check is the last of its run's time.
    const wlhost::RunOutcome whole = runUndisturbed(d, {});
    QCOMPARE(whole.ended, QStringLiteral("finished"));
    QVERIFY2(whole.result.results.size() == 1 && whole.result.results[0].status == tfw::OK, whole.resultJson.c_str());
    const tfw::ResultItem& item = whole.result.results[0];
    double checkMs = -1;
    for (const std::string& extra : item.gfx_result.extra_data)
        if (extra.rfind("check_ms=", 0) == 0)
            checkMs = std::stod(extra.substr(9));
    const double checkStartMs = item.elapsed_time - checkMs;
    // Long enough that a cancel a third of the way into it is well inside it, however long a
    // busy machine made the measured steps before it.
    QVERIFY2(checkMs >= 2500, whole.resultJson.c_str());

    // The same run cancelled a third of the way into its check.
    wlhost::RunOptions options;
    options.cancelAfterMs = int(checkStartMs + checkMs / 3);
    const wlhost::RunOutcome run = runUndisturbed(d, options);
    QCOMPARE(run.ended, QStringLiteral("cancelled"));
    QCOMPARE(run.result.results.size(), size_t(1));
    QCOMPARE(run.result.results[0].status, tfw::CANCELLED);
    qInfo("check of %.0f ms cancelled after %d ms, answered in %lld ms", checkMs, options.cancelAfterMs,
          run.cancelToEndMs);
    // Left to run, the check would take two thirds of its time more.
    QVERIFY2(run.cancelToEndMs >= 0 && run.cancelToEndMs < checkMs / 4, qPrintable(QString::number(run.cancelToEndMs)));
}

// Face detection and optical flow.
void WorkloadsTest::picturesShowTheClipAsItIs_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("clip");
    QTest::newRow("face detection") << QByteArray("cl_facedetect") << QStringLiteral("facedetect/frames.cvf");
    QTest::newRow("optical flow") << QByteArray("cl_opticalflow_tvl1") << QStringLiteral("opticalflow/frames.cvf");
}

void WorkloadsTest::picturesShowTheClipAsItIs()
{
    // The measured run moves each pass or step of the clip its own way, which the picture
    // does not show: it is a frame of the clip as the clip holds it, under the boxes of its
    // faces or the colours of its flow, with no seam where a moved frame's edges meet.
    QFETCH(QByteArray, id);
    QFETCH(QString, clip);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("needs an X server to show the surface");
    QSize size;
    const std::vector<QByteArray> frames = greyFrames(data + QLatin1Char('/') + clip, &size);
    QVERIFY(!frames.empty());
    tfw::Descriptor d = descriptor(id.constData(), 1.0);
    d.env.width = size.width();
    d.env.height = size.height();
    wlhost::RunOptions options;
    options.size = size;
    const wlhost::RunOutcome run = runUndisturbed(d, options);
    QVERIFY2(finishedOk(run).isEmpty(), qPrintable(finishedOk(run)));
    QCOMPARE(run.shot.size(), size);
    if (!qEnvironmentVariableIsEmpty("WL_SHOTS"))
        run.shot.save(QDir(qEnvironmentVariable("WL_SHOTS")).filePath(QString::fromLatin1(id) + "-clip.png"));
    // The boxes' green left out.
    const auto grey = [](QRgb p) { return qGreen(p) - std::min(qRed(p), qBlue(p)) < 40; };
    double best = -1;
    for (const QByteArray& frame : frames)
        best = std::max(best, correlation(run.shot, frame, size, grey));
    qInfo("the picture follows a frame of the clip with a correlation of %.3f", best);
    QVERIFY2(best > 0.9, qPrintable(QString::number(best)));
}

// Face detection, optical flow and the fluid.
void WorkloadsTest::keptResultsGainNothing_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("fixture"); // its factory
    QTest::addColumn<bool>("before");        // whether a run before keeps what it computed first
    QTest::newRow("face detection") << QByteArray("cl_facedetect") << QByteArray("cl_facedetect_kept_broken") << true;
    QTest::newRow("optical flow") << QByteArray("cl_opticalflow_tvl1") << QByteArray("cl_opticalflow_tvl1_kept_broken")
                                  << true;
    QTest::newRow("fluid") << QByteArray("cl_fluid_64k") << QByteArray("cl_fluid_64k_kept_broken") << true;
    // Frames worked out ahead in the warm-up of the same run.
    QTest::newRow("face detection ahead in the warm-up")
        << QByteArray("cl_facedetect") << QByteArray("cl_facedetect_ahead_broken") << false;
    QTest::newRow("optical flow ahead in the warm-up")
        << QByteArray("cl_opticalflow_tvl1") << QByteArray("cl_opticalflow_tvl1_ahead_broken") << false;
}

void WorkloadsTest::keptResultsGainNothing()
{
    // A driver that keeps on disk what it computed and gives it back to a later run for a step
    // given the same input, or that works ahead in the warm-up (partialwork.cmake): the
    // measured run's inputs are drawn as it starts, so that a run of a second or of five asks
    // for none of them, or fails where the driver gives them back all the same.
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, fixture);
    QFETCH(bool, before);
    const QString kept = tmp.filePath(QStringLiteral("kept-") + QString::fromLatin1(fixture));
    QVERIFY(QDir().mkpath(kept));
    qputenv("WL_KEPT", QFile::encodeName(kept));
    // A first run of five seconds keeps more steps than the warm-up of a later one takes.
    tfw::Descriptor d = descriptor(id.constData(), 5.0);
    d.factory_method = fixture.toStdString();
    if (before) {
        const wlhost::RunOutcome first = runUndisturbed(d, {});
        QVERIFY2(finishedOk(first).isEmpty(), qPrintable(finishedOk(first)));
        QVERIFY(!QDir(kept).isEmpty());
    }
    QFile answered(kept + QStringLiteral("/answered"));
    for (double seconds : {1.0, 5.0}) {
        answered.remove();
        wlhost::setRawConfig(d, "seconds", seconds);
        const wlhost::RunOutcome run = runUndisturbed(d, {});
        QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
        QCOMPARE(run.result.results.size(), size_t(1));
        const tfw::ResultItem& item = run.result.results[0];
        const QString error = QString::fromStdString(item.error_string);
        qInfo("%s", item.status == tfw::FAILED ? qPrintable(error)
                    : answered.exists()            ? "scored with measured steps answered from the keeps"
                                                   : "scored, no measured step answered from the keeps");
        if (item.status == tfw::FAILED)
            QVERIFY2(error.startsWith("Result check failed"), qPrintable(error));
        else
            QVERIFY2(!answered.exists(), run.resultJson.c_str());
    }
    qunsetenv("WL_KEPT");
}

void WorkloadsTest::copiedStepsFailEveryRun_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("fixture"); // its factory
    QTest::addColumn<QString>("variant");    // of the data, dataVariant()
    // The small clip, whose runs of a second go round the clip's and the band's loops.
    QTest::newRow("video a batch as far into the loops as one before")
        << QByteArray("cl_video_proc") << QByteArray("cl_video_proc_seen_broken") << QStringLiteral("small");
}

void WorkloadsTest::copiedStepsFailEveryRun()
{
    // A driver that gives a measured step a copy of a step it computed before, in the warm-up
    // or earlier in the run, for an input it takes to be the same (partialwork.cmake): every
    // run of a second and of five that it answers from its copies fails.
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, fixture);
    QFETCH(QString, variant);
    const QString kept = tmp.filePath(QStringLiteral("copied-") + QString::fromLatin1(fixture));
    QVERIFY(QDir().mkpath(kept));
    qputenv("WL_KEPT", QFile::encodeName(kept));
    const QString from = dataVariant(id, variant);
    QVERIFY(!from.isEmpty());
    tfw::Descriptor d = descriptor(id.constData(), 1.0, 0, from);
    d.factory_method = fixture.toStdString();
    QFile answered(kept + QStringLiteral("/answered"));
    for (double seconds : {1.0, 1.0, 5.0}) {
        answered.remove();
        wlhost::setRawConfig(d, "seconds", seconds);
        const wlhost::RunOutcome run = runUndisturbed(d, {});
        QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
        QCOMPARE(run.result.results.size(), size_t(1));
        const tfw::ResultItem& item = run.result.results[0];
        // The driver did copy: the run is one that would gain from it.
        QVERIFY2(answered.exists(), run.resultJson.c_str());
        QVERIFY2(item.status == tfw::FAILED, run.resultJson.c_str());
        QVERIFY2(QString::fromStdString(item.error_string).startsWith("Result check failed"),
                 item.error_string.c_str());
        qInfo("%s", item.error_string.c_str());
    }
    qunsetenv("WL_KEPT");
}

void WorkloadsTest::lazyDriverFailsEveryRun_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("fixture"); // its factory
    QTest::newRow("video rows composed as they are read") << QByteArray("cl_video_proc")
                                                         << QByteArray("cl_video_proc_lazy_broken");
}

void WorkloadsTest::lazyDriverFailsEveryRun()
{
    // A driver that computes only the outputs a check reads, as their reads are queued after
    // the step (partialwork.cmake): every run of a second and of five fails.
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, fixture);
    tfw::Descriptor d = descriptor(id.constData(), 1.0);
    d.factory_method = fixture.toStdString();
    for (double seconds : {1.0, 1.0, 5.0}) {
        wlhost::setRawConfig(d, "seconds", seconds);
        const wlhost::RunOutcome run = runUndisturbed(d, {});
        QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
        QCOMPARE(run.result.results.size(), size_t(1));
        const tfw::ResultItem& item = run.result.results[0];
        QVERIFY2(item.status == tfw::FAILED, run.resultJson.c_str());
        QVERIFY2(QString::fromStdString(item.error_string).startsWith("Result check failed"),
                 item.error_string.c_str());
        qInfo("%s", item.error_string.c_str());
    }
}

QTEST_MAIN(WorkloadsTest)
#include "tst_workloads.moc"
