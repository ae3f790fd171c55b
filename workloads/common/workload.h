#pragma once

#include "canvas.h"
#include "clcall.h"
#include "datafolder.h"
#include "digest.h"
#include "device.h"
#include "threadsbusy.h"

#include "tfw/testbase.h"

#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace wl {

// What one device of the configuration computes: its buffers, kernels and state.
//
// The measured run keeps two steps in flight on each device's in-order queue, so that the
// device never waits for the host: step k+1 is queued while step k runs, and step k+2 is
// queued as soon as step k completes. A step writes its output into one of two output sets
// (kOutputSets); the drawing device reads a step's output back with a non-blocking read
// queued right behind the step, into one of kHostCopies host copies, and draws the newest
// copy that arrived while the next steps run. A work whose steps do not depend on each other
// may queue each output set's steps on a lane of their own (Device::useLane), so that one
// step's last work-groups run beside the other's first; that step's read-back and whatever
// spot() and keep() queue then go on its lane. Steps are counted in the order they were queued.
class DeviceWork
{
public:
    static constexpr int kOutputSets = 2;
    static constexpr int kHostCopies = 3;

    explicit DeviceWork(Device& device) : device(device) {}
    virtual ~DeviceWork() = default;

    // Before the run, outside the measured time: a quick check of the kernels against the CPU
    // reference, where a fault would otherwise only show after a long run. May do nothing
    // when checkMeasured() covers every kernel.
    virtual void verify() {}
    // Sets up the measured run (outside the measured time): its state, and steps sized from
    // trial launches (medianMs()) so that a step lasts long enough to keep the device busy
    // and short enough that a cancel is answered quickly.
    virtual void prepare() {}
    // The work (in the score's numerator) that the warm-up does at least before its pace may
    // count as steady: where what a step costs follows a state that the steps evolve, such as
    // a simulation that starts far from its usual course, the steps until that state has
    // settled, so that a short run measures what a long one does. Within the warm-up's bound
    // in time.
    virtual double settlingWork() const { return 0; }
    // Once the warm-up is over, right before the measured run's first step is queued: where
    // the steps are given inputs of their own (a first nonce, a start, the views), the work
    // draws the measured run's afresh here with random(), so that no measured input is known
    // before the measured run starts, the warm-up's and an earlier run's included, and the
    // references follow what was drawn.
    virtual void startMeasured() {}
    // Enqueues one step whose output goes to output set `set` (0 or 1) and remembers what
    // that step was given, for checkMeasured(). `done` receives the event of its last
    // command. Returns the work the step does, in the numerator of the workload's unit
    // (frames, MHash). The caller flushes.
    virtual double enqueueStep(int set, cl_event* done) = 0;
    // On the drawing device only, right after enqueueStep(set): enqueues a non-blocking read
    // of that step's output into host copy `copy` (0 to kHostCopies - 1); `done` receives the
    // read's event.
    virtual void enqueueFetch(int set, int copy, cl_event* done) = 0;
    // Draws host copy `copy` into the current OpenGL context, while the next steps run.
    virtual void draw(int copy, Canvas& canvas, int surfaceWidth, int surfaceHeight) = 0;
    // Once a measured step has completed, before its output set's next step is queued, for
    // every measured step alike: queues non-blocking copies of a few values of that step's
    // output, chosen with pick() now, into the work's own host memory (SpotRecords), with what
    // the reference needs to recompute them; checkSpots() compares all of them after the run.
    // Every step gets the same commands, so that none tells the device which step is checked.
    virtual void spot(int set) { (void)set; }
    // Right after spot(set), for the measured step that the run chose: the step that
    // checkMeasured() checks. Each completed measured step replaces the one chosen before it
    // with a chance of one in the measured steps so far, so that every step of the run is as
    // likely to be checked and none is known to be until it has completed. The work keeps
    // that step's output out of the way of later steps (a spare output set swapped in, or
    // copies queued now); what the step was given (frame index, time, seed...) it recorded per
    // output set in enqueueStep(set). Does nothing where the check looks at the state the
    // whole run leaves. The warm-up before the measured run chooses among its steps the same
    // way, so that the spare sets are written before the measured run; its first step then
    // replaces the one chosen.
    virtual void keep(int set) { (void)set; }
    // After the measured run, outside the measured time: checks the kept step's output against
    // the CPU reference on the same input and at the measured sizes, the items within it (its
    // frames, pairs, launches, rows) chosen with random() (or, where an exact reference of a
    // long simulation is too slow, checks invariants that a wrong kernel breaks). Fails with a
    // sentence naming the check.
    virtual void checkMeasured() = 0;
    // After the run, beside checkMeasured(): compares every measured step's spot copies with
    // the CPU reference; fails with a sentence naming the step and the value.
    virtual void checkSpots() {}

    // What the achieved rate counts: `perWork` operations (or bytes) per unit of the score's
    // work, in `unit` once divided by 1e9 per second ("GFLOPS", "GIOPS" or "GB/s", which the
    // bench sets beside the device's peak of that kind, or the work's own operations, such as
    // "G evaluations/s", which have no peak), and a phrase saying what is counted. perWork 0:
    // no rate.
    struct Rate
    {
        double perWork = 0;
        const char* unit = "";
        const char* counts = "";
    };
    virtual Rate rate() const { return {}; }

    // Whether the run was cancelled: long host work (CPU references included) stops early.
    bool stopRequested() const { return m_cancel && m_cancel->load(); }
    // Throws a Failure when the run was cancelled; the result says CANCELLED anyway.
    void stopPoint() const;

    // Whether the steps being queued are the measured run's (not the warm-up's).
    bool measuring() const { return m_measuring; }
    // A whole number from 0 to n - 1, drawn on the host from a generator seeded afresh each
    // run: what is checked is chosen with it, so that a kernel cannot tell which of its
    // outputs will be looked at.
    size_t pick(size_t n) const;
    // A number drawn from the same generator, for the inputs startMeasured() draws.
    uint64_t random() const { return (*m_random)(); }
    // Reservoir sampling over items counted in `seen`: for the item just counted, whether it
    // replaces the one chosen before (a chance of one in the items so far).
    bool replaces(uint64_t& seen) const;
    // Runs body(i) for every i from 0 to n - 1 on the host's cores, for the checks after the
    // run. Stops early at a cancel or once a body throws, and then rethrows what the body of
    // the lowest i that threw threw (or a cancel's Failure).
    void forEach(size_t n, const std::function<void(size_t)>& body) const;

    Device& device;

private:
    friend class Workload;
    const std::atomic<bool>* m_cancel = nullptr;
    std::mt19937_64* m_random = nullptr;
    bool m_measuring = false;
};

// Reservoir sampling of one item of many: for the item just counted in `seen`, whether it takes
// the place of the one chosen before, a chance of one in the items so far, drawn from `random`.
bool replacesChosen(uint64_t& seen, std::mt19937_64& random);

// The spot copies of a run's measured steps in host memory, one record a step (or a frame or
// pair of a step): every step's while there are fewer than `capacity`, then each new step's in
// place of a record drawn at random (a chance of `capacity` in the steps so far), so that in a
// long run too every step is as likely to be checked. Every step gets a record to copy into,
// kept or not, so that its commands are the same; the copies land in the record's vectors,
// whose storage stays put when records move, and a record given up is kept until its last copy
// (`done`, the event of that read) is complete: its memory is neither freed nor handed out
// again while a lane may still write it, however the lanes run.
template <class Record>
class SpotRecords
{
public:
    struct Entry
    {
        Record record;
        Event done; // the last copy into the record
    };

    explicit SpotRecords(size_t capacity) : m_capacity(capacity) {}

    // The entry for the step being spotted; pick(n) draws a whole number from 0 to n - 1
    // (DeviceWork::pick()).
    template <class Pick>
    Entry* add(Pick&& pick)
    {
        ++m_seen;
        for (size_t i = m_retired.size(); i-- > 0;) {
            cl_int status = CL_COMPLETE;
            if (m_retired[i].done)
                clGetEventInfo(m_retired[i].done, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status,
                               nullptr);
            if (status == CL_COMPLETE || status < 0)
                m_retired.erase(m_retired.begin() + std::ptrdiff_t(i));
        }
        if (m_entries.size() < m_capacity) {
            m_entries.emplace_back();
            return &m_entries.back();
        }
        const size_t at = size_t(pick(size_t(m_seen)));
        if (at >= m_capacity) {
            m_retired.emplace_back();
            return &m_retired.back();
        }
        m_retired.push_back(std::move(m_entries[at]));
        m_entries[at] = Entry();
        return &m_entries[at];
    }
    const std::vector<Entry>& entries() const { return m_entries; }
    uint64_t seen() const { return m_seen; }
    void clear()
    {
        m_entries.clear();
        m_retired.clear();
        m_seen = 0;
    }

private:
    size_t m_capacity;
    uint64_t m_seen = 0;
    std::vector<Entry> m_entries, m_retired;
};

// The settings a workload takes from its descriptor.
struct Settings
{
    std::string testId;
    QString readPath;
    int width = 0;  // the surface, in pixels
    int height = 0;
    // The custom test resolution of the client's settings (raw_config "virtual_resolution" with
    // "offscreen_width" and "offscreen_height"): the frames are made at this size, off the
    // surface, and shown scaled to it. 0 when none is set.
    int customWidth = 0;
    int customHeight = 0;
    int configIndex = 0;
    double seconds = 20.0;
    QJsonObject raw; // the descriptor's raw_config
};

// A test plug-in's test: resolves the devices of the configuration, builds the program on
// each, loads the data, verifies each device against the CPU reference, warms up (steps as the
// measured ones, until their pace is steady), then runs steps on every device for the
// configured time and draws the first device's output.
// Results: one item per device, the score being work done over measured time.
class Workload : public tfw::TestBase
{
public:
    Workload(std::string testId, std::string unit);
    ~Workload() noexcept(false) override;

    bool configure(const std::string& descriptorJson) override;
    bool init() override;
    void setGraphicsContext(GraphicsContext* context) override;
    void run() override;
    std::string result() override;
    const std::string& error() const override;
    float progress() override;
    void cancel() override;

protected:
    // Reads and checks the data files; throws Failure ("FILE_NOT_FOUND", or a sentence).
    virtual void load(const DataFolder& data) = 0;
    // The OpenCL C source of the program, usually kernelSource() of its resource files.
    virtual std::string programSource() const = 0;
    virtual std::string buildOptions() const { return std::string(); }
    virtual std::unique_ptr<DeviceWork> createWork(Device& device) = 0;

    const Settings& settings() const { return m_settings; }
    bool stopRequested() const { return m_cancel.load(); }
    // For a work whose amount, and so its score, follows a size of its own (the pixels it
    // traces): the size, given in load(). The result tells it, so that a score made at another
    // size than the comparison data's is shown with it.
    void setWorkSize(int width, int height)
    {
        m_workWidth = width;
        m_workHeight = height;
    }

private:
    struct Slot;
    struct Step;
    static void CL_CALLBACK onStepComplete(cl_event event, cl_int status, void* user);
    // Steps as the measured run makes them, uncounted, until every device's pace is steady.
    void warmUp();
    void measure();
    // Waits a little for the oldest step in flight of a device to complete; false when none
    // is in flight.
    bool waitForAStep();
    // Fails the device's run: waits for its steps in flight and forgets them.
    void abandon(Slot& slot, const std::string& why);
    // Runs f, and abandons the device's run with why it failed, if it does.
    void guarded(Slot& slot, const std::function<void()>& f);
    void enqueue(Slot& slot, bool fetch);
    void complete(Slot& slot, Step& step);
    void checkAfterRun();
    double nowMs() const;
    // Draws host copy `copy` of the work and shows it: at the custom resolution when there is
    // one, off the surface and then scaled onto it, else on the surface itself.
    void drawAndShow(DeviceWork& work, int copy);

    const std::string m_testId;
    const std::string m_unit;
    Settings m_settings;
    std::string m_setupFailure;  // descriptor or init failure, for every item
    std::string m_error;         // why init failed, with the build log
    GraphicsContext* m_context = nullptr;
    std::vector<std::unique_ptr<Slot>> m_slots;
    Canvas m_canvas;
    FrameTarget m_frames; // the frames at the custom resolution
    int m_workWidth = 0, m_workHeight = 0;
    std::string m_renderer, m_glVersion;
    int m_loadMs = -1, m_elapsedMs = -1;
    int m_warmUpMs = -1, m_checkMs = -1; // of the run, for every device
    // Where the time outside the measured steps went, in ms by stage, in every result item as
    // "stage_ms=<stage>:<ms>": the devices opened and the data read for all devices; each
    // device's own build, set-up, check, preparation, warm-up, the search for its threads, the
    // checks of the kept step and of the spots after the run, in its slot.
    using Stages = std::vector<std::pair<std::string, double>>;
    Stages m_stages;
    int m_framesDrawn = 0;
    double m_drawSeconds = 0;
    // The time the measured run spent drawing, in all and in its shortest draw; and the draw of
    // the first frame, before the measured run.
    double m_drawMs = 0;
    double m_shortestDrawMs = -1;
    double m_firstDrawMs = -1;
    std::chrono::steady_clock::time_point m_measureStart;
    int m_shownCopy = -1; // the host copy drawn last
    bool m_cancelledRun = false;

    std::mt19937_64 m_random; // what the checks look at
    std::atomic<bool> m_cancel{false};
    std::atomic<float> m_progress{-1.0f};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// The text of a kernel file of the workload's resources.
std::string kernelSource(const char* root, const char* file);

} // namespace wl

#define WL_JOIN_(a, b) a##b
#define WL_JOIN(a, b) WL_JOIN_(a, b)
// Exports the factory "create_test_" + factory for the workload class.
#define WL_EXPORT_WORKLOAD(factory, Class)                                                              \
    extern "C" __attribute__((visibility("default"))) tfw::CreateTestResult WL_JOIN(create_test_, factory)() \
    {                                                                                                    \
        try {                                                                                            \
            return {new Class(), tfw::kTestApiVersion};                                                  \
        } catch (...) {                                                                                  \
            return {nullptr, tfw::kTestApiVersion};                                                      \
        }                                                                                                \
    }
