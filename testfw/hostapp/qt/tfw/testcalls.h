#pragma once

#include "tfw/testbase.h"

#include <string>

// Calls into plug-in code from the GUI thread. A plug-in that throws must not end the
// process: each call catches what the test throws, returns false and gives the exception's
// text in *error (when error is not null); the caller then treats the test as failed.
namespace tfw {

bool callConfigure(TestBase* test, const std::string& descriptorJson, std::string* error);
bool callResult(TestBase* test, std::string& json, std::string* error);
bool callProgress(TestBase* test, float& progress, std::string* error);
// The test's own text of why it failed.
bool callError(TestBase* test, std::string& text, std::string* error);
// Sets the cancelled flag first, then asks the test to stop.
bool cancelTest(TestBase* test, std::string* error);
// Deletes the test through its virtual destructor; null is ignored.
bool deleteTest(TestBase* test, std::string* error);

} // namespace tfw
