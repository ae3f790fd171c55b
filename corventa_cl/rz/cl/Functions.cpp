/*
 * Binds the OpenCL entry points from a shared library and decides which table callers use. A
 * replacement in one atomic slot wins over the runtime binding. ScopedFunctions saves and restores
 * that slot, so nested scopes must end in reverse order.
 */
#include "rz/cl/Functions.h"

#include <atomic>
#include <dlfcn.h>

namespace rz {
namespace cl {

namespace {

std::atomic<const Functions*>& replacementSlot()
{
    static std::atomic<const Functions*> slot{nullptr};
    return slot;
}

template <typename T>
T resolve(void* library, const char* symbol)
{
    // A missing symbol yields null, which bindLibrary detects through complete().
    return reinterpret_cast<T>(dlsym(library, symbol));
}

} // namespace

bool bindLibrary(const char* fileName, Functions& out)
{
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;

    // Filled locally so that a partial binding never reaches `out`.
    Functions bound;
    bound.getPlatformIDs = resolve<Functions::GetPlatformIDs>(library, "clGetPlatformIDs");
    bound.getPlatformInfo = resolve<Functions::GetPlatformInfo>(library, "clGetPlatformInfo");
    bound.getDeviceIDs = resolve<Functions::GetDeviceIDs>(library, "clGetDeviceIDs");
    bound.getDeviceInfo = resolve<Functions::GetDeviceInfo>(library, "clGetDeviceInfo");
    if (!bound.complete()) {
        dlclose(library);
        return false;
    }
    out = bound;
    return true;
}

const Functions* runtimeFunctions()
{
    // Bound once; the library is never unloaded, so the pointers stay valid until exit.
    static const Functions* const bound = [] {
        // Static, because its address is handed out; a failed load is remembered as null and not
        // retried.
        static Functions table;
        return bindLibrary(runtimeLibraryName, table) ? &table : nullptr;
    }();
    return bound;
}

bool canLoadRuntime()
{
    return runtimeFunctions() != nullptr;
}

const Functions* activeFunctions()
{
    // While a replacement is installed, this call does not load the runtime.
    if (const Functions* replacement = replacementSlot().load())
        return replacement;
    return runtimeFunctions();
}

void setFunctions(const Functions* replacement)
{
    replacementSlot().store(replacement);
}

ScopedFunctions::ScopedFunctions(const Functions& replacement)
    : m_previous(replacementSlot().exchange(&replacement))
{
}

ScopedFunctions::~ScopedFunctions()
{
    replacementSlot().store(m_previous);
}

} // namespace cl
} // namespace rz
