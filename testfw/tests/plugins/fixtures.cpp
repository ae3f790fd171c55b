// Factories of the fixture plug-in: one per behaviour the host must handle.

#include "fixturetest.h"

namespace {

// Counts destroyed objects over all calls of make and is not reset here, so compare two reads to
// learn what one run destroyed.
std::atomic<int> destroyedCount{0};

// The version travels beside the object, so a factory can report 2 and still hand over a real
// object that has to be destroyed.
tfw::CreateTestResult make(FixtureTest::Behaviour behaviour, int throwAt = FixtureTest::None,
                           int version = tfw::kTestApiVersion)
{
    return {new FixtureTest(behaviour, throwAt, &destroyedCount, "fixture"), version};
}

} // namespace

extern "C" {

int tfwfix_destroyed_count()
{
    return destroyedCount.load();
}

tfw::CreateTestResult create_test_finish() { return make(FixtureTest::Finish); }
tfw::CreateTestResult create_test_init_fails() { return make(FixtureTest::FailInit); }
tfw::CreateTestResult create_test_loop() { return make(FixtureTest::Loop); }
tfw::CreateTestResult create_test_version2() { return make(FixtureTest::Finish, FixtureTest::None, 2); }
tfw::CreateTestResult create_test_no_test() { return {nullptr, tfw::kTestApiVersion}; }
// Throws before an object exists, so the destroyed count stays as it was.
tfw::CreateTestResult create_test_factory_throws() { throw std::runtime_error("factory threw"); }
tfw::CreateTestResult create_test_version2_destructor_throws()
{
    return make(FixtureTest::Finish, FixtureTest::AtDestructor, 2);
}
tfw::CreateTestResult create_test_set_context_throws()
{
    return make(FixtureTest::Finish, FixtureTest::AtSetContext);
}
tfw::CreateTestResult create_test_init_throws() { return make(FixtureTest::Finish, FixtureTest::AtInit); }
tfw::CreateTestResult create_test_run_throws() { return make(FixtureTest::Finish, FixtureTest::AtRun); }
tfw::CreateTestResult create_test_init_fails_error_throws()
{
    return make(FixtureTest::FailInit, FixtureTest::AtError);
}
// The flags add up to 4 + 8 + 16 + 32 + 64 = 124. Neither init, run nor setGraphicsContext is
// among them, so the test itself can still finish.
tfw::CreateTestResult create_test_calls_throw()
{
    return make(FixtureTest::Finish, FixtureTest::AtConfigure | FixtureTest::AtResult | FixtureTest::AtProgress
                                         | FixtureTest::AtCancel | FixtureTest::AtDestructor);
}

} // extern "C"
