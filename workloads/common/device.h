#pragma once

#include "clcall.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wl {

// One device of the chosen configuration with its own context, profiling queue and program.
class Device
{
public:
    cl_device_id id = nullptr;
    int configIndex = -1;
    int platformIndex = -1;
    int deviceIndex = -1; // position within the configuration
    std::string name, vendor, type, driver;

    Context context;
    Queue queue; // lane 0
    Program program;

    // The calls below enqueue on in-order queue `lane`, 0 (`queue`) at first. A work with
    // independent chains of commands gives each its own lane, so that the device runs one
    // chain's commands while the other's next command waits for the last to finish. The
    // other lanes are made on first use, with profiling.
    void useLane(int lane) const;
    // An event that completes when all `events` have, from a queue that holds no other work,
    // so that waiting for it holds back no lane.
    void join(const std::vector<cl_event>& events, cl_event* done) const;
    // The same for the last events of several lanes, which it releases; one event is its own
    // join. Leaves lane 0 current.
    void joinLanes(std::vector<cl_event>& last, cl_event* done) const;
    // The current lane's next commands wait for `events` (of any lane), which it releases.
    void waitFor(std::vector<cl_event>& events) const;

    // Builds `source` for this device. On failure throws Failure("SHADER_ERROR") and leaves
    // the compiler's log in `log`. A second load of the same program is the driver's own
    // cache's to make cheap (see build()).
    void build(const std::string& source, const std::string& options, std::string& log);

    Kernel kernel(const char* name) const;
    Buffer buffer(size_t bytes, cl_mem_flags flags = CL_MEM_READ_WRITE, const void* host = nullptr) const;
    // Blocking transfers, for checks and set-up.
    void write(cl_mem buffer, size_t bytes, const void* data, size_t offset = 0) const;
    void read(cl_mem buffer, size_t bytes, void* data, size_t offset = 0) const;
    // Non-blocking transfers and fills: `data` must stay untouched until the command is
    // complete. `event` may be null.
    void writeAsync(cl_mem buffer, size_t bytes, const void* data, cl_event* event = nullptr,
                    size_t offset = 0) const;
    void readAsync(cl_mem buffer, size_t bytes, void* data, cl_event* event = nullptr, size_t offset = 0) const;
    void fill(cl_mem buffer, const void* pattern, size_t patternBytes, size_t bytes, cl_event* event = nullptr,
              size_t offset = 0) const;
    void copy(cl_mem from, cl_mem to, size_t bytes, cl_event* event = nullptr, size_t fromOffset = 0,
              size_t toOffset = 0) const;
    // Enqueues a kernel over global (and optional local) sizes; dims 1 to 3. `event` may be null.
    // No global offset: where a launch starts goes in an argument, as a device may build a
    // kernel of its own for launches at an offset.
    // A launch of a kernel over more work-items than any of its earlier launches of this device
    // waits for those still running on other lanes, and later launches of it wait for that one.
    // A CPU driver may build a kernel of its own for a wider launch, and PoCL (3.x) then counts
    // the end of an earlier, narrower launch running at once against the wider one's, and
    // aborts, or unloads a kernel still running.
    void run(cl_kernel kernel, std::initializer_list<size_t> global, std::initializer_list<size_t> local = {},
             cl_event* event = nullptr) const;
    // Flush and finish every lane.
    void flush() const;
    void finish() const;

    // While on, every command enqueued through the calls above keeps its event, so that the
    // measured run can add up the device's busy time from the queue's profiling. The measured
    // steps enqueue through these calls only.
    void setRecording(bool on) const;
    // While set, the commands recorded are named so rather than by their kernel: the copies the
    // checks queue once a step is complete are told apart from the steps' own work.
    void setRecordedAs(const std::string& name) const;
    // The events recorded since the last call, in enqueue order, with the name of each
    // command's kernel (empty for transfers).
    struct Recorded
    {
        Event event;
        std::string kernel;
        int lane = 0;
    };
    std::vector<Recorded> takeRecorded() const;

private:
    cl_command_queue current() const;
    cl_event* track(cl_event* event, cl_event& own) const;
    void record(cl_event* event, cl_event own, cl_kernel kernel = nullptr) const;
    // A kernel's launches of this device with one local size: the widest global sizes so far,
    // the launches that may still be running, and the last that widened them.
    struct Launches
    {
        size_t widest[3] = {0, 0, 0};
        std::vector<Event> running;
        cl_event widened = nullptr; // one of `running`
    };
    Launches& launchesOf(cl_kernel kernel, std::initializer_list<size_t> local) const;
    mutable std::vector<std::pair<std::string, Launches>> m_launches;
    mutable std::vector<Queue> m_lanes; // lanes 1 on
    mutable Queue m_joins;
    mutable int m_lane = 0;
    mutable bool m_recording = false;
    mutable std::string m_recordedAs;
    mutable std::vector<Recorded> m_recorded;
};

// The time a device was busy with the commands of its lanes: the union of their START to END
// spans, so that commands of two lanes running at once count once. Each lane's commands come
// in their order, the lanes mixed in any way: as a lane's commands start after its earlier
// ones end, the spans that no later command can reach are added up and dropped.
class BusyTime
{
public:
    void add(int lane, cl_ulong start, cl_ulong end);
    double ns() const;
    cl_ulong first() const { return m_first; }
    cl_ulong last() const { return m_last; }

private:
    static constexpr size_t kSettleAt = 1024;
    // Sorts and merges the open spans, settling those that end by `before`; gives the length
    // of those left.
    double merge(std::vector<std::pair<cl_ulong, cl_ulong>>& spans, cl_ulong before, double& settled) const;
    std::vector<std::pair<cl_ulong, cl_ulong>> m_open;
    size_t m_settleAt = kSettleAt;
    std::vector<cl_ulong> m_laneEnd;
    double m_settled = 0;
    cl_ulong m_first = 0, m_last = 0;
};

// The median device time, in ms, of `trials` launches of `launch`, each waited for. `launch`
// enqueues representative work and gives the event of its last command, and of its first when
// it has more than one (else leaves `first` null).
double medianMs(const std::function<void(cl_event* first, cl_event* last)>& launch, int trials = 5);

// Opens every device of the configuration at `configIndex` of the list the client builds
// (rz::cl). Throws Failure with a sentence when there is no such configuration or OpenCL fails.
std::vector<std::unique_ptr<Device>> openConfiguration(int configIndex);

} // namespace wl
