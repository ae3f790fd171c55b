#pragma once

// The tfw types that travel as Qt signal arguments. Include this header instead of
// declaring them again (a second Q_DECLARE_METATYPE of a type does not compile).

#include "tfw/descriptor.h"
#include "tfw/testbase.h"
#include "tfw/testlist.h"
#include "tfw/testresult.h"

#include <QMetaType>

Q_DECLARE_METATYPE(tfw::TestBase*)
Q_DECLARE_METATYPE(tfw::TestList)
Q_DECLARE_METATYPE(tfw::TestResult)
Q_DECLARE_METATYPE(tfw::TestResultList)
Q_DECLARE_METATYPE(tfw::Descriptor)

namespace tfw {

// Registers, under the normalised names that signal signatures use, every type that crosses
// threads in a queued signal: "tfw::TestBase*", "std::string", "std::vector<std::string>", and
// the tfw records. Without it a queued signal carrying them would be dropped with only a
// warning. Call before the first connect; repeated calls are harmless.
void registerMetaTypes();

} // namespace tfw
