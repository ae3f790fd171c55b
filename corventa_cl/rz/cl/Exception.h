#pragma once

#include "rz/cl/OpenCL.h"

namespace rz {
namespace cl {

// The name of an OpenCL result code, "CL_UNKNOWN_ERROR" for codes outside the known set.
const char* errorName(cl_int code);

// Writes the ERROR line of a failed OpenCL call to the library log.
void reportError(cl_int result, const char* file, int line);

// A failed OpenCL call. Thrown by value; deliberately not a std::exception, so it is caught
// only where OpenCL failures are expected.
class Exception
{
public:
    // Writes the error to the library log and keeps the name of the code.
    Exception(cl_int result, const char* file, int line);

    const char* name() const noexcept { return m_name; }

private:
    const char* m_name; // static text
};

} // namespace cl
} // namespace rz
