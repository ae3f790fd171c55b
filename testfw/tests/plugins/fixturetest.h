/*
 * Plays a test whose outcome is fixed at construction: one value picks whether it finishes, loops
 * or fails in init, and a bit mask picks the calls that throw. setGraphicsContext must come before
 * run, since run draws only into the context stored there. init and run leave their thread,
 * context, frame count and pixel in public atomics. cancel sets a flag that a looping run polls
 * after each frame.
 */
#pragma once

// The test object of the fixture plug-ins. The host tests include it too, so they can read
// what a fixture saw on the runner thread.

#include "graphicscontext.h"
#include "tfw/testbase.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <string>

class FixtureTest : public tfw::TestBase
{
public:
    enum Behaviour { Finish, FailInit, Loop, Throw };
    // Where a Throw fixture throws.
    enum ThrowAt { None = 0, AtInit = 1, AtRun = 2, AtConfigure = 4, AtResult = 8, AtProgress = 16,
                   AtCancel = 32, AtDestructor = 64, AtError = 128, AtSetContext = 256 };

    FixtureTest(Behaviour behaviour, int throwAt, std::atomic<int>* destroyed, std::string tag)
        : behaviour(behaviour), throwAt(throwAt), destroyed(destroyed), tag(std::move(tag))
    {
    }

    // Destructors are noexcept unless declared otherwise; without noexcept(false) the throw below
    // would end the process in std::terminate.
    ~FixtureTest() noexcept(false) override
    {
        if (destroyed)
            ++*destroyed;
        if (throwAt & AtDestructor)
            throw std::runtime_error("destructor threw");
    }

    bool configure(const std::string& json) override
    {
        check(AtConfigure, "configure threw");
        descriptor = json;
        return true;
    }

    bool init() override
    {
        // Stored before the check, so the thread is known even when init throws.
        initThread = QThread::currentThread();
        check(AtInit, "init threw");
        if (behaviour == FailInit) {
            reason = "device missing";
            return false;
        }
        return true;
    }

    void setGraphicsContext(GraphicsContext* c) override
    {
        context = c;
        check(AtSetContext, "setGraphicsContext threw");
    }

    void run() override
    {
        runThread = QThread::currentThread();
        progressValue = 0.0f;
        // Without a usable context run ends with progress at 0 and no frame, and AtRun does not
        // throw either.
        if (!context || !context->isValid() || !context->makeCurrent())
            return;
        drawContext = QOpenGLContext::currentContext();
        check(AtRun, "run threw");
        // The flag is tested after drawing, so even a loop cancelled before run draws one frame;
        // Finish draws exactly one.
        do {
            draw();
            ++frames;
            if (QOpenGLContext::currentContext() != drawContext || QThread::currentThread() != runThread)
                stayedCurrent = false;
            if (behaviour == Loop)
                QThread::msleep(1);
        } while (behaviour == Loop && !stopRequested);
        context->swapBuffers();
        progressValue = 1.0f;
    }

    std::string result() override
    {
        check(AtResult, "result threw");
        return "{\"results\": [{\"version\": 1, \"test_id\": \"" + tag
               + "\", \"result_id\": 0, \"status\": \"OK\", \"error_string\": \"\", \"score\": "
               + std::to_string(frames.load()) + "}]}";
    }

    const std::string& error() const override
    {
        if (throwAt & AtError)
            throw std::runtime_error("error threw");
        return reason;
    }

    float progress() override
    {
        check(AtProgress, "progress threw");
        return progressValue;
    }

    void cancel() override
    {
        check(AtCancel, "cancel threw");
        stopRequested = true;
    }

    // What the host tests read.
    const Behaviour behaviour;
    const int throwAt;
    std::atomic<int>* const destroyed;
    const std::string tag;
    std::string descriptor;
    std::string reason;
    GraphicsContext* context = nullptr;
    // Atomic because init and run write these while another thread may be reading them.
    std::atomic<QThread*> initThread{nullptr};
    std::atomic<QThread*> runThread{nullptr};
    std::atomic<QOpenGLContext*> drawContext{nullptr};
    std::atomic<unsigned> pixel{0}; // 0xRRGGBBAA read back after the clear
    std::atomic<int> frames{0};
    std::atomic<bool> stayedCurrent{true};
    std::atomic<bool> stopRequested{false};
    // -1 before run, 0 from its start, 1 after the swap.
    std::atomic<float> progressValue{-1.0f};

private:
    // Looks only at the bit mask, so a throw can be combined with any behaviour.
    void check(int where, const char* text) const
    {
        if (throwAt & where)
            throw std::runtime_error(text);
    }

    void draw()
    {
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        gl->glViewport(0, 0, 4, 4);
        gl->glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        unsigned char rgba[4] = {0, 0, 0, 0};
        gl->glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // The casts keep 255 << 24 out of signed int. Red 255, green 0, blue 255 and alpha 255
        // give 0xFF00FFFF.
        pixel = (unsigned(rgba[0]) << 24) | (unsigned(rgba[1]) << 16) | (unsigned(rgba[2]) << 8) | rgba[3];
    }
};
