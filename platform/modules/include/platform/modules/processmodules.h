#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::modules {

// One module of the process: the executable or a loaded shared object.
struct Module {
    std::string path;       // as the loader names it; the executable's own path for it
    bool executable = false;
};

// The loaded modules of the current process and the symbols each one defines itself.
class ProcessModules {
public:
    virtual ~ProcessModules() = default;
    // In load order, the executable first.
    virtual std::vector<Module> modules() = 0;
    // The address of name when module defines it itself (a definition that module merely
    // reaches through its dependencies does not count); null otherwise.
    virtual void* symbol(const Module& module, const char* name) = 0;
};

// dl_iterate_phdr for the list (modules that cannot be opened, such as the vDSO, are left
// out), dlsym with a dladdr check for the symbols.
class LinuxProcessModules : public ProcessModules {
public:
    std::vector<Module> modules() override;
    void* symbol(const Module& module, const char* name) override;
};

// A fixed module list with fixed symbol tables, for tests.
class FakeProcessModules : public ProcessModules {
public:
    struct Entry {
        Module module;
        std::map<std::string, void*> symbols;
    };
    std::vector<Entry> entries;
    std::vector<std::string> lookups; // "<path>:<name>" for every symbol() call

    std::vector<Module> modules() override;
    void* symbol(const Module& module, const char* name) override;
};

// The process's own modules (a LinuxProcessModules), created on first use.
ProcessModules& systemProcessModules();

} // namespace platform::modules
