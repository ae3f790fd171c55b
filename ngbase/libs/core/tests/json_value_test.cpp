/*
 * Checks JsonValue as a container in memory: changes of type, access by key and index, copies,
 * swaps, and the require_failed exceptions of broken preconditions. Values are built directly
 * rather than parsed, and most tests compare their compact text, since that shows structure and
 * contents in one string. The later tests move values between threads, load the small-block pool
 * with tagged blocks, and overwrite a type code inside a value. These last ones reach below the
 * public interface through the private header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "ng/json.h"
#include "ng/require.h"
#include "ng/serialize.h"
#include "jsonprivate.h"

namespace {

std::string compact(const ng::JsonValue& v)
{
    std::string out;
    ng::serialize(v, out, 1);
    return out;
}

ng::JsonValue numbers(std::vector<double> values)
{
    ng::JsonValue a;
    // Without this an empty list would leave the value null instead of making it an empty array.
    a.makeArray();
    for (double d : values)
        a.push_back(d);
    return a;
}

TEST(JsonValue, DefaultIsNull)
{
    ng::JsonValue v;
    EXPECT_TRUE(v.isNull());
    EXPECT_FALSE(v.isNumber() || v.isString() || v.isBoolean() || v.isArray() || v.isObject());
    EXPECT_STREQ(v.typeAsString(), "null");
    // A null value has no size, not even 0, whereas a read with a default falls back to that
    // default.
    EXPECT_THROW(v.size(), ng::require_failed);
    EXPECT_EQ(v.number(2.5), 2.5);
}

TEST(JsonValue, TypeQueriesAndNames)
{
    struct Case {
        std::function<void(ng::JsonValue&)> make;
        const char* name;
    };
    const std::vector<Case> cases = {
        {[](ng::JsonValue& v) { v = 1.5; }, "number"},
        {[](ng::JsonValue& v) { v = "x"; }, "string"},
        {[](ng::JsonValue& v) { v = true; }, "boolean"},
        {[](ng::JsonValue& v) { v.makeArray(); }, "array"},
        {[](ng::JsonValue& v) { v.makeObject(); }, "object"},
        {[](ng::JsonValue& v) { v.clear(); }, "null"},
    };
    for (const auto& c : cases) {
        ng::JsonValue v;
        // Each case starts from a string, so every change has to replace existing contents, and
        // clear() has something to remove.
        v = "something else";
        c.make(v);
        EXPECT_STREQ(v.typeAsString(), c.name);
        // Each query adds 0 or 1, so the sum shows that no two types are claimed at once and none
        // is missing.
        const int trueCount = v.isNumber() + v.isString() + v.isBoolean() + v.isArray() +
                              v.isObject() + v.isNull();
        EXPECT_EQ(trueCount, 1) << c.name;
    }
}

TEST(JsonValue, ReadsNeverConvert)
{
    ng::JsonValue one;
    one = 1.0;
    // A read with a default gives the default on a wrong type; without one it throws. Neither
    // turns the number into text.
    EXPECT_STREQ(one.string("dflt"), "dflt");
    EXPECT_TRUE(one.boolean(true));
    EXPECT_THROW(one.boolean(), ng::require_failed);

    ng::JsonValue word;
    word = "false";
    // The default is the opposite of what the word says, so converting "false" would show up here.
    EXPECT_TRUE(word.boolean(true));
    EXPECT_EQ(word.number(7), 7);
    EXPECT_STREQ(word.string(), "false");

    ng::JsonValue digit(std::string("1"));
    EXPECT_THROW(digit.number(), ng::require_failed);

    ng::JsonValue null;
    EXPECT_STREQ(null.string("d"), "d");
    // A null default is a default too: it must come back as it is and not be taken for a missing
    // one, which would throw.
    const char* none = nullptr;
    EXPECT_EQ(null.string(none), nullptr);
}

// Each failing operation: its condition, function name and message, and the value unchanged.
TEST(JsonValue, FailedPreconditions)
{
    // make builds the value, op breaks one precondition, and the rest is what the exception must
    // report.
    struct Case {
        const char* name;
        std::function<void(ng::JsonValue&)> make;
        std::function<void(ng::JsonValue&)> op;
        const char* cond;
        const char* function;
        const char* message; // null when none
    };
    auto number = [](ng::JsonValue& v) { v = 4.0; };
    auto text = [](ng::JsonValue& v) { v = "s"; };
    auto three = [](ng::JsonValue& v) { v = numbers({1, 2, 3}); };
    auto emptyArray = [](ng::JsonValue& v) { v.makeArray(); };
    // cond and function are compared letter by letter with the thrown text, so rewording a checked
    // condition or moving it to another function means changing its row. The cast in the first row
    // picks the overload for C strings. The accesses by key and index go through a non-const
    // reference, because the read-only ones give the shared null instead of throwing.
    const std::vector<Case> cases = {
        {"assign null text", text, [](ng::JsonValue& v) { v = static_cast<const char*>(nullptr); },
         "s != NULL", "ng::JsonValue::operator =", nullptr},
        {"member of number", number, [](ng::JsonValue& v) { v["a"]; }, "isObject()",
         "ng::JsonValue::operator []", nullptr},
        {"index past end", three, [](ng::JsonValue& v) { v[3]; },
         "isArray() && 0 <= idx && idx < p->vu.a->size()", "ng::JsonValue::operator []", nullptr},
        {"negative index", three, [](ng::JsonValue& v) { v[-1]; },
         "isArray() && 0 <= idx && idx < p->vu.a->size()", "ng::JsonValue::operator []", nullptr},
        {"index of string", text, [](ng::JsonValue& v) { v[0]; },
         "isArray() && 0 <= idx && idx < p->vu.a->size()", "ng::JsonValue::operator []", nullptr},
        {"back of empty", emptyArray, [](ng::JsonValue& v) { v.back(); },
         "isArray() && !p->vu.a->empty()", "ng::JsonValue::back", nullptr},
        {"beginObject of array", three, [](ng::JsonValue& v) { v.beginObject(); }, "isObject()",
         "ng::JsonValue::beginObject", nullptr},
        {"endObject of number", number, [](ng::JsonValue& v) { v.endObject(); }, "isObject()",
         "ng::JsonValue::endObject", nullptr},
        {"boolean of number", number, [](ng::JsonValue& v) { v.boolean(); }, "isBoolean()",
         "ng::JsonValue::boolean", nullptr},
        {"number of string", text, [](ng::JsonValue& v) { v.number(); }, "isNumber()",
         "ng::JsonValue::number", nullptr},
        {"string of number", number, [](ng::JsonValue& v) { v.string(); }, "isString()",
         "ng::JsonValue::string", nullptr},
        {"push_back value on string", text, [](ng::JsonValue& v) { v.push_back(ng::JsonValue()); },
         "isArray()", "ng::JsonValue::push_back", nullptr},
        {"push_back number on number", number, [](ng::JsonValue& v) { v.push_back(1.0); },
         "isArray()", "ng::JsonValue::push_back", nullptr},
        {"resize of string", text, [](ng::JsonValue& v) { v.resize(2); }, "vt == eArray",
         "ng::JsonDetail::Private::resize", nullptr},
        {"size of string", text, [](ng::JsonValue& v) { v.size(); }, "false",
         "ng::JsonValue::size", "size method is not valid on values of type string"},
        {"size of number", number, [](ng::JsonValue& v) { v.size(); }, "false",
         "ng::JsonValue::size", "size method is not valid on values of type number"},
    };
    for (const auto& c : cases) {
        ng::JsonValue v;
        c.make(v);
        // Kept as text so that the check after the failure covers the type and contents, not just
        // the address.
        const std::string before = compact(v);
        try {
            c.op(v);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const ng::require_failed& e) {
            // Ends just before the line number. What follows must be digits, but no particular
            // number is expected, so the checked code can move within its file.
            const std::string prefix = std::string("cond: (") + c.cond + ") in " + c.function +
                                       ", file: ngbase/libs/core/src/json/json:#";
            EXPECT_EQ(e.location.rfind(prefix, 0), 0u) << c.name << ": " << e.location;
            const std::string line = e.location.substr(prefix.size());
            EXPECT_FALSE(line.empty()) << c.name;
            EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << c.name;
            EXPECT_EQ(e.msg, c.message ? c.message : "") << c.name;
            // Built here a second time in the two forms that what() can have, with and without a
            // message.
            const std::string what = c.message
                ? std::string("Required condition not met. Msg: \"") + c.message + "\", " + e.location
                : "Required condition not met, " + e.location;
            EXPECT_EQ(e.what(), what) << c.name;
        }
        // Runs after the exception is caught: a refused operation must not leave a half-changed
        // value.
        EXPECT_EQ(compact(v), before) << c.name << ": value changed";
    }
}

TEST(JsonValue, ModifiableMemberAccess)
{
    ng::JsonValue v;
    // Access by key turns the null value into an object and adds the missing member as null, so
    // even reading this way on a non-const value can change it.
    ng::JsonValue& a = v["a"];
    EXPECT_TRUE(v.isObject());
    EXPECT_EQ(v.size(), 1u);
    EXPECT_TRUE(a.isNull());

    a = 1.0;
    v["a"] = 2.0; // an existing key: replaced, count unchanged
    EXPECT_EQ(v.size(), 1u);
    EXPECT_EQ(v["a"].number(), 2.0);
    // Assignment changed the member in place, so the reference taken before it still names the
    // same object.
    EXPECT_EQ(&v["a"], &a);
    EXPECT_EQ(&v[std::string("a")], &a);
}

TEST(JsonValue, ReadOnlyAccessGivesSharedNull)
{
    ng::JsonValue obj;
    obj["x"] = 1.0;
    const ng::JsonValue arr = numbers({1, 2, 3});
    const ng::JsonValue& cobj = obj;
    // Made in a lambda because the value has to be const from the start: the index then picks the
    // read-only overload.
    const ng::JsonValue num = [] { ng::JsonValue n; n = 5.0; return n; }();

    // Addresses are compared, not values: a missing key, an index out of range and a value of the
    // wrong type all give the one shared null, and nothing is added or thrown.
    EXPECT_EQ(&cobj["missing"], &ng::sharedNullValue);
    EXPECT_EQ(&arr[7], &ng::sharedNullValue);
    EXPECT_EQ(&arr[-1], &ng::sharedNullValue);
    EXPECT_EQ(&num["x"], &ng::sharedNullValue);
    EXPECT_EQ(&num[0], &ng::sharedNullValue);
    // Because the shared null is an ordinary value, a default can be asked for directly after a
    // missing key.
    EXPECT_EQ(cobj["missing"].number(9.0), 9.0);
    EXPECT_EQ(arr[2].number(), 3.0);
    EXPECT_EQ(cobj["x"].number(), 1.0);
    EXPECT_EQ(obj.size(), 1u); // reading did not add members
    EXPECT_TRUE(ng::sharedNullValue.isNull());
}

TEST(JsonValue, MembersInUnsignedByteOrder)
{
    ng::JsonValue v;
    v["b"] = 1.0;
    // The byte 0xC3 is 195 unsigned but -61 as a signed char. Compared as signed, this key would
    // come first instead of last.
    v["\xC3\xA4"] = 2.0;
    v["a"] = 3.0;
    v["ab"] = 4.0;
    v["Z"] = 5.0;
    std::vector<std::string> keys;
    for (auto it = v.beginObject(); it != v.endObject(); ++it)
        keys.push_back(it.key());
    // "Z" (0x5A) comes before "a" (0x61), and "a" before the longer "ab": plain byte order,
    // without regard to case or language.
    EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "ab", "b", "\xC3\xA4"}));

    const ng::JsonValue& c = v;
    double sum = 0;
    for (auto it = c.beginObject(); it != c.endObject(); ++it)
        sum += it.value().number();
    EXPECT_EQ(sum, 15.0);

    // Iterators of a non-const value give access to the member itself, so values can be changed
    // during the walk.
    for (auto it = v.beginObject(); it != v.endObject(); ++it)
        it.value() = 0.0;
    EXPECT_EQ(compact(v), "{\"Z\":0,\"a\":0,\"ab\":0,\"b\":0,\"\xC3\xA4\":0}");
}

TEST(JsonValue, PushBackAndResize)
{
    struct Case {
        const char* name;
        std::function<void(ng::JsonValue&)> op;
        const char* expected;
    };
    // A null value becomes an array on the first push_back or resize, even with size 0. Shrinking
    // drops elements from the end, and growing fills up with null. The last two rows pass an
    // argument that lives inside the array being changed: [1] pushed onto itself must give
    // [1,[1]], a copy of its state before the call, and not a cycle or a dangling reference.
    const std::vector<Case> cases = {
        {"push_back on null", [](ng::JsonValue& v) { v.push_back(1.0); }, "[1]"},
        {"push_back value on null", [](ng::JsonValue& v) { v.push_back(ng::JsonValue("s")); },
         "[\"s\"]"},
        {"resize 0 on null", [](ng::JsonValue& v) { v.resize(0); }, "[]"},
        {"resize 2 of three", [](ng::JsonValue& v) { v = numbers({1, 2, 3}); v.resize(2); },
         "[1,2]"},
        {"resize 4 of one", [](ng::JsonValue& v) { v = numbers({1}); v.resize(4); },
         "[1,null,null,null]"},
        {"push_back itself", [](ng::JsonValue& v) { v = numbers({1}); v.push_back(v); },
         "[1,[1]]"},
        {"push_back own element",
         [](ng::JsonValue& v) { v = numbers({1, 2}); v.push_back(v[1]); }, "[1,2,2]"},
    };
    for (const auto& c : cases) {
        ng::JsonValue v;
        c.op(v);
        EXPECT_EQ(compact(v), c.expected) << c.name;
    }
}

TEST(JsonValue, ElementReferencesSurviveGrowth)
{
    ng::JsonValue v;
    v.push_back(1.0);
    // Both references are held across a thousand insertions; callers may keep them, so the
    // containers must not move their elements when they grow.
    ng::JsonValue& first = v[0];
    ng::JsonValue o;
    ng::JsonValue& m = o["m"];
    for (int i = 0; i < 1000; ++i) {
        v.push_back(static_cast<double>(i));
        o["k" + std::to_string(i)] = 1.0;
    }
    // The same address alone would not show that the contents are intact, so the value is checked
    // next.
    EXPECT_EQ(&v[0], &first);
    EXPECT_EQ(first.number(), 1.0);
    EXPECT_EQ(&o["m"], &m);
}

TEST(JsonValue, CopiesAreDeep)
{
    ng::JsonValue src;
    src["list"] = numbers({1, 2});
    src["name"] = "x";
    src["inner"]["flag"] = true;

    ng::JsonValue byCtor(src);
    ng::JsonValue byAssign;
    // The target already holds a number, so the assignment has to replace contents and not just
    // fill a null.
    byAssign = 3.0;
    byAssign = src;
    ng::JsonValue byPush;
    byPush.push_back(src);

    const std::string original = compact(src);
    // One copy is changed after another, and each is compared before its own change. If two copies
    // shared any part, the second would already differ from the original text.
    for (ng::JsonValue* copy : {&byCtor, &byAssign, &byPush[0]}) {
        EXPECT_EQ(compact(*copy), original);
        (*copy)["list"].push_back(3.0);
        (*copy)["inner"]["flag"] = false;
        (*copy)["name"] = "changed";
    }
    EXPECT_EQ(compact(src), original);

    // Now the other way round: changing the source must not reach a copy.
    src["list"][0] = 100.0;
    EXPECT_EQ(byCtor["list"][0].number(), 1.0);

    ng::JsonValue& self = src;
    // Source and target are the same object here, so freeing the old contents before copying would
    // lose them. The 100 set above has to survive.
    src = self;
    EXPECT_EQ(compact(src), "{\"inner\":{\"flag\":true},\"list\":[100,2],\"name\":\"x\"}");
}

TEST(JsonValue, SwapAndWholeValueChanges)
{
    ng::JsonValue a, b;
    a = "text";
    b = numbers({1});
    // Remembered while it belongs to b; after the swap the same address must be found through a.
    ng::JsonValue& element = b[0];
    a.swap(b);
    EXPECT_TRUE(b.isString());
    EXPECT_EQ(&a[0], &element); // contents moved, not copied

    a = "own text";
    // string() points into the very text that the assignment replaces, so the new text must be
    // taken before the old one is released.
    a = a.string(); // assigning its own text
    EXPECT_STREQ(a.string(), "own text");

    a.makeObject();
    EXPECT_TRUE(a.isObject());
    // Turning a value into an object or array starts it empty; the earlier contents are gone.
    EXPECT_EQ(a.size(), 0u);
    a.makeArray();
    EXPECT_EQ(a.size(), 0u);
    a = false;
    EXPECT_FALSE(a.boolean());
    a = 3; // an int is a number, not a boolean
    EXPECT_EQ(a.number(), 3.0);
    a = std::size_t(7);
    EXPECT_EQ(a.number(), 7.0);
    a.clear();
    EXPECT_TRUE(a.isNull());
}

TEST(JsonValue, StringsAreByteStrings)
{
    // The length is given because the literal would otherwise end at its zero byte. Both string()
    // and the written text end at that byte, so "b" does not appear.
    const std::string withZero("a\0b", 3);
    ng::JsonValue v(withZero);
    EXPECT_STREQ(v.string(), "a");
    EXPECT_EQ(compact(v), "\"a\"");
}

} // namespace

namespace {

// Makes a value with 3000 members, each an object with a number, a string and a list, so that one
// document takes many small allocations. The same seed gives the same document, which lets results
// be compared across threads.
ng::JsonValue buildDocument(int seed)
{
    ng::JsonValue v;
    for (int i = 0; i < 3000; ++i) {
        ng::JsonValue& m = v["member" + std::to_string(i)];
        // i stays below 100000, so the numbers of two seeds never meet: seed 2 with i = 5 gives
        // 200005.
        m["n"] = static_cast<double>(seed * 100000 + i);
        // The lengths run from 0 to 39 and start again, and the letter shows the seed: seed 3
        // writes "d".
        m["s"] = std::string(i % 40, 'a' + static_cast<char>(seed % 26)).c_str();
        m["list"].push_back(static_cast<double>(i));
        m["list"].push_back(true);
    }
    return v;
}

// Values made on one thread are read and freed on another, while the threads that made them
// have ended; the blocks of ended threads are reused without disturbing live values.
TEST(JsonValue, ValuesMoveBetweenThreads)
{
    // Made on this thread before any other starts, as the reference for all rounds.
    std::vector<std::string> expected;
    for (int t = 0; t < 4; ++t)
        expected.push_back(compact(buildDocument(t)));

    for (int round = 0; round < 3; ++round) {
        // Sized before the threads start and not resized afterwards, so each thread can write to
        // its own slot without a lock.
        std::vector<ng::JsonValue> made(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&made, t] {
                ng::JsonValue v = buildDocument(t);
                // The swap hands over the contents themselves, so blocks allocated by this thread
                // live on after it has ended.
                made[static_cast<std::size_t>(t)].swap(v);
            });
        for (auto& th : threads)
            th.join();

        // Freed on other threads than the ones that made them.
        std::vector<ng::JsonValue> handed(4);
        // Copies made by the main thread from values of ended threads; they must stay intact while
        // the originals are freed below.
        for (int t = 0; t < 4; ++t)
            handed[static_cast<std::size_t>(t)] = made[static_cast<std::size_t>(t)];
        // All threads are joined by now; destroying one that is still joinable would end the
        // process.
        threads.clear();
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&made, t] {
                ng::JsonValue dying;
                // Takes the neighbour's slot, with thread 3 taking slot 0, so no slot is used by
                // two threads.
                dying.swap(made[static_cast<std::size_t>((t + 1) % 4)]);
                ng::JsonValue fresh = buildDocument(t + 10); // reuses what was just freed
                EXPECT_EQ(fresh.size(), 3000u);
            });
        for (auto& th : threads)
            th.join();
        // Compared after all the freeing: a block given out again while a copy still used it would
        // change this text.
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(compact(handed[static_cast<std::size_t>(t)]),
                      expected[static_cast<std::size_t>(t)]) << "round " << round;
    }
}

} // namespace

namespace {

// The small-block pool: no block is handed out twice while in use, across threads, sizes and
// frees on other threads than the allocating one.
TEST(JsonPool, BlocksAreNeverShared)
{
    // The size is kept because the pool wants it back on release, and the tag is the byte the
    // whole block is filled with.
    struct Block {
        unsigned char* p;
        std::size_t size;
        unsigned char tag;
    };
    constexpr int kThreads = 4;
    std::vector<std::vector<Block>> handOver(kThreads);
    // One counter for each thread, so none is shared and no lock is needed; they are read after
    // the joins.
    std::vector<int> corrupt(kThreads, 0);
    auto fill = [](const Block& b) { std::memset(b.p, b.tag, b.size); };
    auto intact = [](const Block& b) {
        for (std::size_t i = 0; i < b.size; ++i)
            if (b.p[i] != b.tag)
                return false;
        return true;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Seeded by the thread's number, so each thread draws the same sequence in every run.
            std::mt19937 rng(static_cast<unsigned>(t));
            std::vector<Block> live;
            for (int i = 0; i < 60000; ++i) {
                // About two of three steps allocate and one releases, so some 20000 of the 60000
                // steps add a block for good and many are live at once.
                if (live.empty() || rng() % 3 != 0) {
                    // The size runs from 1 to 128 bytes. The members are initialised in order, so
                    // the size is drawn before the tag.
                    Block b{nullptr, 1 + rng() % 128, static_cast<unsigned char>(rng())};
                    b.p = static_cast<unsigned char*>(ng::JsonDetail::poolAllocate(b.size));
                    fill(b);
                    live.push_back(b);
                } else {
                    const std::size_t k = rng() % live.size();
                    // If the pool had given this memory to another block as well, that one's fill
                    // would most likely have left a different tag.
                    if (!intact(live[k]))
                        ++corrupt[static_cast<std::size_t>(t)];
                    ng::JsonDetail::poolRelease(live[k].p, live[k].size);
                    // The last block fills the gap, which keeps the removal cheap; the order of
                    // the list does not matter.
                    live[k] = live.back();
                    live.pop_back();
                }
            }
            // Blocks never released during the loop are checked here, after all of this thread's
            // other allocations.
            for (const Block& b : live)
                if (!intact(b))
                    ++corrupt[static_cast<std::size_t>(t)];
            handOver[static_cast<std::size_t>(t)] = live; // freed by another thread below
        });
    for (auto& th : threads)
        th.join();
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Releases the blocks of list (t + 1) % 4 on new threads, so every one of them is
            // freed by a thread that did not allocate it.
            for (const Block& b : handOver[static_cast<std::size_t>((t + 1) % kThreads)])
                ng::JsonDetail::poolRelease(b.p, b.size);
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(corrupt[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

} // namespace

namespace {

// A value whose type code is corrupted is refused by every operation that looks at it.
TEST(JsonValue, InvalidTypeCode)
{
    struct Case {
        const char* name;
        std::function<void(const ng::JsonValue&)> op;
        const char* function;
        const char* file;
        const char* message;
    };
    // The functions named are where the bad code is met, which can lie below the one called: a
    // copy fails in assignDirect, serialize in addValue. The first case also puts the code into
    // its message.
    const std::vector<Case> cases = {
        {"typeAsString", [](const ng::JsonValue& v) { v.typeAsString(); },
         "ng::JsonValue::typeAsString", "ngbase/libs/core/src/json/json", "Invalid type: 42"},
        {"copy", [](const ng::JsonValue& v) { ng::JsonValue copy(v); },
         "ng::JsonDetail::Private::assignDirect", "ngbase/libs/core/src/json/json", ""},
        {"serialize", [](const ng::JsonValue& v) { std::string s; ng::serialize(v, s, 0); },
         "ng::JsonDetail::Serializator::addValue", "ngbase/libs/core/src/json/serialize", ""},
    };
    ng::JsonValue v;
    ng::JsonDetail::Private* content;
    // Copies the pointer out of the value's own bytes, since the public interface gives no way to
    // set a type code. This relies on the handle starting with that pointer.
    std::memcpy(&content, &v, sizeof content); // the handle's one member
    content->vt = 42;
    for (const auto& c : cases) {
        try {
            c.op(v);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const ng::require_failed& e) {
            // The condition is the literal false because these checks sit where no known type
            // matched. The line number is left out, as above.
            const std::string prefix = std::string("cond: (false) in ") + c.function +
                                       ", file: " + c.file + ":#";
            EXPECT_EQ(e.location.rfind(prefix, 0), 0u) << c.name << ": " << e.location;
            EXPECT_EQ(e.msg, c.message) << c.name;
        }
    }
    // Set back to what a default value has, so that v's destructor at the end of the test meets a
    // valid type code.
    content->vt = ng::JsonValue::eNull;
}

} // namespace
