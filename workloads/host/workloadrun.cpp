/*
 * Prepares a test description and runs the test in a GL widget, recording what happened in a
 * RunOutcome. The descriptor is loaded from JSON, completed with paths and surface size, and
 * optionally given extra raw settings before runTest passes it to configure. The test is created
 * and configured on the calling thread with the context current; then the context moves to the
 * runner's thread, while the calling thread polls progress, takes a picture and may cancel. The
 * result is read only after that thread has ended.
 */
#include "workloadrun.h"

#include "tfw/glwidget.h"
#include "tfw/runner.h"
#include "tfw/threadstart.h"
#include "tfw/testcalls.h"
#include "tfw/testfactory.h"

#include <ng/deserialize.h>
#include <ng/json.h>
#include <ng/serialize.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGLContext>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace wlhost {

bool loadDescriptor(const QString& file, tfw::Descriptor& out, QString* why)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file + QStringLiteral(": cannot be read");
        return false;
    }
    std::string error;
    if (!tfw::fromJsonString(f.readAll().toStdString(), out, &error)) {
        if (why)
            *why = file + QStringLiteral(": ") + QString::fromStdString(error);
        return false;
    }
    return true;
}

tfw::Descriptor completeDescriptor(tfw::Descriptor d, const QString& dataPath, const QString& outputPath,
                                   int configIndex, QSize surface)
{
    d.env.width = surface.width();
    d.env.height = surface.height();
    std::string prefix = d.data_prefix;
    if (prefix.empty())
        prefix = d.test_id.substr(0, d.test_id.find('_'));
    d.env.read_path = dataPath.toStdString() + "/" + prefix + "/";
    d.env.write_path = outputPath.toStdString();
    // -1 keeps the index the descriptor came with.
    if (configIndex != -1)
        d.env.compute.config_index = configIndex;
    return d;
}

// Parses the existing text and writes it all out again, so settings made earlier are kept. Call it
// before runTest, which serializes the descriptor for configure.
void setRawConfig(tfw::Descriptor& d, const char* key, double value)
{
    ng::JsonValue raw;
    ng::JsonError error;
    if (!d.raw_config.empty())
        ng::deserialize(raw, d.raw_config.c_str(), &error);
    raw[key] = value;
    d.raw_config.clear();
    ng::serialize(raw, d.raw_config, 0);
}

// Samples every second pixel both ways and wants at least 16 different colours, so a surface
// merely cleared to one colour fails. Alpha is forced to opaque so that it cannot make two equal
// colours differ.
bool looksDrawn(const QImage& image)
{
    if (image.isNull())
        return false;
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            ++counts[image.pixel(x, y) | 0xff000000u];
    return counts.size() >= 16;
}

RunOutcome runTest(const tfw::Descriptor& descriptor, const RunOptions& options)
{
    RunOutcome out;
    int major = 0, minor = 0;
    // The last GL entry wins; with none, major stays 0 and the format keeps its default version.
    for (const tfw::Version& v : descriptor.env.graphics.versions) {
        if (v.type == tfw::GL) {
            major = v.major;
            minor = v.minor;
        }
    }
    QGLFormat format;
    if (major > 0)
        format.setVersion(major, minor);
    format.setProfile(major == 4 ? QGLFormat::CoreProfile : QGLFormat::CompatibilityProfile);
    const tfw::GraphicsConfig& c = descriptor.env.graphics.config;
    format.setRedBufferSize(c.red_size);
    format.setGreenBufferSize(c.green_size);
    format.setBlueBufferSize(c.blue_size);
    format.setDepthBufferSize(c.depth_size);
    format.setAlphaBufferSize(c.alpha_size);
    if (c.samples > 0)
        format.setSamples(c.samples);

    auto widget = std::make_unique<GLWidget>(format, nullptr);
    widget->resize(options.size);
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget.get())) {
        out.problem = QStringLiteral("the surface was not shown");
        return out;
    }
    widget->makeCurrent();
    const TestFactory factory(descriptor.factory_method.c_str());
    tfw::TestBase* test = factory.isValid() ? factory.create() : nullptr;
    if (!test) {
        out.problem = QStringLiteral("no test from create_test_") + QString::fromStdString(descriptor.factory_method);
        return out;
    }
    std::string error;
    if (!tfw::callConfigure(test, descriptor.toJsonString(0), &error)) {
        tfw::deleteTest(test, nullptr);
        out.problem = QStringLiteral("configure threw: ") + QString::fromStdString(error);
        return out;
    }

    Runner* runner = new Runner(widget.get(), test);
    bool initialized = false;
    QElapsedTimer sinceInit, sinceProgress, sinceCancel;
    // Queued to the widget, which lives on this thread, so the handlers run inside qWait below and
    // can touch the local variables without a lock.
    QObject::connect(runner, &Runner::initialized, widget.get(), [&](tfw::TestBase*) {
        initialized = true;
        sinceInit.start();
    }, Qt::QueuedConnection);
    const auto end = [&](const char* how) {
        // `how` is copied because the parameter is gone by the time the signal arrives; the rest
        // outlives the wait and is held by reference.
        return [&, how](tfw::TestBase*) {
            out.ended = QString::fromLatin1(how);
            if (sinceCancel.isValid())
                out.cancelToEndMs = sinceCancel.elapsed();
        };
    };
    QObject::connect(runner, &Runner::finished, widget.get(), end("finished"), Qt::QueuedConnection);
    QObject::connect(runner, &Runner::cancelled, widget.get(), end("cancelled"), Qt::QueuedConnection);
    QObject::connect(runner, &Runner::failed, widget.get(), end("failed"), Qt::QueuedConnection);

    // A context can be current on only one thread at a time, so it is released here before the
    // runner takes it.
    widget->doneCurrent();
    widget->context()->moveToThread(runner);
    if (!tfw::startThread(*runner)) {
        // Nothing of the runner would ever end the wait below.
        out.problem = QStringLiteral("the system could not create the test's thread");
        tfw::deleteTest(test, nullptr);
        widget.reset(); // and the runner, its child
        return out;
    }

    QScreen* screen = QGuiApplication::primaryScreen();
    bool measuring = false;
    QElapsedTimer sincePoll;
    sincePoll.start();
    while (out.ended.isEmpty()) {
        // Also delivers the queued signals; without it out.ended would stay empty and the loop
        // would not end.
        QTest::qWait(50);
        // About 50 ms when all goes well; more means this thread was held up, the screen grab
        // below included.
        out.longestPollMs = std::max(out.longestPollMs, sincePoll.restart());
        // Stays -1 if the call fails without setting it, which meets none of the conditions below.
        float p = -1;
        if (tfw::callProgress(test, p, nullptr))
            out.progress << p;
        // The surface while the measured steps draw into it: after the drop from the loaded 1.
        if (p >= 0.0f && p < 1.0f)
            measuring = true;
        // Taken once; a grab that gives a null image is tried again at the next poll.
        if (out.shot.isNull() && measuring && p >= 0.3f && screen && QGuiApplication::platformName() != QLatin1String("offscreen"))
            out.shot = screen->grabWindow(widget->winId()).toImage();
        if (options.cancelAtProgress >= 0 && measuring && p >= options.cancelAtProgress && !sinceProgress.isValid())
            sinceProgress.start();
        // With cancelAtProgress 0.5 and cancelAfterMs 200, the cancel goes out at the first poll
        // at least 200 ms after one that saw 0.5. A negative cancelAtProgress counts from
        // initialization instead, and a negative cancelAfterMs means no cancel.
        const QElapsedTimer& since = options.cancelAtProgress >= 0 ? sinceProgress : sinceInit;
        if (initialized && options.cancelAfterMs >= 0 && since.isValid() && !sinceCancel.isValid()
            && since.elapsed() >= options.cancelAfterMs) {
            // Started before the call, so cancelToEndMs includes the time cancelling itself takes.
            sinceCancel.start();
            tfw::cancelTest(test, nullptr);
        }
    }
    runner->wait();
    if (out.ended == QLatin1String("failed")) {
        // error() belongs to the runner thread's init; read after it has ended.
        out.initError = test->error();
    }
    // Asked for however the run ended; text that does not parse is still kept in resultJson.
    tfw::callResult(test, out.resultJson, nullptr);
    std::string why;
    if (!tfw::fromJsonString(out.resultJson, out.result, &why))
        out.resultError = QString::fromStdString(why);
    // Deleting the runner first takes it off the widget's list of children, so the reset below
    // does not delete it twice. The test goes while the widget still exists.
    delete runner;
    tfw::deleteTest(test, nullptr);
    widget.reset();
    return out;
}

} // namespace wlhost
