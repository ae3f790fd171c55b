#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "ng/deserialize.h"

// An allocation failure on demand: the next operator new after failNew is set throws.
namespace {
bool failNew = false;
}

void* operator new(std::size_t size)
{
    if (failNew) {
        failNew = false;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// A string longer than the short-string buffer needs the heap while the tree is built.
const char* const kDocument = "{\"key\": \"a text far longer than any short string buffer\"}";

TEST(JsonFailure, AllocationFailureWithHolder)
{
    ng::JsonValue target;
    target = 7.0;
    ng::JsonError error;
    failNew = true;
    ng::deserialize(target, kDocument, &error);
    failNew = false;
    EXPECT_TRUE(error.failed);
    EXPECT_EQ(error.message, "Exception caught during JSON parsing: std::bad_alloc");
    EXPECT_EQ(target.number(), 7.0);
}

TEST(JsonFailure, AllocationFailureWithoutHolderPropagates)
{
    ng::JsonValue target;
    target = 7.0;
    failNew = true;
    bool caught = false;
    try {
        ng::deserialize(target, kDocument, nullptr);
    } catch (const std::bad_alloc&) {
        caught = true;
    }
    failNew = false;
    EXPECT_TRUE(caught);
    EXPECT_EQ(target.number(), 7.0);

    ng::deserialize(target, kDocument, nullptr); // and it works again afterwards
    EXPECT_STREQ(target["key"].string(), "a text far longer than any short string buffer");
}

} // namespace
