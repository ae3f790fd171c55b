/*
 * Builds programs and queues work on an OpenCL device, and opens the devices of a configuration,
 * each with its own context and profiling queue. Commands go to the queue current() picks: lane 0
 * is the main queue, higher lanes come from useLane(). Asynchronous calls share track() and
 * record(), which pass a command's event to the caller, the recorded list or both. run() also
 * keeps a launch wider than those before it apart from other launches of the kernel. BusyTime and
 * medianMs() sum up timings.
 */
#include "device.h"

#include <rz/cl/Base.h>

#include <algorithm>
#include <utility>

namespace wl {

namespace {

std::string deviceText(cl_device_id device, cl_device_info query)
{
    size_t size = 0;
    check(clGetDeviceInfo(device, query, 0, nullptr, &size), "clGetDeviceInfo");
    std::string text(size, '\0');
    check(clGetDeviceInfo(device, query, size, &text[0], nullptr), "clGetDeviceInfo");
    // The reported size counts the closing zero, so the text is cut there before it is cleaned.
    return rz::cl::cleanText(text.substr(0, text.find('\0')));
}

// The status of these queries is not checked: when they fail the log is simply empty, and build()
// still reports the build's own status.
std::string buildLog(cl_program program, cl_device_id device)
{
    size_t size = 0;
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    std::string log(size, '\0');
    if (size)
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, &log[0], nullptr);
    return log.substr(0, log.find('\0'));
}

} // namespace

void Device::build(const std::string& source, const std::string& options, std::string& log)
{
    // The driver keeps the programs it built in a cache of its own (PoCL's kernel cache, as
    // every GPU driver's), keyed by device, driver, options and source, so that a second load
    // of the same program compiles nothing; it is the driver's to check, bound and clear.
    cl_int status = CL_SUCCESS;
    const char* text = source.c_str();
    const size_t length = source.size();
    program.reset(clCreateProgramWithSource(context, 1, &text, &length, &status));
    check(status, "clCreateProgramWithSource");
    // The second and later devices of a configuration each build a program of their own: a CPU
    // driver such as PoCL shares one built kernel among the devices that built the same
    // program, and then counts the end of one device's launch against another's (see run()).
    const std::string all = deviceIndex > 0 ? options + " -DWL_DEVICE_SLOT=" + std::to_string(deviceIndex) : options;
    status = clBuildProgram(program, 1, &id, all.c_str(), nullptr, nullptr);
    // Fetched before the status is judged, so the caller has the log even when the build throws.
    log = buildLog(program, id);
    if (status == CL_BUILD_PROGRAM_FAILURE || status == CL_INVALID_BUILD_OPTIONS)
        fail("SHADER_ERROR");
    check(status, "clBuildProgram");
}

Kernel Device::kernel(const char* name) const
{
    cl_int status = CL_SUCCESS;
    Kernel k(clCreateKernel(program, name, &status));
    check(status, "clCreateKernel");
    return k;
}

Buffer Device::buffer(size_t bytes, cl_mem_flags flags, const void* host) const
{
    cl_int status = CL_SUCCESS;
    // With host data the driver copies it during this call, so the caller may free it afterwards.
    // Without it the contents start undefined.
    Buffer b(clCreateBuffer(context, flags | (host ? CL_MEM_COPY_HOST_PTR : 0), bytes, const_cast<void*>(host),
                            &status));
    check(status, "clCreateBuffer");
    return b;
}

// Blocking: on return the data has been taken and its memory may be reused. The command is not
// recorded.
void Device::write(cl_mem buffer, size_t bytes, const void* data, size_t offset) const
{
    check(clEnqueueWriteBuffer(current(), buffer, CL_TRUE, offset, bytes, data, 0, nullptr, nullptr),
          "clEnqueueWriteBuffer");
}

// Blocking: the data is in place on return. On an in-order queue that also means the lane's
// earlier commands have ended.
void Device::read(cl_mem buffer, size_t bytes, void* data, size_t offset) const
{
    check(clEnqueueReadBuffer(current(), buffer, CL_TRUE, offset, bytes, data, 0, nullptr, nullptr),
          "clEnqueueReadBuffer");
}

// Gives the event argument for an enqueue call: null when nobody wants the event, so that the
// driver makes none. own is cleared first because record() takes null to mean there is nothing to
// hand on.
cl_event* Device::track(cl_event* event, cl_event& own) const
{
    own = nullptr;
    return event || m_recording ? &own : nullptr;
}

// Takes over the one reference held by own and gives it to the recorded list, to *event, or to
// both.
void Device::record(cl_event* event, cl_event own, cl_kernel kernel) const
{
    if (!own)
        return;
    if (m_recording) {
        // Two owners need two references: the list releases one, the caller the other.
        if (event)
            clRetainEvent(own);
        // A name given by setRecordedAs() goes before the kernel's function name; a command
        // without a kernel otherwise stays unnamed.
        std::string name = m_recordedAs;
        if (kernel && name.empty()) {
            char text[128] = {};
            if (clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof text - 1, text, nullptr) == CL_SUCCESS)
                name = text;
        }
        m_recorded.push_back({Event(own), std::move(name), m_lane});
    }
    if (event)
        *event = own;
}

// Returns before the copy is done, so data must stay alive and unchanged until the command has
// ended.
void Device::writeAsync(cl_mem buffer, size_t bytes, const void* data, cl_event* event, size_t offset) const
{
    cl_event own;
    check(clEnqueueWriteBuffer(current(), buffer, CL_FALSE, offset, bytes, data, 0, nullptr, track(event, own)),
          "clEnqueueWriteBuffer");
    record(event, own);
}

// data is filled only once the command has ended; it must stay allocated until then and not be
// read sooner.
void Device::readAsync(cl_mem buffer, size_t bytes, void* data, cl_event* event, size_t offset) const
{
    cl_event own;
    check(clEnqueueReadBuffer(current(), buffer, CL_FALSE, offset, bytes, data, 0, nullptr, track(event, own)),
          "clEnqueueReadBuffer");
    record(event, own);
}

// OpenCL copies the pattern during the call, so it may be a local variable. Offset and size must
// be multiples of patternBytes.
void Device::fill(cl_mem buffer, const void* pattern, size_t patternBytes, size_t bytes, cl_event* event,
                  size_t offset) const
{
    cl_event own;
    check(clEnqueueFillBuffer(current(), buffer, pattern, patternBytes, offset, bytes, 0, nullptr, track(event, own)),
          "clEnqueueFillBuffer");
    record(event, own);
}

void Device::copy(cl_mem from, cl_mem to, size_t bytes, cl_event* event, size_t fromOffset, size_t toOffset) const
{
    cl_event own;
    check(clEnqueueCopyBuffer(current(), from, to, fromOffset, toOffset, bytes, 0, nullptr, track(event, own)),
          "clEnqueueCopyBuffer");
    record(event, own);
}

// Finds the launch history for a program, kernel name and local size, adding one on first use. A
// different local size has a history of its own. run() is done with the returned reference before
// another lookup can add an entry.
Device::Launches& Device::launchesOf(cl_kernel kernel, std::initializer_list<size_t> local) const
{
    // The driver tells a kernel by its program and name, so a second kernel object of the same
    // program and name (one per tank, say) is the same kernel.
    cl_program program = nullptr;
    check(clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof program, &program, nullptr), "clGetKernelInfo");
    char name[256] = {};
    check(clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name, nullptr), "clGetKernelInfo");
    std::string key = std::to_string(reinterpret_cast<uintptr_t>(program)) + ' ' + name;
    for (size_t l : local)
        key += ' ' + std::to_string(l);
    for (auto& [k, launches] : m_launches)
        if (k == key)
            return launches;
    m_launches.emplace_back(std::move(key), Launches());
    return m_launches.back().second;
}

// Queues a launch with the waits its kernel's history calls for. If 64 items are followed by 128
// and then 64, the second waits for the first if it still runs, and the third waits for the
// second. An empty local list leaves the group size to the driver.
void Device::run(cl_kernel kernel, std::initializer_list<size_t> global, std::initializer_list<size_t> local,
                 cl_event* event) const
{
    const cl_uint dims = cl_uint(global.size());
    Launches& launches = launchesOf(kernel, local);
    // Those that ended hold nothing back.
    const auto ended = [&](cl_event e) {
        cl_int status = CL_COMPLETE;
        clGetEventInfo(e, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr);
        // Failed commands have negative codes and CL_COMPLETE is 0, so both count as ended.
        return status <= CL_COMPLETE;
    };
    // widened is a borrowed handle kept alive by its entry in running. It is cleared before the
    // erase below, which spares that entry as long as widened points to it.
    if (launches.widened && ended(launches.widened))
        launches.widened = nullptr;
    launches.running.erase(std::remove_if(launches.running.begin(), launches.running.end(),
                                          [&](const Event& e) { return e.get() != launches.widened && ended(e); }),
                           launches.running.end());
    bool wider = false;
    size_t d = 0;
    for (size_t g : global) {
        // Each dimension keeps its own maximum: after 64x32 and 32x64 the widest is 64x64, so a
        // 64x64 launch does not count as wider.
        wider = wider || g > launches.widest[d];
        launches.widest[d] = std::max(launches.widest[d], g);
        ++d;
    }
    // A wider launch waits for every launch of the kernel still running; until it has ended,
    // the narrower ones wait for it, as the driver may only then have the kernel they share.
    std::vector<cl_event> before;
    if (wider)
        for (const Event& e : launches.running)
            before.push_back(e);
    else if (launches.widened)
        before.push_back(launches.widened);
    cl_event own = nullptr;
    check(clEnqueueNDRangeKernel(current(), kernel, dims, nullptr, global.begin(), local.size() ? local.begin() : nullptr,
                                 cl_uint(before.size()), before.empty() ? nullptr : before.data(), &own),
          "clEnqueueNDRangeKernel");
    // The enqueue gives one reference; this second one lets the history hold the event apart from
    // the caller or the recorded list.
    clRetainEvent(own);
    launches.running.emplace_back(own);
    if (wider)
        launches.widened = own;
    // Nobody else wants the event, so the extra reference goes and the history keeps its own.
    if (!event && !m_recording) {
        clReleaseEvent(own);
        return;
    }
    record(event, own, kernel);
}

void Device::setRecordedAs(const std::string& name) const
{
    m_recordedAs = name;
}

void Device::setRecording(bool on) const
{
    m_recording = on;
    // Switching off drops what was not yet fetched, so takeRecorded() has to come first.
    if (!on)
        m_recorded.clear();
}

std::vector<Device::Recorded> Device::takeRecorded() const
{
    // Hands the events to the caller and leaves an empty list; recording goes on if it was on.
    return std::exchange(m_recorded, {});
}

cl_command_queue Device::current() const
{
    // Lane n above 0 is entry n - 1 of m_lanes, since the main queue is held apart.
    return m_lane == 0 ? cl_command_queue(queue) : cl_command_queue(m_lanes[size_t(m_lane - 1)]);
}

namespace {

Queue profilingQueue(cl_context context, cl_device_id device)
{
    cl_int status = CL_SUCCESS;
    // No out-of-order flag, so commands of a lane run in order, and profiling is on because
    // profiledMs() depends on it.
    Queue q(clCreateCommandQueue(context, device, CL_QUEUE_PROFILING_ENABLE, &status));
    check(status, "clCreateCommandQueue");
    return q;
}

} // namespace

void Device::useLane(int lane) const
{
    if (lane < 0)
        fail("No such lane: " + std::to_string(lane));
    // Fills any gap: asking for lane 3 on a fresh device makes three queues. m_lane changes only
    // after they exist, so a failure leaves the former lane selected.
    while (int(m_lanes.size()) < lane)
        m_lanes.push_back(profilingQueue(context, id));
    m_lane = lane;
}

// The marker goes to a queue of its own, so waiting for the events holds back no lane.
void Device::join(const std::vector<cl_event>& events, cl_event* done) const
{
    if (!m_joins)
        m_joins = profilingQueue(context, id);
    check(clEnqueueMarkerWithWaitList(m_joins, cl_uint(events.size()), events.data(), done),
          "clEnqueueMarkerWithWaitList");
}

// Makes one event of the lanes' last ones and returns to lane 0. The references in last are used
// up: a single event is passed on as done without a marker, several are released after the join.
// The vector keeps its old handles, which the caller must not release again.
void Device::joinLanes(std::vector<cl_event>& last, cl_event* done) const
{
    useLane(0);
    if (last.size() == 1) {
        *done = last[0];
        return;
    }
    const auto release = [&] {
        for (cl_event e : last)
            if (e)
                clReleaseEvent(e);
    };
    try {
        join(last, done);
    } catch (...) {
        // The references are given back on failure too, so the caller has nothing to clean up.
        release();
        throw;
    }
    release();
}

// Holds back later commands of the current lane until the events have ended, without blocking the
// host. It takes over and clears the list.
void Device::waitFor(std::vector<cl_event>& events) const
{
    const cl_int status = clEnqueueMarkerWithWaitList(current(), cl_uint(events.size()), events.data(), nullptr);
    for (cl_event e : events)
        if (e)
            clReleaseEvent(e);
    events.clear();
    // Checked last, so that a failing marker still releases the events.
    check(status, "clEnqueueMarkerWithWaitList");
}

// A command waiting for another queue's event may not start until that queue is flushed, so all
// queues are submitted together.
void Device::flush() const
{
    check(clFlush(queue), "clFlush");
    for (const Queue& q : m_lanes)
        check(clFlush(q), "clFlush");
    if (m_joins)
        check(clFlush(m_joins), "clFlush");
}

// Blocks until each queue has drained; finishing one says nothing about commands in the others.
void Device::finish() const
{
    check(clFinish(queue), "clFinish");
    for (const Queue& q : m_lanes)
        check(clFinish(q), "clFinish");
    if (m_joins)
        check(clFinish(m_joins), "clFinish");
}

void BusyTime::add(int lane, cl_ulong start, cl_ulong end)
{
    // Empty or reversed spans are dropped; the unsigned lengths in merge() rely on an end after
    // the start.
    if (end <= start)
        return;
    if (lane < 0)
        lane = 0;
    if (m_laneEnd.size() <= size_t(lane))
        m_laneEnd.resize(size_t(lane) + 1, 0);
    m_laneEnd[size_t(lane)] = std::max(m_laneEnd[size_t(lane)], end);
    // A first time of 0 stands for none yet.
    m_first = m_first ? std::min(m_first, start) : start;
    m_last = std::max(m_last, end);
    m_open.emplace_back(start, end);
    if (m_open.size() >= m_settleAt) {
        // Every later command of a lane starts after that lane's last end, so nothing later
        // reaches below the earliest of them.
        cl_ulong before = m_last;
        for (cl_ulong e : m_laneEnd)
            before = std::min(before, e);
        merge(m_open, before, m_settled);
        // A lane that stays behind keeps spans open: merging again only once they have
        // doubled keeps the adding cheap.
        m_settleAt = std::max(kSettleAt, 2 * m_open.size());
    }
}

// Works on a copy of the open spans, so it can be asked midway and adding can go on.
double BusyTime::ns() const
{
    std::vector<std::pair<cl_ulong, cl_ulong>> spans = m_open;
    double none = 0; // nothing ends by time 0
    return m_settled + merge(spans, 0, none);
}

// Sorts and joins overlapping or touching spans, so time shared by lanes counts once. Spans ended
// by before go into settled and leave the list; the length of the rest is returned. With 10-30
// made of 10-20 and 15-30, then 40-50, and before = 30, settled grows by 20, 40-50 stays and 10 is
// returned.
double BusyTime::merge(std::vector<std::pair<cl_ulong, cl_ulong>>& spans, cl_ulong before, double& settled) const
{
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<cl_ulong, cl_ulong>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    double open = 0;
    spans.clear();
    for (const auto& span : merged) {
        if (span.second <= before) {
            settled += double(span.second - span.first);
        } else {
            spans.push_back(span);
            open += double(span.second - span.first);
        }
    }
    return open;
}

double medianMs(const std::function<void(cl_event* first, cl_event* last)>& launch, int trials)
{
    std::vector<double> times;
    for (int i = 0; i < std::max(trials, 1); ++i) {
        cl_event first = nullptr, last = nullptr;
        launch(&first, &last);
        // The launch hands over a reference for each event it sets, and these release them at the
        // end of the trial. It must set last, but first may stay null, and then last alone is
        // timed.
        Event ownedLast(last), ownedFirst(first);
        WL_CHECK(clWaitForEvents(1, &last));
        times.push_back(profiledMs(first ? first : last, last));
    }
    // Only the middle element needs its sorted place. With an even count it is the upper of the
    // two middle values: of 4 trials, the third smallest.
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

std::vector<std::unique_ptr<Device>> openConfiguration(int configIndex)
{
    std::vector<ConfigInfo> configs;
    std::vector<rz::cl::ContextDescriptor> selected;
    try {
        rz::cl::enumerateConfigs(configs, configIndex, true, false, &selected);
    } catch (const rz::cl::Exception& e) {
        fail(std::string("OpenCL device discovery failed: ") + e.name());
    }
    // Tested before the devices are opened, so a bad index is reported along with the number of
    // configurations there are.
    if (configIndex < 0 || configIndex >= int(configs.size()) || selected.empty())
        fail("Invalid device configuration index: " + std::to_string(configIndex) + " (the machine has "
             + std::to_string(configs.size()) + " device configurations)");

    std::vector<std::unique_ptr<Device>> devices;
    // A failure part-way throws, and the devices opened so far are destroyed with the vector.
    for (const rz::cl::ContextDescriptor& d : selected) {
        auto device = std::make_unique<Device>();
        device->id = d.device;
        device->configIndex = d.configIndex;
        device->platformIndex = d.platformIndex;
        device->deviceIndex = d.deviceIndex;
        device->name = deviceText(d.device, CL_DEVICE_NAME);
        device->vendor = deviceText(d.device, CL_DEVICE_VENDOR);
        device->driver = deviceText(d.device, CL_DRIVER_VERSION);
        try {
            device->type = rz::cl::deviceTypeString(d.device);
        } catch (const rz::cl::Exception& e) {
            fail(std::string("OpenCL device query failed: ") + e.name());
        }
        cl_int status = CL_SUCCESS;
        // Each device gets a context of its own, so buffers, programs and events of one cannot be
        // used with another.
        device->context.reset(clCreateContext(d.properties.data(), 1, &d.device, nullptr, nullptr, &status));
        check(status, "clCreateContext");
        device->queue.reset(clCreateCommandQueue(device->context, d.device, CL_QUEUE_PROFILING_ENABLE, &status));
        check(status, "clCreateCommandQueue");
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace wl
