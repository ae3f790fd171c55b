#pragma once

// Types and constants of the OpenCL C interface. The library itself is bound at run time
// (see Functions.h), never linked, so a machine without a loader still starts.
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 110
#endif
#include <CL/cl.h>
