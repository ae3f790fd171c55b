#include "workload.h"

#include "graphicscontext.h"
#include "swapcontrol.h"
#include "tfw/descriptor.h"
#include "tfw/testresult.h"

#include <ng/numbertext.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

namespace wl {

namespace {

// The drawing device reads back and draws at most this often: the picture shows the test
// alive, while a frame of every step would make the score follow the window's size.
constexpr double kDrawIntervalMs = 1000.0 / 30.0;
// And drawing takes at most this share of the measured time: where the display is drawn by
// the same processor that computes (a software renderer) or a large surface makes a swap
// slow, the draws are spaced further apart, so that the score stays the device's.
constexpr double kMaxDrawShare = 0.03;
// The warm-up makes steps as the measured run does until each device's pace is steady: the
// work per millisecond of a stretch of at least kPaceWindowMs (and of at least two steps) no
// more than kSteadyGain above that of the stretch before. A device whose first steps run
// slower (kernels built for the measured sizes, buffers first written, threads and clocks
// coming up) would otherwise score lower in a short run than in a long one. A work whose
// steps evolve a state warms up at least until that state has settled (settlingWork()). It
// lasts at most kMaxWarmUpMs.
constexpr double kPaceWindowMs = 200.0;
constexpr double kSteadyGain = 0.03;
constexpr double kMaxWarmUpMs = 5000.0;
// The progress while the measured steps run stays below 1: 1 tells the host that they are over
// and the checks of their output run.
constexpr double kLastMeasuredProgress = 0.999;
// The measured run lasts until each device has completed at least kMinMeasuredSteps steps,
// however long its configured time: where a device is slow, or its machine busy, a short run
// would otherwise measure a few steps only, and a kernel that leaves out the work of a share of
// the steps could go unseen by every step's spot checks with a chance of that share left to the
// power of the steps (a quarter left out: 0.75^48, 1e-6, here). At most kMaxExtraMs beyond the
// configured time.
constexpr int kMinMeasuredSteps = 48;
constexpr double kMaxExtraMs = 10000.0;
// A measured run that something outside the device held up for a while (the process stopped
// and continued, its machine paused or migrated, a swap storm, a draw that blocked) measures
// that pause, not the device: it is told as disturbed and not scored. A step was held up when
// it took, from the completion of the one before, more than kDisturbedStepRatio times the
// median step beyond that median and beyond the run's shortest draw (a draw holds back the
// next steps as it should, within its share); the time beyond is what held it up, wherever it
// fell: in a draw or between two, at the start, in the middle or at the end. The run is
// disturbed when that time moved its score by more than kDisturbedShare, more than a
// workload's own spread allows. Or a CPU device's threads had work (on a core or waiting for one, as
// beside other busy programs) for less than kDisturbedThreads of the time the device's queue
// was busy, where they are stopped. A busy machine slows the steps alike and keeps the threads
// waiting for a core, which counts as having work: such a run is scored as measured.
constexpr double kDisturbedStepRatio = 10.0;
constexpr double kDisturbedShare = 0.05;
constexpr double kDisturbedThreads = 0.05;
constexpr int kDisturbedMinSteps = 3;

} // namespace

// One step in flight: its events and what it will count once complete.
struct Workload::Step
{
    Slot* slot = nullptr;
    Event done;                   // the last command (the read-back, when it has one)
    std::vector<Device::Recorded> commands; // every command of the step, for the busy time
    double work = 0;
    int set = 0;
    int copy = -1;                // the host copy it reads back into, or -1
    std::atomic<bool> complete{false};
    std::atomic<cl_int> status{CL_COMPLETE};
    double completedMs = 0;       // measured time at its completion
};

struct Workload::Slot
{
    std::unique_ptr<Device> device;
    std::unique_ptr<DeviceWork> work;
    std::string failure;
    double done = 0;       // work of the completed measured steps
    double warmUpWork = 0; // of the completed warm-up steps
    int steps = 0;
    double endMs = 0;      // measured time at the completion of the last step
    Step ring[DeviceWork::kOutputSets];
    int next = 0;          // the ring entry (and output set) of the next step
    uint64_t measured = 0; // measured steps completed, for the choice of the one checked
    double longestStepMs = 0; // the longest time from one completed step to the next
    std::vector<double> stepMs; // each of those times
    // The queue's own profile of the measured commands.
    BusyTime busy;
    // A CPU device's threads over the measured run.
    ThreadsBusy threads;
    std::map<std::string, std::pair<double, int>> kernels; // busy ns and launches by kernel
    Stages stages; // this device's own stages outside the measured steps
    Workload* owner = nullptr;

    bool inflight() const { return oldest() != nullptr; }
    // The step in flight that was queued first. A work may give its output sets lanes of their
    // own, so that steps complete in any order; they are counted and followed in the order
    // they were queued, each next step taking the output set of the one before.
    Step* oldest()
    {
        for (int k = 0; k < DeviceWork::kOutputSets; ++k)
            if (Step& s = ring[(next + k) % DeviceWork::kOutputSets]; s.done)
                return &s;
        return nullptr;
    }
    const Step* oldest() const { return const_cast<Slot*>(this)->oldest(); }
};

namespace {

// Runs `f` and gives why it failed: a Failure's words, "OUT_OF_MEMORY", or another
// exception's text; empty when it did not.
std::string failureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Failure& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "OUT_OF_MEMORY";
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

// Adds the time from its making to its end to one stage of a list that keeps the stages in the
// order first met; a stage that throws counts too.
class StageTimer
{
public:
    StageTimer(std::vector<std::pair<std::string, double>>& stages, const char* name) : m_stages(stages), m_name(name)
    {
        m_timer.start();
    }
    ~StageTimer()
    {
        const double ms = double(m_timer.nsecsElapsed()) / 1e6;
        for (auto& stage : m_stages) {
            if (stage.first == m_name) {
                stage.second += ms;
                return;
            }
        }
        m_stages.emplace_back(m_name, ms);
    }

private:
    std::vector<std::pair<std::string, double>>& m_stages;
    const char* m_name;
    QElapsedTimer m_timer;
};

} // namespace

void DeviceWork::stopPoint() const
{
    if (stopRequested())
        fail("Cancelled");
}

size_t DeviceWork::pick(size_t n) const
{
    return n > 1 ? size_t(std::uniform_int_distribution<uint64_t>(0, n - 1)(*m_random)) : 0;
}

bool replacesChosen(uint64_t& seen, std::mt19937_64& random)
{
    ++seen;
    return std::uniform_int_distribution<uint64_t>(0, seen - 1)(random) == 0;
}

bool DeviceWork::replaces(uint64_t& seen) const
{
    return replacesChosen(seen, *m_random);
}

void DeviceWork::forEach(size_t n, const std::function<void(size_t)>& body) const
{
    constexpr unsigned kMaxThreads = 32;
    const size_t threads = std::min<size_t>({std::max(std::thread::hardware_concurrency(), 1u), kMaxThreads, n});
    const size_t chunk = std::max<size_t>(1, n / (8 * std::max<size_t>(threads, 1)));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    size_t failedAt = n;
    std::exception_ptr error;
    const auto work = [&] {
        for (;;) {
            const size_t from = next.fetch_add(chunk);
            if (from >= n)
                return;
            for (size_t i = from; i < std::min(n, from + chunk); ++i) {
                if (failed || stopRequested())
                    return;
                try {
                    body(i);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (i < failedAt) {
                        failedAt = i;
                        error = std::current_exception();
                    }
                    failed = true;
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the threads made so far do the work
        }
    }
    work();
    for (std::thread& thread : pool)
        thread.join();
    if (error)
        std::rethrow_exception(error);
    stopPoint();
}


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
        if (slot->device && slot->device->queue) {
            try {
                slot->device->finish();
            } catch (const Failure&) {
                // What failed has been reported; the buffers can go all the same.
            }
        }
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
    if (m_settings.raw.value(QStringLiteral("virtual_resolution")).toBool(false)) {
        const int width = m_settings.raw.value(QStringLiteral("offscreen_width")).toInt(0);
        const int height = m_settings.raw.value(QStringLiteral("offscreen_height")).toInt(0);
        // The sides the client's settings take.
        if (width < 16 || height < 16 || width > 8192 || height > 8192) {
            m_setupFailure = "INVALID_SCREEN_RESOLUTION";
            return false;
        }
        m_settings.customWidth = width;
        m_settings.customHeight = height;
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
        std::vector<std::unique_ptr<Device>> devices;
        {
            StageTimer stage(m_stages, "devices");
            devices = openConfiguration(m_settings.configIndex);
        }
        for (auto& device : devices) {
            auto slot = std::make_unique<Slot>();
            slot->owner = this;
            slot->device = std::move(device);
            m_slots.push_back(std::move(slot));
        }
        {
            StageTimer stage(m_stages, "data");
            load(DataFolder(m_settings.readPath));
        }
        const std::string source = programSource();
        for (auto& slot : m_slots) {
            {
                StageTimer stage(slot->stages, "build");
                slot->device->build(source, "-cl-std=CL1.2 " + buildOptions(), log);
            }
            StageTimer stage(slot->stages, "setup");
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
    Step* step = static_cast<Step*>(user);
    Workload* owner = step->slot->owner;
    const double now = owner->nowMs();
    {
        std::lock_guard<std::mutex> lock(owner->m_mutex);
        step->status = status;
        step->completedMs = now;
        step->complete = true;
    }
    owner->m_wake.notify_all();
}

void Workload::drawAndShow(DeviceWork& work, int copy)
{
    if (m_frames.active()) {
        m_frames.bind();
        work.draw(copy, m_canvas, m_settings.customWidth, m_settings.customHeight);
        m_frames.present(m_settings.width, m_settings.height);
    } else {
        work.draw(copy, m_canvas, m_settings.width, m_settings.height);
    }
    m_context->swapBuffers();
}

double Workload::nowMs() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_measureStart).count();
}

void Workload::enqueue(Slot& slot, bool fetch)
{
    const int set = slot.next;
    Step& step = slot.ring[set];
    slot.next = (slot.next + 1) % DeviceWork::kOutputSets;
    step.slot = &slot;
    step.complete = false;
    step.status = CL_COMPLETE;
    step.set = set;
    step.copy = -1;
    cl_event event = nullptr;
    step.work = slot.work->enqueueStep(set, &event);
    step.done.reset(event);
    if (fetch) {
        // A host copy that neither the other step in flight nor the last drawn frame holds.
        bool used[DeviceWork::kHostCopies] = {};
        for (const Step& other : slot.ring)
            if (&other != &step && other.done && other.copy >= 0)
                used[other.copy] = true;
        if (m_shownCopy >= 0)
            used[m_shownCopy] = true;
        for (int c = 0; c < DeviceWork::kHostCopies && step.copy < 0; ++c)
            if (!used[c])
                step.copy = c;
        if (step.copy >= 0) {
            cl_event read = nullptr;
            slot.work->enqueueFetch(set, step.copy, &read);
            step.done.reset(read);
        }
    }
    // With the copies that spot() and keep() queued behind the step before.
    step.commands = slot.device->takeRecorded();
    check(clSetEventCallback(step.done, CL_COMPLETE, &Workload::onStepComplete, &step), "clSetEventCallback");
    slot.device->flush();
}

void Workload::complete(Slot& slot, Step& step)
{
    step.done.reset();
    if (step.status < 0) {
        slot.failure = describe(step.status, "a kernel of the step");
        return;
    }
    slot.done += step.work;
    ++slot.steps;
    // Steps on lanes of their own may complete out of turn: the measured time runs to the
    // last completion, whichever step it was.
    slot.longestStepMs = std::max(slot.longestStepMs, step.completedMs - slot.endMs);
    slot.stepMs.push_back(std::max(0.0, step.completedMs - slot.endMs));
    slot.endMs = std::max(slot.endMs, step.completedMs);
    for (const Device::Recorded& command : step.commands) {
        const cl_event e = command.event;
        cl_ulong start = 0, end = 0;
        if (clGetEventProfilingInfo(e, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr) != CL_SUCCESS
            || clGetEventProfilingInfo(e, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr) != CL_SUCCESS)
            continue;
        slot.busy.add(command.lane, start, end);
        auto& k = slot.kernels[command.kernel.empty() ? std::string("(transfers)") : command.kernel];
        k.first += end > start ? double(end - start) : 0.0;
        ++k.second;
    }
    step.commands.clear();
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
    noSwapWait();
    m_renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER) ? glGetString(GL_RENDERER) : (const GLubyte*)"");
    m_glVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION) ? glGetString(GL_VERSION) : (const GLubyte*)"");
    if (m_settings.width <= 0 || m_settings.height <= 0) {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        m_settings.width = std::max(viewport[2], 1);
        m_settings.height = std::max(viewport[3], 1);
    }
    if (m_settings.customWidth > 0 && !m_frames.create(m_settings.customWidth, m_settings.customHeight)) {
        for (auto& slot : m_slots)
            slot->failure = "INVALID_SCREEN_RESOLUTION";
    }

    // Checked against the CPU reference and warmed up, outside the measured time.
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy(),
                       unsigned(std::chrono::steady_clock::now().time_since_epoch().count())};
    m_random.seed(seed);
    for (auto& slot : m_slots) {
        if (m_cancel)
            break;
        slot->work->m_cancel = &m_cancel;
        slot->work->m_random = &m_random;
        slot->failure = failureOf([&] {
            {
                StageTimer stage(slot->stages, "verify");
                slot->work->verify();
            }
            StageTimer stage(slot->stages, "prepare");
            slot->work->prepare();
        });
    }
    if (!m_cancel) {
        QElapsedTimer warming;
        warming.start();
        warmUp();
        m_warmUpMs = int(warming.elapsed());
        // The devices warm up together; each reports the time of all.
        const double ms = double(warming.nsecsElapsed()) / 1e6;
        for (auto& slot : m_slots) {
            if (slot->failure.empty())
                slot->stages.emplace_back("warmup", ms);
        }
    }
    bool drawn = false;
    for (auto& slot : m_slots) {
        if (m_cancel || !slot->failure.empty())
            continue;
        slot->failure = failureOf([&] {
            if (!drawn) {
                cl_event event = nullptr;
                slot->work->enqueueFetch(1 % DeviceWork::kOutputSets, 0, &event);
                Event owned(event);
                WL_CHECK(clWaitForEvents(1, &event));
                QElapsedTimer timer;
                timer.start();
                drawAndShow(*slot->work, 0);
                m_firstDrawMs = double(timer.nsecsElapsed()) / 1e6;
                drawn = true;
            }
        });
        if (slot->failure.empty()) {
            // A device whose threads cannot be found gives its result without their share.
            StageTimer stage(slot->stages, "threads");
            failureOf([&] { slot->threads = ThreadsBusy::ofDevice(*slot->device); });
        }
    }
    if (!m_cancel)
        measure();
    m_progress = 1.0f;
    if (!m_cancel) {
        const qint64 start = total.elapsed();
        checkAfterRun();
        m_checkMs = int(total.elapsed() - start);
    }
    m_cancelledRun = m_cancel;
    m_progress = 1.0f;
    m_frames.release();
    m_context->doneCurrent();
    m_elapsedMs = int(total.elapsed());
}

void Workload::abandon(Slot& slot, const std::string& why)
{
    slot.failure = why;
    for (Step& step : slot.ring) {
        if (cl_event event = step.done.get())
            clWaitForEvents(1, &event);
        step.done.reset();
        step.commands.clear();
    }
    slot.device->setRecording(false);
}

void Workload::guarded(Slot& slot, const std::function<void()>& f)
{
    const std::string why = failureOf(f);
    if (!why.empty())
        abandon(slot, why);
}

bool Workload::waitForAStep()
{
    bool busy = false;
    for (auto& slot : m_slots)
        busy = busy || slot->inflight();
    if (!busy)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // A cancel needs no wake: no step is queued after it, and those in flight are short.
    m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] {
        for (auto& slot : m_slots)
            if (const Step* step = slot->oldest(); step && step->complete)
                return true;
        return false;
    });
    return true;
}

void Workload::warmUp()
{
    // The pace of each device: the stretch being timed, and the rate of the one before.
    struct Pace
    {
        double from = 0, work = 0, rate = -1;
        int steps = 0;
        bool steady = false;
        uint64_t seen = 0; // for the choice of the step kept
    };
    std::vector<Pace> paces(m_slots.size());
    m_measureStart = std::chrono::steady_clock::now();
    for (int i = 0; i < DeviceWork::kOutputSets; ++i)
        for (auto& slot : m_slots)
            if (slot->failure.empty())
                guarded(*slot, [&] { enqueue(*slot, false); });
    while (waitForAStep()) {
        for (size_t s = 0; s < m_slots.size(); ++s) {
            Slot& slot = *m_slots[s];
            Pace& pace = paces[s];
            for (int k = 0; k < DeviceWork::kOutputSets; ++k) {
                Step* oldest = slot.oldest();
                if (!oldest || !oldest->complete)
                    break;
                Step& step = *oldest;
                step.done.reset();
                if (step.status < 0) {
                    abandon(slot, describe(step.status, "a kernel of the step"));
                    break;
                }
                pace.work += step.work;
                slot.warmUpWork += step.work;
                ++pace.steps;
                if (step.completedMs - pace.from >= kPaceWindowMs && pace.steps >= 2) {
                    const double rate = pace.work / (step.completedMs - pace.from);
                    pace.steady = pace.rate > 0 && rate <= pace.rate * (1.0 + kSteadyGain);
                    pace.from = step.completedMs;
                    pace.work = 0;
                    pace.rate = rate;
                    pace.steps = 0;
                }
                guarded(slot, [&] {
                    // Outputs kept as the measured run keeps the one it chooses, so that the
                    // spare sets are written before it starts; its first step replaces them.
                    if (slot.work->replaces(pace.seen))
                        slot.work->keep(step.set);
                    const bool settled = slot.warmUpWork >= slot.work->settlingWork();
                    if (!m_cancel && !(pace.steady && settled) && nowMs() < kMaxWarmUpMs)
                        enqueue(slot, false);
                    else
                        slot.device->flush();
                });
                if (!slot.failure.empty())
                    break;
            }
        }
    }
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
    m_shownCopy = -1;
    double lastFetchMs = -kDrawIntervalMs;
    double drawInterval = kDrawIntervalMs;
    m_measureStart = std::chrono::steady_clock::now();
    for (auto& slot : m_slots) {
        if (slot->failure.empty())
            guarded(*slot, [&] { slot->work->startMeasured(); });
    }
    for (auto& slot : m_slots) {
        slot->threads.start();
        slot->work->m_measuring = true;
    }
    // Two steps in flight on every device from the start.
    for (int i = 0; i < DeviceWork::kOutputSets; ++i) {
        for (auto& slot : m_slots) {
            if (!slot->failure.empty())
                continue;
            guarded(*slot, [&] {
                slot->device->setRecording(true);
                const bool fetch = slot.get() == drawing && i == 0;
                if (fetch)
                    lastFetchMs = nowMs();
                enqueue(*slot, fetch);
            });
        }
    }

    while (waitForAStep()) {
        for (auto& slot : m_slots) {
            // In the order they were queued: the older step first.
            for (int k = 0; k < DeviceWork::kOutputSets; ++k) {
                Step* oldest = slot->oldest();
                if (!oldest || !oldest->complete)
                    break;
                Step& step = *oldest;
                const int shown = step.copy;
                complete(*slot, step);
                if (!slot->failure.empty()) {
                    abandon(*slot, slot->failure);
                    break;
                }
                const double now = nowMs();
                if (shown >= 0)
                    m_shownCopy = shown; // kept from the next read-backs while it is drawn
                guarded(*slot, [&] {
                    // Every measured step alike, once complete: its spot copies, and for the
                    // step the run chooses, what its check needs; then the set's next step.
                    {
                        // What they queue is the checks' work, however many steps the run
                        // measured when they were queued.
                        struct Checks
                        {
                            const Device& device;
                            ~Checks() { device.setRecordedAs(std::string()); }
                        } checks{*slot->device};
                        slot->device->setRecordedAs("(checks)");
                        slot->work->spot(step.set);
                        if (slot->work->replaces(slot->measured))
                            slot->work->keep(step.set);
                    }
                    const bool enough = slot->steps >= kMinMeasuredSteps || now >= limitMs + kMaxExtraMs;
                    if (!m_cancel && (now < limitMs || !enough)) {
                        const bool fetch = slot.get() == drawing && now - lastFetchMs >= drawInterval;
                        if (fetch)
                            lastFetchMs = now;
                        enqueue(*slot, fetch);
                    } else {
                        slot->device->flush();
                    }
                    if (shown >= 0) {
                        const double start = nowMs();
                        drawAndShow(*slot->work, shown);
                        ++m_framesDrawn;
                        const double drawMs = nowMs() - start;
                        m_drawMs += drawMs;
                        if (m_shortestDrawMs < 0 || drawMs < m_shortestDrawMs)
                            m_shortestDrawMs = drawMs;
                        drawInterval = std::max(kDrawIntervalMs, drawMs / kMaxDrawShare);
                    }
                });
                if (!slot->failure.empty())
                    break;
            }
            if (!slot->inflight())
                slot->threads.stop(); // at its last step's end
        }
        // 1 only once the measured steps are over, so that the host can tell the checks after
        // them from the last steps in flight.
        m_progress = float(std::min(kLastMeasuredProgress, nowMs() / limitMs));
    }
    for (auto& slot : m_slots) {
        slot->threads.stop();
        slot->device->setRecording(false);
        slot->work->m_measuring = false;
    }
    m_drawSeconds = drawing->endMs / 1000.0;
}

void Workload::checkAfterRun()
{
    for (auto& slot : m_slots) {
        if (m_cancel)
            return;
        if (!slot->failure.empty() || slot->steps == 0)
            continue;
        // What spot() and keep() queued behind the steps, on whichever lane.
        slot->failure = failureOf([&] {
            {
                StageTimer stage(slot->stages, "checks");
                slot->device->finish();
                slot->work->checkMeasured();
            }
            StageTimer stage(slot->stages, "spots");
            slot->work->checkSpots();
        });
    }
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
        // Where the time outside the measured steps went: what all devices share, then the
        // device's own stages.
        Stages stages = m_stages;
        if (index < m_slots.size())
            stages.insert(stages.end(), m_slots[index]->stages.begin(), m_slots[index]->stages.end());
        // With a point whatever the user's locale, as the result is read on every machine.
        for (const auto& [name, ms] : stages)
            item.gfx_result.extra_data.push_back("stage_ms=" + name + ":" + QString::number(ms, 'f', 1).toStdString());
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
    // Why a device's measured run was disturbed, or nothing.
    // A draw takes its usual time at least once: before the measured run, if the one draw of the
    // measured run is the one that was held up (a draw that blocked spaces the next ones far).
    double usualDrawMs = m_shortestDrawMs;
    if (m_firstDrawMs >= 0 && (usualDrawMs < 0 || m_firstDrawMs < usualDrawMs))
        usualDrawMs = m_firstDrawMs;
    usualDrawMs = std::max(usualDrawMs, 0.0);
    const auto disturbance = [usualDrawMs](const Slot& slot) -> std::string {
        if (slot.steps < kDisturbedMinSteps || slot.endMs <= 0)
            return std::string();
        std::vector<double> steps = slot.stepMs;
        std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
        const double median = steps[steps.size() / 2];
        double heldUpMs = 0;
        for (const double ms : slot.stepMs) {
            const double excess = ms - median - usualDrawMs;
            if (excess > kDisturbedStepRatio * median)
                heldUpMs += excess;
        }
        if (heldUpMs > kDisturbedStepRatio * median && heldUpMs > kDisturbedShare * (slot.endMs - heldUpMs))
            return "step:" + ng::fixedText(slot.longestStepMs, 1) + ":" + ng::fixedText(median, 1) + ":"
                   + ng::fixedText(heldUpMs, 1) + ":" + ng::fixedText(slot.endMs, 1);
        const double busyNs = slot.busy.ns();
        if (slot.threads.share() >= 0 && busyNs > 0 && slot.busy.last() > slot.busy.first()) {
            const double deviceBusy = busyNs / double(slot.busy.last() - slot.busy.first());
            if (slot.threads.share() < kDisturbedThreads * deviceBusy)
                return "threads:" + ng::fixedText(slot.threads.share(), 4) + ":" + ng::fixedText(deviceBusy, 4);
        }
        return std::string();
    };
    bool drawingSeen = false;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& slot = *m_slots[i];
        tfw::ResultItem item = baseItem(i);
        const std::string disturbed = m_cancelledRun || cancelled || !slot.failure.empty() ? std::string()
                                                                                           : disturbance(slot);
        // Frame-counting workloads count frames, however many frames a step processes.
        // A frame rate counts frames (a step may hold several frames, or part of one), other
        // units their steps.
        item.compute_result.iteration_count = m_unit == "fps" ? int(slot.done + 0.5) : slot.steps;
        item.gfx_result.renderer = m_renderer;
        item.gfx_result.graphics_version = m_glVersion;
        // The size the frames were drawn at: the custom test resolution, or the surface's.
        item.gfx_result.surface_width = m_settings.customWidth > 0 ? m_settings.customWidth : m_settings.width;
        item.gfx_result.surface_height = m_settings.customWidth > 0 ? m_settings.customHeight : m_settings.height;
        if (m_workWidth > 0 && m_workHeight > 0)
            item.gfx_result.extra_data.push_back("work_size=" + std::to_string(m_workWidth) + "x"
                                                 + std::to_string(m_workHeight));
        // The longest a step took, from the completion of the one before: how long the steps
        // in flight may keep a cancel waiting.
        if (slot.steps > 0) {
            item.gfx_result.extra_data.push_back("step_ms=" + ng::fixedText(slot.longestStepMs, 1));
        }
        // The time of the run beyond the measured steps: the warm-up before them, and the
        // checks after them.
        if (m_warmUpMs >= 0) {
            item.gfx_result.extra_data.push_back("warm_up_ms=" + std::to_string(m_warmUpMs));
            item.gfx_result.extra_data.push_back("warm_up_work=" + ng::fixedText(slot.warmUpWork, 1));
        }
        if (m_checkMs >= 0)
            item.gfx_result.extra_data.push_back("check_ms=" + std::to_string(m_checkMs));
        if (m_cancelledRun || cancelled) {
            item.status = tfw::CANCELLED;
        } else if (!slot.failure.empty()) {
            item.status = tfw::FAILED;
            item.error_string = slot.failure;
        } else if (slot.steps == 0 || slot.endMs <= 0) {
            item.status = tfw::FAILED;
            item.error_string = "No step completed in the measured time";
        } else if (!disturbed.empty()) {
            // Not a score of the device: what disturbed it, with the measures that told.
            item.status = tfw::FAILED;
            item.error_string = "The run was disturbed; run it again";
            item.gfx_result.extra_data.push_back("disturbed=" + disturbed);
            if (slot.threads.share() >= 0)
                item.gfx_result.extra_data.push_back("threads_busy=" + ng::fixedText(slot.threads.share(), 4));
        } else {
            item.status = tfw::OK;
            item.score = slot.done / (slot.endMs / 1000.0);
            // The frame rate beside a score is the rate of the measured frames, as every
            // device of the comparison data has it; a score of other steps has none.
            if (m_unit == "fps")
                item.gfx_result.fps = item.score;
            item.measured_time = int(slot.endMs + 0.5);
            // The queue's own profile: the share of the measured span the device was busy, and
            // the score over the device's busy time alone.
            const double busyNs = slot.busy.ns();
            if (busyNs > 0 && slot.busy.last() > slot.busy.first()) {
                item.gfx_result.extra_data.push_back(
                    "device_busy=" + ng::fixedText(busyNs / double(slot.busy.last() - slot.busy.first()), 4));
                item.gfx_result.extra_data.push_back("device_time_score=" + ng::generalText(slot.done / (busyNs / 1e9), 6));
                for (const auto& [name, k] : slot.kernels)
                    item.gfx_result.extra_data.push_back("kernel_ms=" + name + ":" + ng::fixedText(k.first / 1e6, 6) + ":"
                                                         + std::to_string(k.second));
            }
            // A CPU device's threads: the share of the measured time they had work, running or
            // waiting for a core, over its compute units.
            if (slot.threads.share() >= 0) {
                item.gfx_result.extra_data.push_back("threads_busy=" + ng::fixedText(slot.threads.share(), 4));
                // Of that, on a core and waiting for one.
                item.gfx_result.extra_data.push_back("threads_run=" + ng::fixedText(slot.threads.runShare(), 4));
                item.gfx_result.extra_data.push_back("threads_wait=" + ng::fixedText(slot.threads.waitShare(), 4));
            }
            const DeviceWork::Rate rate = slot.work->rate();
            if (rate.perWork > 0) {
                item.gfx_result.extra_data.push_back("rate=" + ng::generalText(item.score * rate.perWork / 1e9, 6) + " "
                                                     + rate.unit);
                item.gfx_result.extra_data.push_back(std::string("rate_counts=") + rate.counts);
            }
            if (!drawingSeen) {
                drawingSeen = true;
                item.gfx_result.frame_count = m_framesDrawn;
                // What the drawing took of the measured time, so that its share can be seen;
                // the rate it drew at depends on the window, not on the device.
                if (m_framesDrawn > 0) {
                    if (m_drawSeconds > 0)
                        item.gfx_result.extra_data.push_back("draw_fps=" + ng::fixedText(m_framesDrawn / m_drawSeconds, 1));
                    item.gfx_result.extra_data.push_back("draw_ms=" + ng::fixedText(m_drawMs, 3));
                    item.gfx_result.extra_data.push_back("shortest_draw_ms=" + ng::fixedText(m_shortestDrawMs, 3));
                }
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
