/*
 * Answers module and symbol queries from the entries a test fills in, logging each symbol lookup,
 * found or not.
 */
#include "platform/modules/processmodules.h"

namespace platform::modules {

std::vector<Module> FakeProcessModules::modules()
{
    std::vector<Module> out;
    for (const Entry& e : entries)
        out.push_back(e.module);
    return out;
}

void* FakeProcessModules::symbol(const Module& module, const char* name)
{
    lookups.push_back(module.path + ":" + (name ? name : ""));
    for (const Entry& e : entries) {
        // The first entry matching in both path and flag decides; later duplicates are not tried.
        if (e.module.path == module.path && e.module.executable == module.executable) {
            const auto it = e.symbols.find(name ? name : "");
            return it == e.symbols.end() ? nullptr : it->second;
        }
    }
    return nullptr;
}

} // namespace platform::modules
