/*
 * Registers the types that tfw signals carry with Qt's meta-type system, which needs them to queue
 * arguments between threads.
 */
#include "tfw/metatypes.h"

#include <string>
#include <vector>

namespace tfw {

void registerMetaTypes()
{
    // A function-local static is initialised once, even when threads race, so repeated calls cost
    // nothing.
    static const bool registered = [] {
        qRegisterMetaType<tfw::TestBase*>("tfw::TestBase*");
        qRegisterMetaType<std::string>("std::string");
        qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
        qRegisterMetaType<tfw::TestList>("tfw::TestList");
        qRegisterMetaType<tfw::TestResult>("tfw::TestResult");
        qRegisterMetaType<tfw::TestResultList>("tfw::TestResultList");
        qRegisterMetaType<tfw::Descriptor>("tfw::Descriptor");
        return true;
    }();
    (void)registered;
}

} // namespace tfw
