/*
 * Calls into a test on behalf of the host, with exceptions turned into false plus a text. The
 * error pointer may be null, and it is written only on failure. Output arguments are assigned
 * after the test's call returns, so a throw there leaves their old value.
 */
#include "tfw/testcalls.h"

#include <exception>

namespace tfw {

namespace {

template <class Call>
bool guarded(std::string* error, Call call)
{
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
    } catch (...) {
        if (error)
            *error = "unknown exception";
    }
    return false;
}

} // namespace

bool callConfigure(TestBase* test, const std::string& descriptorJson, std::string* error)
{
    return guarded(error, [&] { test->configure(descriptorJson); });
}

bool callResult(TestBase* test, std::string& json, std::string* error)
{
    return guarded(error, [&] { json = test->result(); });
}

bool callProgress(TestBase* test, float& progress, std::string* error)
{
    return guarded(error, [&] { progress = test->progress(); });
}

bool callError(TestBase* test, std::string& text, std::string* error)
{
    return guarded(error, [&] { text = test->error(); });
}

bool cancelTest(TestBase* test, std::string* error)
{
    // Set before the call, so Runner::run sees the flag even when cancel() throws.
    test->cancelled = true;
    return guarded(error, [&] { test->cancel(); });
}

bool deleteTest(TestBase* test, std::string* error)
{
    return guarded(error, [&] { delete test; });
}

} // namespace tfw
