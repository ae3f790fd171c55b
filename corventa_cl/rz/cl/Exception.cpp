/*
 * Translates OpenCL result codes into symbolic names and failed calls into a log line plus a
 * throwable object. Two tables hold the names, one per unbroken range of codes, and errorName
 * derives table and index from the negative code. reportError combines the name with the number
 * and source position and hands the text to the default logger. The Exception constructor uses
 * both, so a failure is logged when the object is created, whether or not anyone catches it.
 */
#include "rz/cl/Exception.h"

#include <ng/formatter.h>
#include <ng/log.h>

namespace rz {
namespace cl {

namespace {

// The codes of the OpenCL 1.1 interface that have a name here: -1 to -14 and -30 to -64.
// Later additions (e.g. -15..-19, -65 and beyond, extension codes) stay unknown on purpose.
constexpr const char* lowNames[] = {
    "CL_DEVICE_NOT_FOUND",                          // -1
    "CL_DEVICE_NOT_AVAILABLE",                      // -2
    "CL_COMPILER_NOT_AVAILABLE",                    // -3
    "CL_MEM_OBJECT_ALLOCATION_FAILURE",             // -4
    "CL_OUT_OF_RESOURCES",                          // -5
    "CL_OUT_OF_HOST_MEMORY",                        // -6
    "CL_PROFILING_INFO_NOT_AVAILABLE",              // -7
    "CL_MEM_COPY_OVERLAP",                          // -8
    "CL_IMAGE_FORMAT_MISMATCH",                     // -9
    "CL_IMAGE_FORMAT_NOT_SUPPORTED",                // -10
    "CL_BUILD_PROGRAM_FAILURE",                     // -11
    "CL_MAP_FAILURE",                               // -12
    "CL_MISALIGNED_SUB_BUFFER_OFFSET",              // -13
    "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST", // -14
};

// Position is the key: entry i belongs to code -30 - i, so index 12 answers -42. Inserting or
// dropping an entry shifts every name after it.
constexpr const char* invalidNames[] = {
    "CL_INVALID_VALUE",                   // -30
    "CL_INVALID_DEVICE_TYPE",             // -31
    "CL_INVALID_PLATFORM",                // -32
    "CL_INVALID_DEVICE",                  // -33
    "CL_INVALID_CONTEXT",                 // -34
    "CL_INVALID_QUEUE_PROPERTIES",        // -35
    "CL_INVALID_COMMAND_QUEUE",           // -36
    "CL_INVALID_HOST_PTR",                // -37
    "CL_INVALID_MEM_OBJECT",              // -38
    "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR", // -39
    "CL_INVALID_IMAGE_SIZE",              // -40
    "CL_INVALID_SAMPLER",                 // -41
    "CL_INVALID_BINARY",                  // -42
    "CL_INVALID_BUILD_OPTIONS",           // -43
    "CL_INVALID_PROGRAM",                 // -44
    "CL_INVALID_PROGRAM_EXECUTABLE",      // -45
    "CL_INVALID_KERNEL_NAME",             // -46
    "CL_INVALID_KERNEL_DEFINITION",       // -47
    "CL_INVALID_KERNEL",                  // -48
    "CL_INVALID_ARG_INDEX",               // -49
    "CL_INVALID_ARG_VALUE",               // -50
    "CL_INVALID_ARG_SIZE",                // -51
    "CL_INVALID_KERNEL_ARGS",             // -52
    "CL_INVALID_WORK_DIMENSION",          // -53
    "CL_INVALID_WORK_GROUP_SIZE",         // -54
    "CL_INVALID_WORK_ITEM_SIZE",          // -55
    "CL_INVALID_GLOBAL_OFFSET",           // -56
    "CL_INVALID_EVENT_WAIT_LIST",         // -57
    "CL_INVALID_EVENT",                   // -58
    "CL_INVALID_OPERATION",               // -59
    "CL_INVALID_GL_OBJECT",               // -60
    "CL_INVALID_BUFFER_SIZE",             // -61
    "CL_INVALID_MIP_LEVEL",               // -62
    "CL_INVALID_GLOBAL_WORK_SIZE",        // -63
    "CL_INVALID_PROPERTY",                // -64
};

// The counts are signed because errorName negates them; a negated size_t would wrap to a huge
// value and break the range tests.
constexpr int lowCount = static_cast<int>(sizeof(lowNames) / sizeof(lowNames[0]));
constexpr int invalidCount = static_cast<int>(sizeof(invalidNames) / sizeof(invalidNames[0]));
// Catches a lost or extra entry at build time, but not two swapped ones.
static_assert(lowCount == 14 && invalidCount == 35, "error name tables out of shape");

} // namespace

// The result points to a string literal, so callers may keep it without copying, as Exception
// does.
const char* errorName(cl_int code)
{
    // The range is tested before the code is negated, which keeps the index inside the table: -1
    // gives 0 and -14 gives 13.
    if (code <= -1 && code >= -lowCount)
        return lowNames[-code - 1];
    // The lower bound is -30 - 35 + 1 = -64, which maps to index 34, the last entry.
    if (code <= -30 && code >= -30 - invalidCount + 1)
        return invalidNames[-code - 30];
    // Also reached by CL_SUCCESS, positive values and the gap from -15 to -29.
    return "CL_UNKNOWN_ERROR";
}

void reportError(cl_int result, const char* file, int line)
{
    // A null file is logged as an empty name.
    const std::string text = ng::Formatter("OpenCL error %s [%s]\nfile: %s, line: %s")
                                 .arg(errorName(result))
                                 .arg(static_cast<int>(result))
                                 .arg(file ? file : "")
                                 .arg(line)
                                 .str();
    ng::log::write(ng::log::defaultLogger(), ng::log::ERROR, text.c_str());
}

// Copying an Exception does not log again; only this constructor writes.
Exception::Exception(cl_int result, const char* file, int line)
    : m_name(errorName(result))
{
    reportError(result, file, line);
}

} // namespace cl
} // namespace rz
