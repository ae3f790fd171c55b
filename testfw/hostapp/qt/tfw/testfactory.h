#pragma once

#include "tfw/testbase.h"

#include <string>

namespace platform::modules {
class ProcessModules;
}

// The host's handle to one test factory, found by name among the modules of the process.
class TestFactory
{
public:
    // Looks up "create_test_" + factoryMethod in the process's modules, first module first.
    // A name that is not made of letters, digits and "_" is not looked up at all.
    explicit TestFactory(const char* factoryMethod);
    TestFactory(const char* factoryMethod, platform::modules::ProcessModules& modules);

    bool isValid() const;

    // Calls the factory. Null when there is no factory, it makes no test, it throws, or the
    // test implements another API version (that test is deleted at once).
    tfw::TestBase* create() const;

    // Letters, digits and "_" only, and not empty.
    static bool isValidFactoryMethod(const char* factoryMethod);

private:
    tfw::CreateTestFunction m_function = nullptr;
};
