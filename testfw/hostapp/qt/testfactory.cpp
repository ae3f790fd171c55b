/*
 * Finds a test plug-in's factory function by name among the modules loaded in the process and
 * creates tests with it. The constructor checks the name, adds the prefix and keeps the address it
 * finds; isValid tells whether there is one. create then calls it and hands out only tests built
 * for this API version, so the plug-ins must be loaded before the factory is constructed.
 */
#include "tfw/testfactory.h"

#include "tfw/testcalls.h"

#include <platform/modules/processmodules.h>

#include <ng/formatter.h>
#include <ng/log.h>

#include <exception>

TestFactory::TestFactory(const char* factoryMethod)
    : TestFactory(factoryMethod, platform::modules::systemProcessModules())
{
}

TestFactory::TestFactory(const char* factoryMethod, platform::modules::ProcessModules& modules)
{
    // The name comes from the service; it must not reach the loader as anything but a plain
    // identifier.
    if (!isValidFactoryMethod(factoryMethod)) {
        ng::log::write(ng::log::defaultLogger(), ng::log::WARN, "invalid factory method name");
        return;
    }
    const std::string name = std::string(tfw::kFactoryPrefix) + factoryMethod;
    // The first module that has the symbol wins, so the order of the modules decides between
    // duplicates.
    for (const platform::modules::Module& module : modules.modules()) {
        if (void* address = modules.symbol(module, name.c_str())) {
            m_function = reinterpret_cast<tfw::CreateTestFunction>(address);
            return;
        }
    }
}

bool TestFactory::isValidFactoryMethod(const char* factoryMethod)
{
    if (!factoryMethod || !*factoryMethod)
        return false;
    for (const char* c = factoryMethod; *c; ++c) {
        // Explicit ASCII ranges do not depend on the locale, as isalnum would. "run_1" passes,
        // "a.b" does not; a leading digit is accepted because the name follows a prefix.
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')
                        || *c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool TestFactory::isValid() const
{
    return m_function != nullptr;
}

tfw::TestBase* TestFactory::create() const
{
    if (!m_function)
        return nullptr;
    // The factory is plug-in code, so a throw is logged and becomes null like the other failures.
    tfw::CreateTestResult made{nullptr, 0};
    try {
        made = m_function();
    } catch (const std::exception& e) {
        ng::log::write(ng::log::defaultLogger(), ng::log::ERROR,
                       ng::Formatter("test factory failed: %s")(e.what()));
        return nullptr;
    } catch (...) {
        ng::log::write(ng::log::defaultLogger(), ng::log::ERROR, "test factory failed: unknown exception");
        return nullptr;
    }
    if (!made.test)
        return nullptr;
    // The versions must be equal; a newer test is refused as well. The caller receives the pointer
    // and nothing here keeps it.
    if (made.version == tfw::kTestApiVersion)
        return made.test;
    ng::log::write(ng::log::defaultLogger(), ng::log::ERROR,
                   ng::Formatter("API version mismatch: test: %s, factory: %s")(made.version, tfw::kTestApiVersion));
    // A refused test never reaches the caller, so it has to be deleted here.
    std::string error;
    if (!tfw::deleteTest(made.test, &error))
        ng::log::write(ng::log::defaultLogger(), ng::log::ERROR,
                       ng::Formatter("test threw in destructor: %s")(error.c_str()));
    return nullptr;
}
