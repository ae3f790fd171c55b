#include "platform/modules/processmodules.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace platform::modules {

namespace {

std::string executablePath()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The loader's handle of an already loaded module, with a reference the caller drops.
void* openLoaded(const Module& module)
{
    if (module.executable)
        return ::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    return ::dlopen(module.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
}

// Only notes the entries: the loader's lock is held during the walk, so nothing is opened here.
int collect(struct dl_phdr_info* info, size_t, void* data)
{
    auto& out = *static_cast<std::vector<Module>*>(data);
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    Module m;
    if (out.empty() && name[0] == '\0')
        m.executable = true;
    else if (name[0] == '\0')
        return 0;
    else
        m.path = name;
    out.push_back(m);
    return 0;
}

} // namespace

std::vector<Module> LinuxProcessModules::modules()
{
    std::vector<Module> entries;
    ::dl_iterate_phdr(collect, &entries);
    std::vector<Module> out;
    for (Module& m : entries) {
        if (m.executable) {
            m.path = executablePath();
        } else if (::access(m.path.c_str(), F_OK) != 0) {
            continue; // the vDSO has a loader entry but no file behind it
        }
        void* handle = openLoaded(m);
        if (!handle)
            continue; // unloaded since the walk
        ::dlclose(handle);
        out.push_back(m);
    }
    return out;
}

void* LinuxProcessModules::symbol(const Module& module, const char* name)
{
    if (!name)
        return nullptr;
    void* handle = openLoaded(module);
    if (!handle)
        return nullptr;
    void* address = ::dlsym(handle, name);
    void* result = nullptr;
    if (address) {
        // dlsym also searches the module's dependencies (and, for the executable, the global
        // scope): keep the address only when the module itself defines it.
        struct link_map* own = nullptr;
        struct link_map* defining = nullptr;
        Dl_info info;
        if (::dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0
            && ::dladdr1(address, &info, reinterpret_cast<void**>(&defining), RTLD_DL_LINKMAP) != 0
            && defining == own)
            result = address;
    }
    ::dlclose(handle);
    return result;
}

ProcessModules& systemProcessModules()
{
    static LinuxProcessModules modules;
    return modules;
}

} // namespace platform::modules
