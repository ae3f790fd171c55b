/*
 * Checks LinuxProcessModules against the running test process and FakeProcessModules against
 * hand-made tables. The suite loads fixture B once, which brings in fixture A, and the tests then
 * compare the module list with the loader's own walk and look symbols up module by module. Several
 * lookups use names that dlsym could reach through a dependency or the global scope, where the
 * answer must still be null.
 */
#include "platform/modules/processmodules.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <link.h>

#include <algorithm>
#include <climits>
#include <string>
#include <unistd.h>

// Defined by the executable itself (exported through ENABLE_EXPORTS).
extern "C" int platform_modules_test_marker()
{
    // The value plays no part in the tests, which compare only the function's address.
    return 42;
}

namespace {

using platform::modules::LinuxProcessModules;
using platform::modules::Module;

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Index of the first module whose file name starts with prefix; -1 when none.
int indexOf(const std::vector<Module>& modules, const std::string& prefix)
{
    for (std::size_t i = 0; i < modules.size(); ++i) {
        // Searching backwards from position 0 can match only at the start, so "libc.so" finds
        // "libc.so.6" but not a name that merely contains it.
        if (baseName(modules[i].path).rfind(prefix, 0) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

class ProcessModulesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Global, so the executable's handle reaches B's symbols through the global scope.
        handle = ::dlopen(FIXTURE_B, RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
    }
    // Not closed by the suite, so both fixtures stay loaded while the tests look up their
    // addresses.
    static void* handle;
    LinuxProcessModules system;
};

void* ProcessModulesTest::handle = nullptr;

int countPhdrEntries(struct dl_phdr_info*, size_t, void* data)
{
    ++*static_cast<int*>(data);
    // Zero lets the walk go on; another value would stop it and make the count too small.
    return 0;
}

TEST_F(ProcessModulesTest, ListsModulesInLoadOrderExecutableFirst)
{
    const std::vector<Module> modules = system.modules();
    ASSERT_FALSE(modules.empty());

    // readlink() writes no terminator, so the zeroed buffer and the size less one supply it.
    char exe[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    EXPECT_TRUE(modules[0].executable);
    EXPECT_EQ(modules[0].path, exe);
    EXPECT_EQ(std::count_if(modules.begin(), modules.end(), [](const Module& m) { return m.executable; }), 1);

    EXPECT_EQ(indexOf(modules, "linux-vdso"), -1) << "the vDSO has no file";
    int phdrEntries = 0;
    ::dl_iterate_phdr(countPhdrEntries, &phdrEntries);
    // If the loader walks 8 entries, the list must hold 7.
    EXPECT_EQ(static_cast<int>(modules.size()), phdrEntries - 1) << "only the vDSO is left out";

    const int libc = indexOf(modules, "libc.so");
    const int b = indexOf(modules, "libplatform_modules_fixture_b");
    const int a = indexOf(modules, FIXTURE_A_NAME);
    // Index 0 is the executable and -1 means not found, so this rules out both. The two checks
    // below build on it: b above libc and a above b show that the fixtures were found as well.
    EXPECT_GT(libc, 0);
    // B was opened after start-up; the loader maps it before the dependency it brings in.
    EXPECT_GT(b, libc);
    EXPECT_GT(a, b);
}

TEST_F(ProcessModulesTest, FindsOnlySymbolsTheModuleDefinesItself)
{
    const std::vector<Module> modules = system.modules();
    const Module& exe = modules.at(0);
    // A result of -1 turns into a huge index, for which at() throws, so an absent module fails the
    // test instead of reading outside the vector.
    const Module& libc = modules.at(indexOf(modules, "libc.so"));
    const Module& a = modules.at(indexOf(modules, FIXTURE_A_NAME));
    const Module& b = modules.at(indexOf(modules, "libplatform_modules_fixture_b"));

    struct Case {
        const char* what;
        // Refers into the modules vector above, which must stay unchanged while the table is in
        // use.
        const Module& module;
        const char* name;
        void* expected;
    };
    const Case cases[] = {
        {"own function of B", b, "modfix_b_value", ::dlsym(handle, "modfix_b_value")},
        {"B's dependency's function", b, "modfix_a_value", nullptr},
        {"own function of A", a, "modfix_a_value", ::dlsym(RTLD_DEFAULT, "modfix_a_value")},
        {"global B function via the executable", exe, "modfix_b_value", nullptr},
        {"libc function via the executable", exe, "gnu_get_libc_version", nullptr},
        {"libc function via libc", libc, "gnu_get_libc_version", reinterpret_cast<void*>(&gnu_get_libc_version)},
        {"executable's own function", exe, "platform_modules_test_marker",
         reinterpret_cast<void*>(&platform_modules_test_marker)},
        {"unknown name", b, "no_such_symbol_anywhere", nullptr},
        {"null name", b, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(system.symbol(c.module, c.name), c.expected) << c.what;
        if (c.expected) {
            EXPECT_NE(c.expected, nullptr) << c.what;
        }
    }

    // Both define modfix_shared: each module answers with its own definition.
    using Fn = int (*)();
    // Calling the functions shows which definition was found: 10 can come only from A and 20 only
    // from B.
    const auto sharedOfA = reinterpret_cast<Fn>(system.symbol(a, "modfix_shared"));
    const auto sharedOfB = reinterpret_cast<Fn>(system.symbol(b, "modfix_shared"));
    ASSERT_NE(sharedOfA, nullptr);
    ASSERT_NE(sharedOfB, nullptr);
    EXPECT_EQ(sharedOfA(), 10);
    EXPECT_EQ(sharedOfB(), 20);
}

TEST(FakeProcessModules, AnswersFromItsTables)
{
    // Only its address matters, as a recognisable symbol value.
    int x = 0;
    platform::modules::FakeProcessModules fake;
    fake.entries.push_back({Module{"/bin/app", true}, {}});
    fake.entries.push_back({Module{"/lib/one.so", false}, {{"f", &x}}});
    ASSERT_EQ(fake.modules().size(), 2u);
    EXPECT_EQ(fake.symbol(fake.modules()[1], "f"), &x);
    EXPECT_EQ(fake.symbol(fake.modules()[0], "f"), nullptr);
    // The second lookup found nothing and is logged all the same, in call order.
    EXPECT_EQ(fake.lookups, (std::vector<std::string>{"/lib/one.so:f", "/bin/app:f"}));
}

} // namespace
