#include "workload.h"

#include "graphicscontext.h"
#include "tfw/descriptor.h"
#include "tfw/testresult.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <new>

namespace wl {

struct Workload::Slot
{
    std::unique_ptr<Device> device;
    std::unique_ptr<DeviceWork> work;
    std::string failure;
    double done = 0;       // work of the completed measured steps
    int steps = 0;
    double endMs = 0;      // measured time at the completion of the last step
    Event inflight;
    double pending = 0;    // work of the step in flight
    std::atomic<bool> complete{false};
    std::atomic<cl_int> status{CL_COMPLETE};
    Workload* owner = nullptr;
};

std::string kernelSource(const char* root, const char* file)
{
    QFile f(QString::fromLatin1(root) + QLatin1Char('/') + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        fail(std::string("Kernel resource missing: ") + file);
    return f.readAll().toStdString();
}

Workload::Workload(std::string testId, std::string unit) : m_testId(std::move(testId)), m_unit(std::move(unit))
{
    m_settings.testId = m_testId;
}

Workload::~Workload() noexcept(false)
{
    // Work and buffers go before their devices' contexts.
    for (auto& slot : m_slots) {
        if (slot->device && slot->device->queue)
            clFinish(slot->device->queue);
        slot->work.reset();
    }
}

bool Workload::configure(const std::string& descriptorJson)
{
    tfw::Descriptor d;
    std::string why;
    if (!tfw::fromJsonString(descriptorJson, d, &why)) {
        m_setupFailure = "Malformed descriptor: " + why;
        return false;
    }
    m_settings.readPath = QString::fromStdString(d.env.read_path);
    m_settings.width = d.env.width;
    m_settings.height = d.env.height;
    m_settings.configIndex = d.env.compute.config_index;
    if (!d.raw_config.empty()) {
        QJsonParseError error;
        const QJsonDocument raw = QJsonDocument::fromJson(QByteArray::fromStdString(d.raw_config), &error);
        if (!raw.isObject()) {
            m_setupFailure = "Malformed raw_config: " + error.errorString().toStdString();
            return false;
        }
        m_settings.raw = raw.object();
    }
    const QJsonValue seconds = m_settings.raw.value(QStringLiteral("seconds"));
    if (!seconds.isUndefined()) {
        const double s = seconds.toDouble(-1);
        if (!seconds.isDouble() || !(s > 0 && s <= 3600)) {
            m_setupFailure = "raw_config seconds must be a number above 0 and at most 3600";
            return false;
        }
        m_settings.seconds = s;
    }
    return true;
}

bool Workload::init()
{
    QElapsedTimer timer;
    timer.start();
    if (!m_setupFailure.empty()) {
        m_error = m_setupFailure;
        return false;
    }
    std::string log;
    try {
        std::vector<std::unique_ptr<Device>> devices = openConfiguration(m_settings.configIndex);
        for (auto& device : devices) {
            auto slot = std::make_unique<Slot>();
            slot->owner = this;
            slot->device = std::move(device);
            m_slots.push_back(std::move(slot));
        }
        load(DataFolder(m_settings.readPath));
        const std::string source = programSource();
        for (auto& slot : m_slots) {
            slot->device->build(source, "-cl-std=CL1.2 " + buildOptions(), log);
            slot->work = createWork(*slot->device);
        }
    } catch (const Failure& e) {
        m_setupFailure = e.what();
    } catch (const std::bad_alloc&) {
        m_setupFailure = "OUT_OF_MEMORY";
    } catch (const std::exception& e) {
        m_setupFailure = e.what();
    }
    m_loadMs = int(timer.elapsed());
    if (m_setupFailure.empty()) {
        // Loaded. The check and the warm-up at the start of run() still belong to loading, so
        // progress stays here until the measured steps begin: the host takes the first drop
        // of it for the start of the measured run and takes its loading screen away then.
        m_progress = 1.0f;
        return true;
    }
    m_error = m_setupFailure + (log.empty() ? std::string() : "\n" + log);
    return false;
}

void Workload::setGraphicsContext(GraphicsContext* context)
{
    m_context = context;
}

void CL_CALLBACK Workload::onStepComplete(cl_event, cl_int status, void* user)
{
    Slot* slot = static_cast<Slot*>(user);
    {
        std::lock_guard<std::mutex> lock(slot->owner->m_mutex);
        slot->status = status;
        slot->complete = true;
    }
    slot->owner->m_wake.notify_all();
}

void Workload::enqueue(Slot& slot)
{
    slot.complete = false;
    cl_event event = nullptr;
    slot.pending = slot.work->enqueueStep(&event);
    slot.inflight.reset(event);
    check(clSetEventCallback(event, CL_COMPLETE, &Workload::onStepComplete, &slot), "clSetEventCallback");
    check(clFlush(slot.device->queue), "clFlush");
}

void Workload::run()
{
    QElapsedTimer total;
    total.start();
    if (!m_context || !m_context->isValid() || !m_context->makeCurrent()) {
        for (auto& slot : m_slots)
            slot->failure = "No OpenGL context to draw into";
        m_elapsedMs = int(total.elapsed());
        return;
    }
    m_renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER) ? glGetString(GL_RENDERER) : (const GLubyte*)"");
    m_glVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION) ? glGetString(GL_VERSION) : (const GLubyte*)"");
    if (m_settings.width <= 0 || m_settings.height <= 0) {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        m_settings.width = std::max(viewport[2], 1);
        m_settings.height = std::max(viewport[3], 1);
    }

    // Checked against the CPU reference and warmed up, outside the measured time.
    bool drawn = false;
    for (auto& slot : m_slots) {
        if (m_cancel)
            break;
        try {
            slot->work->verify();
            slot->work->prepare();
            for (int i = 0; i < 2 && !m_cancel; ++i) {
                cl_event event = nullptr;
                slot->work->enqueueStep(&event);
                Event owned(event);
                WL_CHECK(clWaitForEvents(1, &event));
            }
            if (!drawn) {
                slot->work->fetch();
                slot->work->draw(m_canvas, m_settings.width, m_settings.height);
                m_context->swapBuffers();
                drawn = true;
            }
        } catch (const Failure& e) {
            slot->failure = e.what();
        } catch (const std::bad_alloc&) {
            slot->failure = "OUT_OF_MEMORY";
        } catch (const std::exception& e) {
            slot->failure = e.what();
        }
    }
    if (!m_cancel)
        measure();
    m_cancelledRun = m_cancel;
    m_progress = 1.0f;
    m_context->doneCurrent();
    m_elapsedMs = int(total.elapsed());
}

void Workload::measure()
{
    const double limitMs = m_settings.seconds * 1000.0;
    Slot* drawing = nullptr;
    for (auto& slot : m_slots) {
        if (slot->failure.empty() && !drawing)
            drawing = slot.get();
    }
    if (!drawing)
        return;

    m_progress = 0.0f;
    QElapsedTimer measured;
    measured.start();
    const auto failSlot = [](Slot& slot, const std::string& why) {
        slot.failure = why;
        if (cl_event event = slot.inflight.get())
            clWaitForEvents(1, &event);
        slot.inflight.reset();
    };
    for (auto& slot : m_slots) {
        if (!slot->failure.empty())
            continue;
        try {
            enqueue(*slot);
        } catch (const Failure& e) {
            failSlot(*slot, e.what());
        }
    }

    for (;;) {
        bool busy = false;
        for (auto& slot : m_slots)
            busy = busy || slot->inflight.get() != nullptr;
        if (!busy)
            break;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] {
                if (m_cancel)
                    return true;
                for (auto& slot : m_slots)
                    if (slot->inflight && slot->complete)
                        return true;
                return false;
            });
        }
        for (auto& slot : m_slots) {
            if (!slot->inflight || !slot->complete)
                continue;
            const double now = double(measured.nsecsElapsed()) / 1.0e6;
            slot->inflight.reset();
            if (slot->status < 0) {
                slot->failure = describe(slot->status, "a kernel of the step");
                continue;
            }
            slot->done += slot->pending;
            ++slot->steps;
            slot->endMs = now;
            try {
                const bool draws = slot.get() == drawing;
                if (draws)
                    slot->work->fetch();
                if (!m_cancel && now < limitMs)
                    enqueue(*slot);
                if (draws) {
                    slot->work->draw(m_canvas, m_settings.width, m_settings.height);
                    m_context->swapBuffers();
                    ++m_framesDrawn;
                }
            } catch (const Failure& e) {
                failSlot(*slot, e.what());
            } catch (const std::bad_alloc&) {
                failSlot(*slot, "OUT_OF_MEMORY");
            }
        }
        m_progress = float(std::min(1.0, double(measured.elapsed()) / limitMs));
    }
    m_drawSeconds = drawing->endMs / 1000.0;
}

std::string Workload::result()
{
    tfw::TestResult result;
    const auto baseItem = [&](size_t index) {
        tfw::ResultItem item;
        item.test_id = m_testId;
        item.result_id = int(index);
        item.unit = m_unit;
        item.load_time = m_loadMs;
        item.elapsed_time = m_elapsedMs;
        item.compute_result.configId = m_settings.configIndex;
        item.compute_result.iteration_count = 0; // also keeps the configuration in the written result
        if (index < m_slots.size()) {
            const Device& d = *m_slots[index]->device;
            item.compute_result.platformId = d.platformIndex;
            item.compute_result.deviceId = d.deviceIndex;
            item.compute_result.device_vendor = d.vendor;
            item.compute_result.device_name = d.name;
            item.compute_result.device_type = d.type;
            item.compute_result.device_driver = d.driver;
        }
        return item;
    };
    if (m_slots.empty() || !m_setupFailure.empty()) {
        // Not run: one item per device that was found, at least one.
        const size_t count = std::max<size_t>(m_slots.size(), 1);
        for (size_t i = 0; i < count; ++i) {
            tfw::ResultItem item = baseItem(i);
            item.status = tfw::FAILED;
            item.error_string = m_setupFailure.empty() ? "The test did not run" : m_setupFailure;
            result.results.push_back(item);
        }
        return result.toJsonString(0);
    }
    bool drawingSeen = false;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& slot = *m_slots[i];
        tfw::ResultItem item = baseItem(i);
        item.compute_result.iteration_count = slot.steps;
        item.gfx_result.renderer = m_renderer;
        item.gfx_result.graphics_version = m_glVersion;
        item.gfx_result.surface_width = m_settings.width;
        item.gfx_result.surface_height = m_settings.height;
        if (m_cancelledRun || cancelled) {
            item.status = tfw::CANCELLED;
        } else if (!slot.failure.empty()) {
            item.status = tfw::FAILED;
            item.error_string = slot.failure;
        } else if (slot.steps == 0 || slot.endMs <= 0) {
            item.status = tfw::FAILED;
            item.error_string = "No step completed in the measured time";
        } else {
            item.status = tfw::OK;
            item.score = slot.done / (slot.endMs / 1000.0);
            item.measured_time = int(slot.endMs + 0.5);
            if (!drawingSeen) {
                drawingSeen = true;
                item.gfx_result.frame_count = m_framesDrawn;
                if (m_drawSeconds > 0)
                    item.gfx_result.fps = m_framesDrawn / m_drawSeconds;
            }
        }
        result.results.push_back(item);
    }
    return result.toJsonString(0);
}

const std::string& Workload::error() const
{
    return m_error;
}

float Workload::progress()
{
    return m_progress;
}

void Workload::cancel()
{
    m_cancel = true;
    m_wake.notify_all();
}

} // namespace wl
