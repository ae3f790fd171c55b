/*
 * Turns OpenCL status codes into Failure exceptions: check() throws the text of describe(), which
 * prefers the short word of resultWord() where there is one.
 */
#include "clcall.h"

#include <rz/cl/Exception.h>

namespace wl {

void fail(const std::string& words)
{
    throw Failure(words);
}

const char* resultWord(cl_int code)
{
    switch (code) {
    case CL_OUT_OF_RESOURCES:
    case CL_OUT_OF_HOST_MEMORY:
    case CL_MEM_OBJECT_ALLOCATION_FAILURE:
    case CL_INVALID_BUFFER_SIZE:
        return "OUT_OF_MEMORY";
    default:
        return nullptr;
    }
}

std::string describe(cl_int code, const char* call)
{
    if (const char* word = resultWord(code))
        return word;
    // WL_CHECK passes the whole expression, so "clFinish(queue)" is cut to "clFinish".
    std::string name = call;
    const std::string::size_type paren = name.find('(');
    if (paren != std::string::npos)
        name.resize(paren);
    return std::string("OpenCL error ") + rz::cl::errorName(code) + " (" + std::to_string(code) + ") in " + name;
}

void check(cl_int code, const char* call)
{
    if (code != CL_SUCCESS)
        throw Failure(describe(code, call));
}

void setLocalArg(cl_kernel kernel, cl_uint index, size_t bytes)
{
    // A size with a null pointer is how OpenCL reserves local memory.
    check(clSetKernelArg(kernel, index, bytes, nullptr), "clSetKernelArg");
}

double profiledMs(cl_event first, cl_event last)
{
    cl_ulong start = 0, end = 0;
    check(clGetEventProfilingInfo(first, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr),
          "clGetEventProfilingInfo");
    check(clGetEventProfilingInfo(last, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr),
          "clGetEventProfilingInfo");
    // The times are unsigned, so an end before the start would wrap to a huge number; it gives 0
    // instead.
    return end > start ? double(end - start) / 1.0e6 : 0.0;
}

} // namespace wl
