#pragma once

#include "clcall.h"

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
    Queue queue;
    Program program;

    // Builds `source` for this device. On failure throws Failure("SHADER_ERROR") and leaves
    // the compiler's log in `log`.
    void build(const std::string& source, const std::string& options, std::string& log);

    Kernel kernel(const char* name) const;
    Buffer buffer(size_t bytes, cl_mem_flags flags = CL_MEM_READ_WRITE, const void* host = nullptr) const;
    void write(cl_mem buffer, size_t bytes, const void* data, size_t offset = 0) const;
    void read(cl_mem buffer, size_t bytes, void* data, size_t offset = 0) const;
    // Enqueues a kernel over global (and optional local) sizes; dims 1 to 3. `event` may be null.
    void run(cl_kernel kernel, std::initializer_list<size_t> global, std::initializer_list<size_t> local = {},
             cl_event* event = nullptr) const;
    void finish() const;
};

// Opens every device of the configuration at `configIndex` of the list the client builds
// (rz::cl). Throws Failure with a sentence when there is no such configuration or OpenCL fails.
std::vector<std::unique_ptr<Device>> openConfiguration(int configIndex);

} // namespace wl
