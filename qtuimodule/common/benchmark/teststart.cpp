// The start of one test from its descriptor: the OpenGL surface, the plug-in's test object,
// the descriptor completed with what only the client knows, and the runner thread.

#include "benchmarkpage.h"

#include "ui_benchmarkpage.h"

#include "logger.h"
#include "resourcehandler.h"

#include "tfw/glwidget.h"
#include "tfw/runner.h"
#include "tfw/testcalls.h"
#include "tfw/testfactory.h"
#include "tfw/threadstart.h"

#include <ng/deserialize.h>
#include <ng/json.h>
#include <ng/serialize.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGLContext>
#include <QGLFormat>
#include <QLayout>
#include <QThread>

#include <exception>

namespace QtUI {

namespace {

// Owns a test object until the page takes it over.
class HeldTest
{
public:
    explicit HeldTest(tfw::TestBase* test) : test(test) {}
    HeldTest(const HeldTest&) = delete;
    HeldTest& operator=(const HeldTest&) = delete;
    ~HeldTest() { reset(); }
    tfw::TestBase* get() const { return test; }
    void reset()
    {
        std::string error;
        if (test && !tfw::deleteTest(test, &error))
            Logger::log("[BenchmarkPage]: Test destructor failed: " + error, true);
        test = nullptr;
    }
    tfw::TestBase* release()
    {
        tfw::TestBase* taken = test;
        test = nullptr;
        return taken;
    }

private:
    tfw::TestBase* test;
};

bool isJsonObject(const std::string& text)
{
    ng::JsonValue value;
    ng::JsonError error;
    ng::deserialize(value, text.c_str(), &error);
    return !error.failed && value.isObject();
}

} // namespace

tfw::TestResult BenchmarkPage::makeFailedResult(const std::string& testId, const std::string& message) const
{
    tfw::ResultItem item;
    item.test_id = testId;
    item.status = tfw::FAILED;
    item.error_string = message;
    if (deviceIndex >= 0)
        item.compute_result.configId = deviceIndex;
    tfw::TestResult result;
    result.results.push_back(item);
    return result;
}

void BenchmarkPage::startTest(const tfw::Descriptor& descriptor)
{
    // Nothing that goes wrong in a start may leave this slot: the test fails instead.
    try {
        startTestChecked(descriptor);
        return;
    } catch (const std::exception& e) {
        log("[BenchmarkPage]: Test start failed: " + std::string(e.what()));
    } catch (...) {
        log("[BenchmarkPage]: Test start failed: unknown exception");
    }
    if (runner)
        return; // the thread runs: its signals take the test on from here
    if (currentTest) {
        std::string error;
        if (!tfw::deleteTest(currentTest, &error))
            log("[BenchmarkPage]: Test destructor failed: " + error);
        currentTest = nullptr;
    }
    if (!finished)
        failTestStart(descriptor, kTestException);
    else
        removeSurface();
}

void BenchmarkPage::failTestStart(const tfw::Descriptor& descriptor, const std::string& message)
{
    removeSurface();
    sendResultsForValidation(makeFailedResult(descriptor.test_id.empty() ? headId() : descriptor.test_id, message));
    onTestStarted();
    continueRun();
}

namespace {

// The real path that the system reaches from the real folder `root` along `relative`: each
// link is followed where it stands, before a ".." after it is applied. A part that is not there
// is taken as written. Empty when a link leads nowhere (dangling, or a loop).
QString systemResolved(const QString& root, const QString& relative)
{
    QString current = root;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            current = QFileInfo(current).path();
            continue;
        }
        if (!current.endsWith(QLatin1Char('/')))
            current += QLatin1Char('/');
        current += part;
        const QFileInfo info(current);
        if (info.isSymLink()) {
            current = info.canonicalFilePath();
            if (current.isEmpty())
                return QString();
        }
    }
    return current;
}

} // namespace

bool BenchmarkPage::checkDescriptor(const tfw::Descriptor& descriptor, std::string& readPath)
{
    if (!descriptorError.empty()) {
        log("[BenchmarkPage]: The descriptor cannot be read: " + descriptorError);
        failTestStart(descriptor, kInvalidConfiguration);
        return false;
    }
    if (descriptor.test_id.empty()) {
        log("[BenchmarkPage]: The descriptor names no test.");
        failTestStart(descriptor, kInvalidConfiguration);
        return false;
    }
    if (!descriptor.raw_config.empty() && !isJsonObject(descriptor.raw_config)) {
        log("[BenchmarkPage]: The descriptor's raw_config is not a JSON object.");
        failTestStart(descriptor, kInvalidConfiguration);
        return false;
    }
    // The prefix comes from the service: the test reads below the data folder, nowhere else.
    const std::string& id = descriptor.test_id;
    const std::string prefix = descriptor.data_prefix.empty() ? id.substr(0, id.find('_')) : descriptor.data_prefix;
    // It is checked where the system takes it, and the test is handed that place, without the
    // links and parents that led there.
    const QString dataDir = QDir::cleanPath(resourceHandler->dataPath());
    const QString prefixText = QString::fromStdString(prefix);
    QString realRoot = QFileInfo(dataDir).canonicalFilePath();
    if (realRoot.isEmpty())
        realRoot = dataDir; // nothing below it is there, so no link either
    QString resolved;
    if (!prefixText.isEmpty() && !QDir::isAbsolutePath(prefixText) && prefix.find('\0') == std::string::npos)
        resolved = systemResolved(realRoot, prefixText);
    const QString inside = realRoot + QLatin1Char('/');
    if (!resolved.startsWith(inside)) {
        log("[BenchmarkPage]: The data prefix leads outside the data folder: " + prefix);
        failTestStart(descriptor, kInvalidConfiguration);
        return false;
    }
    readPath = (dataDir + QLatin1Char('/') + resolved.mid(inside.size()) + QLatin1Char('/')).toStdString();
    return true;
}

bool BenchmarkPage::startTestChecked(const tfw::Descriptor& descriptor)
{
    const std::string& id = descriptor.test_id;
    log("Test '" + id + "' started.");
    resourceHandler->markTest(headId(), "loading");

    std::string readPath;
    if (!checkDescriptor(descriptor, readPath))
        return false;

    int major = 0;
    int minor = 0;
    for (const tfw::Version& version : descriptor.env.graphics.versions) {
        if (version.type == tfw::GL) {
            major = version.major;
            minor = qMax(version.minor, 0);
        }
    }
    if (major <= 0) {
        log("[BenchmarkPage]: No versions.");
        failTestStart(descriptor, kInvalidConfiguration);
        return false;
    }

    QGLFormat format;
    format.setVersion(major, minor);
    const tfw::GraphicsConfig& config = descriptor.env.graphics.config;
    // A negative size means the platform's default.
    if (config.red_size >= 0)
        format.setRedBufferSize(config.red_size);
    if (config.green_size >= 0)
        format.setGreenBufferSize(config.green_size);
    if (config.blue_size >= 0)
        format.setBlueBufferSize(config.blue_size);
    if (config.depth_size >= 0)
        format.setDepthBufferSize(config.depth_size);
    if (config.alpha_size >= 0)
        format.setAlphaBufferSize(config.alpha_size);
    if (config.samples >= 0)
        format.setSamples(config.samples);
    format.setProfile(major == 4 ? QGLFormat::CoreProfile : QGLFormat::CompatibilityProfile);

    // The surface fills the content area, at the size the area has before the surface exists.
    // The surface's own size is no measure of it: the surface is a native window, whose size
    // follows what the window system reports, and a report of the size it was made with may
    // come in after it was resized; it then has that first size until the next report.
    const QSize surfaceSize = ui->contentWidget->size();
    glWidget = new GLWidget(format, ui->contentWidget);
    const QGLFormat actual = glWidget->format();
    if (!glWidget->isValid() || actual.majorVersion() < major
        || (actual.majorVersion() == major && actual.minorVersion() < minor)) {
        const std::string message = "Requirements not met. OpenGL " + QString::number(major).toStdString() + "."
                                    + QString::number(minor).toStdString() + " needed.";
        log("[BenchmarkPage]: " + message);
        failTestStart(descriptor, message);
        return false;
    }

    const int generation = runGeneration;
    glWidget->resize(surfaceSize);
    if (QLayout* layout = ui->contentWidget->layout()) {
        layout->addWidget(glWidget);
        // Laid out and shown before the test is given the surface.
        this->layout()->activate();
        layout->activate();
        QCoreApplication::processEvents();
    }
    if (finished || generation != runGeneration) {
        removeSurface();
        return false;
    }
    glWidget->makeCurrent();

    const TestFactory factory(descriptor.factory_method.c_str());
    if (!factory.isValid()) {
        log("[BenchmarkPage]: Failed to create factory for test: " + id);
        log("Failed to create factory for test: " + id);
        failTestStart(descriptor, kCannotCreateTest);
        return false;
    }
    HeldTest test(factory.create());
    if (!test.get()) {
        log("[BenchmarkPage]: Failed to create test: " + id);
        failTestStart(descriptor, kCannotCreateTest);
        return false;
    }

    const std::string json = completeDescriptor(descriptor, readPath, surfaceSize).toJsonString(0);
    log(json);
    std::string error;
    if (!tfw::callConfigure(test.get(), json, &error)) {
        log("[BenchmarkPage]: Failed to configure test: " + id + ": " + error);
        test.reset();
        failTestStart(descriptor, kTestException);
        return false;
    }

    runner = new Runner(glWidget, test.get());
    currentTest = test.release();
    lastProgress = -1.0f;
    progressErrorLogged = false;
    connect(runner, &Runner::finished, this, &BenchmarkPage::onTestFinished, Qt::QueuedConnection);
    connect(runner, &Runner::cancelled, this, &BenchmarkPage::onTestCancelled, Qt::QueuedConnection);
    connect(runner, &Runner::failed, this, &BenchmarkPage::onTestFailed, Qt::QueuedConnection);
    connect(runner, &Runner::initialized, this, &BenchmarkPage::onTestInitialized, Qt::QueuedConnection);

    emit enableStartButton(false);

    glWidget->doneCurrent();
    if (QGLContext* context = glWidget->context())
        context->moveToThread(runner);
    if (!tfw::startThread(*runner)) {
        // No thread, so no signal of the runner ever comes: the test fails here and the run
        // goes on. The surface takes the runner and its context with it.
        log("[BenchmarkPage]: The thread of test '" + id + "' cannot be started.");
        Runner* unstarted = runner;
        runner = nullptr;
        std::string error;
        if (!tfw::deleteTest(currentTest, &error))
            log("[BenchmarkPage]: Test destructor failed: " + error);
        currentTest = nullptr;
        unstarted->disconnect(this);
        failTestStart(descriptor, kThreadNotStarted);
        return false;
    }
    progressTimer.start();
    runner->setPriority(QThread::TimeCriticalPriority);
    QThread::currentThread()->setPriority(QThread::LowestPriority);
    return true;
}

tfw::Descriptor BenchmarkPage::completeDescriptor(const tfw::Descriptor& descriptor, const std::string& readPath,
                                                  const QSize& surfaceSize) const
{
    tfw::Descriptor completed = descriptor;
    if (customWidth != 0 && customHeight != 0) {
        ng::JsonValue config;
        ng::JsonError error;
        ng::deserialize(config, completed.raw_config.c_str(), &error);
        if (error.failed || !config.isObject()) {
            log("[BenchmarkPage]: Failed to parse json string: "
                + (error.failed ? error.message : std::string("not a JSON object")));
        } else {
            config["offscreen_width"] = customWidth;
            config["offscreen_height"] = customHeight;
            config["virtual_resolution"] = true;
            std::string text;
            ng::serialize(config, text, 0);
            completed.raw_config = text;
        }
    }
    const qreal ratio = devicePixelRatioF();
    completed.env.width = qRound(surfaceSize.width() * ratio);
    completed.env.height = qRound(surfaceSize.height() * ratio);
    completed.env.read_path = readPath;
    completed.env.write_path = resourceHandler->outputPath().toStdString();
    if (deviceIndex != -1)
        completed.env.compute.config_index = deviceIndex;
    log("ReadPath: " + ResourceHandler::hideHomePathStd(completed.env.read_path));
    log("WritePath: " + ResourceHandler::hideHomePathStd(completed.env.write_path));
    return completed;
}

} // namespace QtUI
