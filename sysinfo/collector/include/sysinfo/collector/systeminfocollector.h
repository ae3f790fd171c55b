#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sysinfo/collector/wmiqueries.h>

class SystemInfo;

namespace glprobe { class Probe; }
namespace winsys { class System; }

// Where one collection takes its facts from. Null members mean the machine's own sources.
struct CollectorSources
{
    wmi::RowSource* rows = nullptr;
    winsys::System* system = nullptr;
    glprobe::Probe* openGl = nullptr;
    std::string openClLibrary = "libOpenCL.so.1";
};

struct MemoryModuleGroup
{
    std::string typeText;
    std::string speedText;
    int64_t capacity = 0;
    int32_t count = 0;
};

// Fills a SystemInfo document with the description of the machine: computer, displays,
// operating system, processors, memory, OpenGL, disks, graphics adapters, features, camera,
// battery and OpenCL, in that order. Runs on the calling thread (seconds); the caller owns the
// document and reads "wmi" afterwards: "ERROR" means the computer-system query failed and
// nothing else was collected.
class SystemInfoCollector
{
public:
    explicit SystemInfoCollector(SystemInfo* info);
    SystemInfoCollector(SystemInfo* info, CollectorSources sources);

    void collect();

private:
    SystemInfo* m_info;
    CollectorSources m_sources;
};

// The total installed memory in whole GiB: the capacities are added first and the sum is then
// cut to GiB, so modules below 1 GiB still count.
uint64_t sumMemoryGiB(const std::vector<MemoryModuleInfo>& modules);

// Groups modules of equal type, speed and capacity; the list is consumed. A new group goes in
// front of those found so far.
std::vector<MemoryModuleGroup> groupMemoryModules(std::vector<MemoryModuleInfo>& modules);

// "2 x 8 Gb DDR3 1600 MHz"; without a known speed the speed part is left out.
std::string memoryGroupText(const MemoryModuleGroup& group);
