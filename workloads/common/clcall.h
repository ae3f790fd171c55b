#pragma once

// OpenCL calls of the workloads: failures become wl::Failure with the result word or a plain
// sentence, so that every workload reports them the same way.

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace wl {

// A workload that cannot go on. what() is what the result's error_string shows: one of the
// result words ("FILE_NOT_FOUND", "OUT_OF_MEMORY", ...) or a sentence.
class Failure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& words);

// The result word of an OpenCL error code, or null when the code has none.
const char* resultWord(cl_int code);

// "OUT_OF_MEMORY" for the allocation failures, else "OpenCL error <name> (<code>) in <call>".
std::string describe(cl_int code, const char* call);

// Throws Failure for anything but CL_SUCCESS.
void check(cl_int code, const char* call);

#define WL_CHECK(call) ::wl::check((call), #call)

// Owns one OpenCL object and releases it with the matching clRelease function.
template <class T, cl_int(CL_API_CALL* Release)(T)>
class Handle
{
public:
    Handle() = default;
    explicit Handle(T object) : m_object(object) {}
    Handle(Handle&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        reset(std::exchange(other.m_object, nullptr));
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    void reset(T object = nullptr)
    {
        if (m_object)
            Release(m_object);
        m_object = object;
    }
    T get() const { return m_object; }
    operator T() const { return m_object; }
    T* out()
    {
        reset();
        return &m_object;
    }

private:
    T m_object = nullptr;
};

using Context = Handle<cl_context, clReleaseContext>;
using Queue = Handle<cl_command_queue, clReleaseCommandQueue>;
using Program = Handle<cl_program, clReleaseProgram>;
using Kernel = Handle<cl_kernel, clReleaseKernel>;
using Buffer = Handle<cl_mem, clReleaseMemObject>;
using Event = Handle<cl_event, clReleaseEvent>;

namespace detail {
inline void setArgs(cl_kernel, cl_uint) {}
template <class A, class... Rest>
void setArgs(cl_kernel kernel, cl_uint index, const A& arg, const Rest&... rest)
{
    check(clSetKernelArg(kernel, index, sizeof(A), &arg), "clSetKernelArg");
    setArgs(kernel, index + 1, rest...);
}
template <class T, cl_int(CL_API_CALL* R)(T), class... Rest>
void setArgs(cl_kernel kernel, cl_uint index, const Handle<T, R>& arg, const Rest&... rest)
{
    const T raw = arg.get();
    setArgs(kernel, index, raw, rest...);
}
} // namespace detail

// Sets the kernel's arguments in order; Buffer handles pass their cl_mem.
template <class... Args>
void setArgs(cl_kernel kernel, const Args&... args)
{
    detail::setArgs(kernel, 0, args...);
}

// Local memory of the given size as the argument at index.
void setLocalArg(cl_kernel kernel, cl_uint index, size_t bytes);

// Milliseconds between the start of `first` and the end of `last`, from the queue's profiling
// information (the queue must have been made with profiling enabled).
double profiledMs(cl_event first, cl_event last);

} // namespace wl
