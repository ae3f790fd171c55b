/*
 * Checks how device discovery turns the answers of an OpenCL runtime into a list of
 * configurations, with scripted machines in place of a driver. A test composes a FakeMachine from
 * devices and platforms and puts it in force by constructing a FakeRuntime. It then calls into
 * rz::cl and compares the list, the context descriptors, the exception or the text on standard
 * output with literal expectations. The runtime object must stay alive during the call, since it
 * is what routes the OpenCL functions to the machine. The last tests cover the error names, the
 * error check and an empty function table, which need no machine.
 */
#include "rz/cl/Base.h"
#include "rz/cl/FakeRuntime.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

// Defined outside the unnamed namespace so that argument-dependent lookup finds it when
// std::vector compares its elements. Inside that namespace, comparing two Configs would not
// compile.
bool operator==(const ConfigInfo& a, const ConfigInfo& b)
{
    // All four fields count, so a case also fails when only the status comment of an entry
    // differs.
    return a.name == b.name && a.type == b.type && a.available == b.available &&
           a.comment == b.comment;
}

// GoogleTest finds this overload by argument-dependent lookup and uses it to print mismatching
// lists. The output has the shape of the initialisers in the case tables, so actual and expected
// entries can be compared by eye.
void PrintTo(const ConfigInfo& c, std::ostream* os)
{
    *os << "{\"" << c.name << "\", \"" << c.type << "\", " << (c.available ? "true" : "false")
        << ", \"" << c.comment << "\"}";
}

namespace {

using Configs = std::vector<ConfigInfo>;
using FakeDevice = rz::cl::fake::Device;
using FakePlatform = rz::cl::fake::Platform;
using FakeMachine = rz::cl::fake::Machine;
using FakeRuntime = rz::cl::fake::Runtime;
using rz::cl::fake::cpu;
using rz::cl::fake::gpu;

// The order of the vector is the order in which the runtime reports the devices, and thereby the
// device index that deviceId() and the descriptors use. The platform keeps its default results; a
// test that needs a failing device count sets it afterwards.
FakePlatform platformOf(std::vector<FakeDevice> devices)
{
    FakePlatform p;
    p.devices = std::move(devices);
    return p;
}

// The position in the vector is the platform index, so tests can address a platform through
// machine.platforms[p] or platformId(p).
FakeMachine machineOf(std::vector<FakePlatform> platforms)
{
    FakeMachine m;
    m.platforms = std::move(platforms);
    return m;
}

// Overrides the type bits that cpu() or gpu() set, which allows combinations those two don't
// offer, such as CPU and GPU at once. The device is taken by value, so a case table can pass a
// temporary and gets the changed copy back.
FakeDevice withType(FakeDevice d, cl_device_type type)
{
    d.ulong(CL_DEVICE_TYPE, type);
    return d;
}

// Replaces name and vendor by texts that are reported without a closing NUL. The reported size is
// then the only sign of where the text ends, and a reader that relies on a terminator would run
// past it.
FakeDevice unterminated(FakeDevice d, const std::string& name, const std::string& vendor)
{
    d.text(CL_DEVICE_NAME, name, false).text(CL_DEVICE_VENDOR, vendor, false);
    return d;
}

// One machine and the complete list it must produce. The order of the expected entries matters,
// since the vectors are compared element by element.
struct EnumerationCase
{
    const char* label;
    FakeMachine machine;
    Configs expected;
};

// Pins the layout of the list: first the single devices of all platforms in runtime order, then
// the groups platform by platform. Within a platform, groups of identical devices precede the
// shared-memory group. In the case with b-cpu and B-cpu, "B-cpu (x2)" comes first although a b-cpu
// device was reported first, because 'B' (66) sorts before 'b' (98).
TEST(EnumerateConfigs, BuildsSingleDevicesThenGroups)
{
    // A shared-memory group takes its vendor prefix and availability from its last member: "Core"
    // of VendorA with "Graphics" of VendorB becomes "VendorB: Core + Graphics". An mGPU group
    // behaves differently, as one unavailable member makes it unavailable. Devices with equal
    // names still form one mGPU group when their versions differ, as the Tesla case shows.
    const EnumerationCase cases[] = {
        {"CPU and iGPU sharing memory form a group named by the later member's vendor",
         machineOf({platformOf({cpu("Core", "VendorA"), gpu("Graphics", CL_TRUE, "VendorB")})}),
         {{"VendorA: Core", "CPU", true, ""},
          {"VendorB: Graphics", "iGPU", true, ""},
          {"VendorB: Core + Graphics", "CPU-iGPU", true, ""}}},
        {"two identical dGPUs",
         machineOf({platformOf({gpu("Radeon", CL_FALSE), gpu("Radeon", CL_FALSE)})}),
         {{"VendorA: Radeon", "dGPU", true, ""},
          {"VendorA: Radeon", "dGPU", true, ""},
          {"VendorA: Radeon (x2)", "mGPU", true, ""}}},
        {"three identical dGPUs",
         machineOf({platformOf(
             {gpu("Radeon", CL_FALSE), gpu("Radeon", CL_FALSE), gpu("Radeon", CL_FALSE)})}),
         {{"VendorA: Radeon", "dGPU", true, ""},
          {"VendorA: Radeon", "dGPU", true, ""},
          {"VendorA: Radeon", "dGPU", true, ""},
          {"VendorA: Radeon (x3)", "mGPU", true, ""}}},
        {"separator only between shared-memory members",
         machineOf({platformOf({gpu("Discrete", CL_FALSE), cpu("Core"), gpu("Graphics", CL_TRUE)})}),
         {{"VendorA: Discrete", "dGPU", true, ""},
          {"VendorA: Core", "CPU", true, ""},
          {"VendorA: Graphics", "iGPU", true, ""},
          {"VendorA: Core + Graphics", "CPU-iGPU", true, ""}}},
        {"a single-device platform never groups",
         machineOf({platformOf({cpu("Core")})}),
         {{"VendorA: Core", "CPU", true, ""}}},
        {"identical devices of any type group, names in byte order, before CPU-iGPU",
         machineOf({platformOf({cpu("b-cpu"), cpu("B-cpu"), cpu("b-cpu"), cpu("B-cpu")})}),
         {{"VendorA: b-cpu", "CPU", true, ""},
          {"VendorA: B-cpu", "CPU", true, ""},
          {"VendorA: b-cpu", "CPU", true, ""},
          {"VendorA: B-cpu", "CPU", true, ""},
          {"VendorA: B-cpu (x2)", "mGPU", true, ""},
          {"VendorA: b-cpu (x2)", "mGPU", true, ""},
          {"VendorA: b-cpu + B-cpu + b-cpu + B-cpu", "CPU-iGPU", true, ""}}},
        {"groups of all platforms after the single devices of all platforms",
         machineOf({platformOf({cpu("Core", "P0"), gpu("Graphics", CL_TRUE, "P0")}),
                    platformOf({gpu("Radeon", CL_FALSE, "P1"), gpu("Radeon", CL_FALSE, "P1")})}),
         {{"P0: Core", "CPU", true, ""},
          {"P0: Graphics", "iGPU", true, ""},
          {"P1: Radeon", "dGPU", true, ""},
          {"P1: Radeon", "dGPU", true, ""},
          {"P0: Core + Graphics", "CPU-iGPU", true, ""},
          {"P1: Radeon (x2)", "mGPU", true, ""}}},
        {"an mGPU group with one unavailable member is unavailable",
         machineOf({platformOf({gpu("Tesla", CL_FALSE, "VendorA", "OpenCL 1.2"),
                                gpu("Tesla", CL_FALSE, "VendorA", "OpenCL 1.0")})}),
         {{"VendorA: Tesla", "dGPU", true, ""},
          {"VendorA: Tesla", "dGPU", false, "STATUS_OCL10"},
          {"VendorA: Tesla (x2)", "mGPU", false, "STATUS_OCL10"}}},
        // The group's availability is its last member's; the comment only matters when the
        // group is unavailable.
        {"a CPU-iGPU group takes the availability of its last member",
         machineOf({platformOf({cpu("Core", "GenuineIntel"), gpu("Graphics", CL_TRUE, "AMD")})}),
         {{"GenuineIntel: Core", "CPU", false, "STATUS_INTEL_ON_AMD"},
          {"AMD: Graphics", "iGPU", true, ""},
          {"AMD: Core + Graphics", "CPU-iGPU", true, "STATUS_INTEL_ON_AMD"}}},
        {"a CPU-iGPU group whose last member is unavailable is unavailable",
         machineOf({platformOf({cpu("Core", "AMD"),
                                gpu("Graphics", CL_TRUE, "AMD", "OpenCL 1.1 Old")})}),
         {{"AMD: Core", "CPU", true, ""},
          {"AMD: Graphics", "iGPU", false, "STATUS_OCL_OLDDRIVER"},
          {"AMD: Core + Graphics", "CPU-iGPU", false, "STATUS_OCL_OLDDRIVER"}}},
        {"whitespace in runtime texts is collapsed",
         machineOf({platformOf({gpu("  Big\t\tGPU\r\n  Name ", CL_FALSE, " Vendor\tA "),
                                gpu("   ", CL_FALSE, "Blank")})}),
         {{"Vendor A: Big GPU Name", "dGPU", true, ""}, {"Blank: ", "dGPU", true, ""}}},
        {"device types by bit, accelerators and unknown kinds",
         machineOf({platformOf({withType(cpu("Acc", "V", "OpenCL 1.2", CL_FALSE),
                                         CL_DEVICE_TYPE_ACCELERATOR),
                                withType(cpu("Custom", "V", "OpenCL 1.2", CL_FALSE),
                                         (1 << 4) | CL_DEVICE_TYPE_DEFAULT), // custom
                                withType(cpu("Both", "V", "OpenCL 1.2", CL_FALSE),
                                         CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU)})}),
         {{"V: Acc", "ACC", true, ""}, {"V: Custom", "", true, ""}, {"V: Both", "CPU", true, ""}}},
        {"texts end at the first NUL or at the reported size",
         machineOf({platformOf({gpu(std::string("Name\0junk", 9), CL_FALSE, "Vendor"),
                                unterminated(gpu("", CL_FALSE), "Bare", "Unterminated")})}),
         {{"Vendor: Name", "dGPU", true, ""}, {"Unterminated: Bare", "dGPU", true, ""}}},
    };
    for (const EnumerationCase& c : cases) {
        // Lives for one iteration only, so the table is taken down before the next case installs
        // its own machine.
        FakeRuntime runtime(c.machine);
        Configs configs;
        // A selected index of -1 matches no configuration, and no descriptor list is passed, so
        // this call only builds the list.
        rz::cl::enumerateConfigs(configs, -1, true, false);
        EXPECT_EQ(configs, c.expected) << c.label;
    }
}

// One device's vendor and version texts with the status that must follow from them.
struct StatusCase
{
    const char* vendor;
    const char* version;
    bool available;
    const char* comment;
};

// Shows which rule wins when several apply. GenuineIntel with OpenCL 1.1 yields
// STATUS_OCL_OLDDRIVER and with 1.0 STATUS_OCL10, so the version is judged before the vendor. The
// NVIDIA exemption ignores case but covers version 1.1 only; with 1.0 such a device is refused
// like the others.
TEST(EnumerateConfigs, AppliesTheStatusRulesInOrder)
{
    const StatusCase cases[] = {
        {"AuthenticAMD", "OpenCL 1.2 AMD-APP", true, ""},
        {"GenuineIntel", "OpenCL 1.2", false, "STATUS_INTEL_ON_AMD"},
        {"genuineintel", "OpenCL 1.2", true, ""}, // the Intel test is case-sensitive
        {"GenuineIntel", "OpenCL 1.1", false, "STATUS_OCL_OLDDRIVER"},
        {"GenuineIntel", "OpenCL 1.0", false, "STATUS_OCL10"},
        {"AMD", "OpenCL 1.0", false, "STATUS_OCL10"},
        {"AMD", "OpenCL 1.1 AMD-APP", false, "STATUS_OCL_OLDDRIVER"},
        {"NVIDIA Corporation", "OpenCL 1.1 CUDA", true, ""},
        {"nViDiA", "OpenCL 1.1 CUDA", true, ""},
        {"NVIDIA Corporation", "OpenCL 1.0 CUDA", false, "STATUS_OCL10"},
        {"AMD", "OpenCL 3.0", true, ""},
    };
    for (const StatusCase& c : cases) {
        // A lone device without shared memory forms no group, so the expected list has exactly one
        // entry and shows the status of the device itself. The platform is given no vendor text,
        // which leaves the Intel rule in force.
        const FakeMachine machine = machineOf({platformOf({gpu("Device", CL_FALSE, c.vendor, c.version)})});
        FakeRuntime runtime(machine);
        const Configs expected = {{std::string(c.vendor) + ": Device", "dGPU", c.available, c.comment}};
        EXPECT_EQ(rz::cl::listConfigs(), expected) << c.vendor << " / " << c.version;
    }
}

// The vendor rule is for AMD's runtime on an Intel processor. PoCL names its CPU device after
// the processor's maker, so an Intel processor under PoCL runs; the other rules still apply.
TEST(EnumerateConfigs, AnIntelProcessorUnderPoclIsNotRefused)
{
    struct PlatformCase
    {
        const char* label;
        const char* platformVendor; // null: the platform has no vendor text
        cl_int vendorFailure;       // what the vendor query answers instead, if not CL_SUCCESS
        const char* deviceVersion;
        bool available;
        const char* comment;
    };
    // The last three cases show that the exemption needs the full PoCL vendor text. A shorter
    // "pocl", a missing text or a query that fails leaves the Intel rule in force, and the failing
    // platform query does not end the enumeration as a failing device query does.
    const PlatformCase cases[] = {
        {"PoCL", "The pocl project", CL_SUCCESS, "OpenCL 3.0 PoCL 3.1", true, ""},
        {"PoCL with an old version", "The pocl project", CL_SUCCESS, "OpenCL 1.1 PoCL", false,
         "STATUS_OCL_OLDDRIVER"},
        {"AMD's runtime", "Advanced Micro Devices, Inc.", CL_SUCCESS, "OpenCL 1.2 AMD-APP", false,
         "STATUS_INTEL_ON_AMD"},
        {"a vendor that is not PoCL's", "pocl", CL_SUCCESS, "OpenCL 1.2", false,
         "STATUS_INTEL_ON_AMD"},
        {"no vendor text", nullptr, CL_SUCCESS, "OpenCL 1.2", false, "STATUS_INTEL_ON_AMD"},
        {"a failing vendor query", "The pocl project", CL_INVALID_PLATFORM, "OpenCL 1.2", false,
         "STATUS_INTEL_ON_AMD"},
    };
    for (const PlatformCase& c : cases) {
        // Two equal CPU devices that share memory, the default of cpu(), produce both kinds of
        // group. Each case thus checks the status on four entries: two single devices, the mGPU
        // group and the CPU-iGPU group.
        FakePlatform platform = platformOf({cpu("pthread-core", "GenuineIntel", c.deviceVersion),
                                            cpu("pthread-core", "GenuineIntel", c.deviceVersion)});
        // A null vendor leaves the key out of the map, which is a different case from storing an
        // empty text.
        if (c.platformVendor)
            platform.texts[CL_PLATFORM_VENDOR] = c.platformVendor;
        // The PoCL text stays set beside the failure. The expected refusal therefore comes from
        // the failed query and not from an absent text.
        if (c.vendorFailure != CL_SUCCESS)
            platform.failures[CL_PLATFORM_VENDOR] = c.vendorFailure;
        const FakeMachine machine = machineOf({platform});
        FakeRuntime runtime(machine);
        const Configs expected = {
            {"GenuineIntel: pthread-core", "CPU", c.available, c.comment},
            {"GenuineIntel: pthread-core", "CPU", c.available, c.comment},
            {"GenuineIntel: pthread-core (x2)", "mGPU", c.available, c.comment},
            {"GenuineIntel: pthread-core + pthread-core", "CPU-iGPU", c.available, c.comment}};
        EXPECT_EQ(rz::cl::listConfigs(), expected) << c.label;
    }

    // The rule is decided per platform: PoCL beside AMD's runtime on one Intel machine.
    FakePlatform pocl = platformOf({cpu("pthread-core", "GenuineIntel")});
    pocl.texts[CL_PLATFORM_VENDOR] = "The pocl project";
    FakePlatform amd = platformOf({cpu("Core", "GenuineIntel")});
    amd.texts[CL_PLATFORM_VENDOR] = "Advanced Micro Devices, Inc.";
    // The devices have the same vendor text and differ in their platform only. A decision made
    // once for the whole machine would give both entries the same status and fail the comparison
    // below.
    const FakeMachine both = machineOf({amd, pocl});
    FakeRuntime runtime(both);
    const Configs expected = {{"GenuineIntel: Core", "CPU", false, "STATUS_INTEL_ON_AMD"},
                              {"GenuineIntel: pthread-core", "CPU", true, ""}};
    EXPECT_EQ(rz::cl::listConfigs(), expected);
}

// Four ways a runtime can have nothing to offer, two reported through error codes and two through
// a count of zero. None of them may surface as an exception.
TEST(EnumerateConfigs, MachinesWithoutDevicesGiveAnEmptyList)
{
    FakeMachine noPlatforms;
    noPlatforms.platformCountResult = -1001; // what loaders answer when no platform is installed
    FakeMachine zeroPlatforms;               // reports a count of zero; a fetch would fail
    FakeMachine emptyPlatform = machineOf({platformOf({})});
    emptyPlatform.platforms[0].deviceCountResult = CL_DEVICE_NOT_FOUND;
    FakeMachine zeroDevices = machineOf({platformOf({})});

    const std::pair<const char*, const FakeMachine*> cases[] = {
        {"loader without platforms", &noPlatforms},
        {"zero platforms", &zeroPlatforms},
        {"platform answering CL_DEVICE_NOT_FOUND", &emptyPlatform},
        {"platform with zero devices", &zeroDevices},
    };
    for (const auto& c : cases) {
        FakeRuntime runtime(*c.second);
        // The stale entry proves that a successful enumeration replaces the caller's list even
        // when it found nothing. With an empty list to start from, a call that did nothing would
        // pass as well.
        Configs configs = {{"stale", "CPU", true, ""}};
        EXPECT_NO_THROW(rz::cl::enumerateConfigs(configs, -1, true, false)) << c.first;
        EXPECT_TRUE(configs.empty()) << c.first;
    }
}

// Separates an absence reported as an error from one reported as a count of zero: the first leaves
// a line in the log, the second leaves none. The code -1001 has no name in errorName(), so it is
// logged as CL_UNKNOWN_ERROR with its number.
TEST(EnumerateConfigs, LogsWhyNoDeviceIsListedWithoutThrowing)
{
    FakeMachine noPlatforms;
    noPlatforms.platformCountResult = -1001;
    // The first platform has a device, so this machine also shows that the empty second platform
    // costs only a log entry: the expected size is 1, not 0.
    FakeMachine emptyPlatform = machineOf({platformOf({cpu("Core", "P0")}), platformOf({})});
    emptyPlatform.platforms[1].deviceCountResult = CL_DEVICE_NOT_FOUND;
    const FakeMachine zeroDevices = machineOf({platformOf({})});

    const struct
    {
        const char* label;
        const FakeMachine* machine;
        size_t configs;
        const char* log;
    } cases[] = {
        {"loader without platforms", &noPlatforms, 0,
         "[ERROR]: OpenCL error CL_UNKNOWN_ERROR [-1001]\nfile: unknown, line: 0\n"},
        {"platform answering CL_DEVICE_NOT_FOUND", &emptyPlatform, 1,
         "[ERROR]: OpenCL error CL_DEVICE_NOT_FOUND [-1]\nfile: unknown, line: 0\n"},
        {"platform with zero devices", &zeroDevices, 0, ""},
    };
    for (const auto& c : cases) {
        FakeRuntime runtime(*c.machine);
        // GoogleTest allows one capture of standard output at a time. GetCapturedStdout() below
        // must therefore end this one before the next iteration begins another.
        testing::internal::CaptureStdout();
        Configs configs;
        EXPECT_NO_THROW(configs = rz::cl::listConfigs()) << c.label;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log) << c.label;
        EXPECT_EQ(configs.size(), c.configs) << c.label;
    }
}

// Guards against numbering platforms by their place among those that have devices. The middle
// platform contributes nothing, yet the Twin devices must still report platform index 2, their
// position in the runtime's own list.
TEST(EnumerateConfigs, PlatformWithoutDevicesKeepsTheOthersAndTheirIndices)
{
    FakeMachine machine = machineOf({platformOf({gpu("First", CL_FALSE, "P0")}), platformOf({}),
                                     platformOf({gpu("Twin", CL_FALSE, "P2"), gpu("Twin", CL_FALSE, "P2")})});
    machine.platforms[1].deviceCountResult = CL_DEVICE_NOT_FOUND;
    FakeRuntime runtime(machine);

    Configs configs;
    std::vector<rz::cl::ContextDescriptor> descriptors;
    // Index 3 is the mGPU group: First is 0, the two Twin devices are 1 and 2, and the groups
    // follow. Selecting it must yield one descriptor per member.
    rz::cl::enumerateConfigs(configs, 3, true, false, &descriptors);
    const Configs expected = {{"P0: First", "dGPU", true, ""},
                              {"P2: Twin", "dGPU", true, ""},
                              {"P2: Twin", "dGPU", true, ""},
                              {"P2: Twin (x2)", "mGPU", true, ""}};
    EXPECT_EQ(configs, expected);
    // ASSERT rather than EXPECT, because the lines below index into the vector.
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_EQ(descriptors[0].platformIndex, 2);
    EXPECT_EQ(descriptors[1].platformIndex, 2);
}

// Follows a selected group into its descriptors: every member gets its own, all with the group's
// configuration index, while the device index counts within the platform.
TEST(EnumerateConfigs, DescribesTheContextsOfTheSelectedConfiguration)
{
    const FakeMachine machine = machineOf(
        {platformOf({cpu("Core", "P0")}),
         platformOf({gpu("Twin", CL_FALSE, "P1"), gpu("Twin", CL_FALSE, "P1")})});
    FakeRuntime runtime(machine);

    Configs configs;
    std::vector<rz::cl::ContextDescriptor> descriptors;
    // The flags are passed as false and true, opposite to the other calls, and are expected back
    // in flag1 and flag2. Different values reveal the two being swapped.
    rz::cl::enumerateConfigs(configs, 3, false, true, &descriptors); // P1: Twin (x2)
    ASSERT_EQ(configs.size(), 4u);
    ASSERT_EQ(descriptors.size(), 2u);
    for (int d = 0; d < 2; ++d) {
        const rz::cl::ContextDescriptor& descriptor = descriptors[d];
        EXPECT_EQ(descriptor.device, machine.deviceId(1, d));
        // OpenCL takes context properties as pairs of key and value closed by a zero, so the
        // closing 0 is part of the expected vector.
        const std::vector<cl_context_properties> properties = {
            CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(machine.platformId(1)), 0};
        EXPECT_EQ(descriptor.properties, properties);
        EXPECT_EQ(descriptor.configIndex, 3);
        EXPECT_EQ(descriptor.platformIndex, 1);
        EXPECT_EQ(descriptor.deviceIndex, d);
        EXPECT_FALSE(descriptor.flag1);
        EXPECT_TRUE(descriptor.flag2);
    }

    // The list has four entries, so -1 and 4 lie just outside the valid indices 0 to 3. The
    // descriptor put in beforehand must be gone after the call, which shows that an index without
    // a match clears the output too.
    for (int selected : {-1, 4}) {
        descriptors.assign(1, rz::cl::ContextDescriptor());
        rz::cl::enumerateConfigs(configs, selected, true, false, &descriptors);
        EXPECT_TRUE(descriptors.empty()) << selected;
    }
}

// A machine with one failing call, the error name the exception must carry and the exact text that
// must reach standard output.
struct FailureCase
{
    const char* label;
    FakeMachine machine;
    const char* name;
    std::string log;
};

// Builds one platform whose second device, deviceId(0, 1), answers the given query with an error.
// The working device before it means that the enumeration has already made progress when it fails.
// Two devices are also needed to reach the grouping, since a single-device platform never groups.
FakeMachine failingQuery(cl_device_info query, cl_int result)
{
    FakeDevice d = cpu("Device", "VendorA", "OpenCL 1.2", CL_FALSE);
    d.fail(query, result);
    return machineOf({platformOf({cpu("Core"), d})});
}

// Unlike CL_DEVICE_NOT_FOUND, these errors are not taken as an absence of devices; they must be
// logged and thrown. The result is all or nothing: the entries gathered before the failure never
// reach the caller.
TEST(EnumerateConfigs, AFailedCallEndsTheEnumerationWithException)
{
    FakeMachine countFails = machineOf({platformOf({cpu("Core")})});
    // Only the result of the device count differs from a working machine. This shows that the
    // tolerance for a failing count is limited to the code for "no devices".
    countFails.platforms[0].deviceCountResult = CL_OUT_OF_HOST_MEMORY;
    const std::string prefix = "[ERROR]: OpenCL error ";
    const FailureCase cases[] = {
        {"device name", failingQuery(CL_DEVICE_NAME, CL_INVALID_DEVICE), "CL_INVALID_DEVICE",
         prefix + "CL_INVALID_DEVICE [-33]\nfile: unknown, line: 0\n"},
        {"device version", failingQuery(CL_DEVICE_VERSION, CL_OUT_OF_RESOURCES),
         "CL_OUT_OF_RESOURCES", prefix + "CL_OUT_OF_RESOURCES [-5]\nfile: unknown, line: 0\n"},
        {"unified memory of a group member", failingQuery(CL_DEVICE_HOST_UNIFIED_MEMORY, -9999),
         "CL_UNKNOWN_ERROR", prefix + "CL_UNKNOWN_ERROR [-9999]\nfile: unknown, line: 0\n"},
        {"device count", countFails, "CL_OUT_OF_HOST_MEMORY",
         prefix + "CL_OUT_OF_HOST_MEMORY [-6]\nfile: unknown, line: 0\n"},
    };
    for (const FailureCase& c : cases) {
        FakeRuntime runtime(c.machine);
        Configs configs = {{"kept", "CPU", true, ""}};
        testing::internal::CaptureStdout();
        // Written as a try block because EXPECT_THROW would check the type of the exception but
        // give no access to its name.
        try {
            rz::cl::enumerateConfigs(configs, -1, true, false);
            ADD_FAILURE() << c.label << ": no exception";
        } catch (const rz::cl::Exception& e) {
            EXPECT_STREQ(e.name(), c.name) << c.label;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log) << c.label;
        // The entry put in before the call must survive, in contrast to a successful call, which
        // replaces the list.
        EXPECT_EQ(configs.size(), 1u) << c.label; // the caller's list is untouched
    }
}

// A direct call reports a real source position, while errors met during the enumeration are logged
// as "file: unknown, line: 0".
TEST(DeviceTypeString, ReportsFailuresWithItsOwnSourceAndLine)
{
    const FakeMachine machine = failingQuery(CL_DEVICE_TYPE, CL_INVALID_DEVICE);
    FakeRuntime runtime(machine);
    testing::internal::CaptureStdout();
    EXPECT_THROW(rz::cl::deviceTypeString(machine.deviceId(0, 1)), rz::cl::Exception);
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind() with position 0 can only match at the start, so this is a prefix test. The line
    // number is left open, so edits to Base.cpp don't break the test; only a line of 0 is ruled
    // out below.
    EXPECT_EQ(out.rfind("[ERROR]: OpenCL error CL_INVALID_DEVICE [-33]\nfile: ", 0), 0u) << out;
    EXPECT_NE(out.find("Base.cpp, line: "), std::string::npos) << out;
    EXPECT_EQ(out.find("line: 0\n"), std::string::npos) << out;
}

// Shared memory only tells the two GPU kinds apart. The CPU device here has none and must still be
// called "CPU".
TEST(DeviceTypeString, GpuKindFollowsHostUnifiedMemory)
{
    const FakeMachine machine =
        machineOf({platformOf({gpu("I", CL_TRUE), gpu("D", CL_FALSE), cpu("C", "V", "OpenCL 1.2", CL_FALSE)})});
    FakeRuntime runtime(machine);
    EXPECT_EQ(rz::cl::deviceTypeString(machine.deviceId(0, 0)), "iGPU");
    EXPECT_EQ(rz::cl::deviceTypeString(machine.deviceId(0, 1)), "dGPU");
    EXPECT_EQ(rz::cl::deviceTypeString(machine.deviceId(0, 2)), "CPU");
}

// Pairs a code with its spelling. The # operator takes its argument unexpanded, so the text stays
// "CL_INVALID_VALUE" although the constant is itself a macro for a number.
#define CODE(c) {c, #c}

// Checks both directions: each listed code has its own name, and the values just outside the two
// ranges, such as -15, -29 and -65, have none.
TEST(ErrorName, NamesExactlyTheOpenCl11Codes)
{
    const std::pair<cl_int, const char*> named[] = {
        CODE(CL_DEVICE_NOT_FOUND), CODE(CL_DEVICE_NOT_AVAILABLE), CODE(CL_COMPILER_NOT_AVAILABLE),
        CODE(CL_MEM_OBJECT_ALLOCATION_FAILURE), CODE(CL_OUT_OF_RESOURCES),
        CODE(CL_OUT_OF_HOST_MEMORY), CODE(CL_PROFILING_INFO_NOT_AVAILABLE),
        CODE(CL_MEM_COPY_OVERLAP), CODE(CL_IMAGE_FORMAT_MISMATCH),
        CODE(CL_IMAGE_FORMAT_NOT_SUPPORTED), CODE(CL_BUILD_PROGRAM_FAILURE),
        CODE(CL_MAP_FAILURE), CODE(CL_MISALIGNED_SUB_BUFFER_OFFSET),
        CODE(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST), CODE(CL_INVALID_VALUE),
        CODE(CL_INVALID_DEVICE_TYPE), CODE(CL_INVALID_PLATFORM), CODE(CL_INVALID_DEVICE),
        CODE(CL_INVALID_CONTEXT), CODE(CL_INVALID_QUEUE_PROPERTIES),
        CODE(CL_INVALID_COMMAND_QUEUE), CODE(CL_INVALID_HOST_PTR), CODE(CL_INVALID_MEM_OBJECT),
        CODE(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR), CODE(CL_INVALID_IMAGE_SIZE),
        CODE(CL_INVALID_SAMPLER), CODE(CL_INVALID_BINARY), CODE(CL_INVALID_BUILD_OPTIONS),
        CODE(CL_INVALID_PROGRAM), CODE(CL_INVALID_PROGRAM_EXECUTABLE),
        CODE(CL_INVALID_KERNEL_NAME), CODE(CL_INVALID_KERNEL_DEFINITION), CODE(CL_INVALID_KERNEL),
        CODE(CL_INVALID_ARG_INDEX), CODE(CL_INVALID_ARG_VALUE), CODE(CL_INVALID_ARG_SIZE),
        CODE(CL_INVALID_KERNEL_ARGS), CODE(CL_INVALID_WORK_DIMENSION),
        CODE(CL_INVALID_WORK_GROUP_SIZE), CODE(CL_INVALID_WORK_ITEM_SIZE),
        CODE(CL_INVALID_GLOBAL_OFFSET), CODE(CL_INVALID_EVENT_WAIT_LIST), CODE(CL_INVALID_EVENT),
        CODE(CL_INVALID_OPERATION), CODE(CL_INVALID_GL_OBJECT), CODE(CL_INVALID_BUFFER_SIZE),
        CODE(CL_INVALID_MIP_LEVEL), CODE(CL_INVALID_GLOBAL_WORK_SIZE), CODE(CL_INVALID_PROPERTY),
    };
    // The ranges hold 14 and 35 codes, 49 together. The count catches an entry dropped from the
    // table, which the loop below could not notice.
    ASSERT_EQ(sizeof(named) / sizeof(named[0]), 49u); // -1..-14 and -30..-64
    for (const auto& c : named)
        EXPECT_STREQ(rz::cl::errorName(c.first), c.second) << c.first;

    // Codes of later OpenCL versions and extensions stay unknown.
    for (cl_int code : {0, 1, -15, -19, -29, -65, -72, -1001, -9999, INT_MIN, INT_MAX})
        EXPECT_STREQ(rz::cl::errorName(code), "CL_UNKNOWN_ERROR") << code;
}

// Success must pass silently, while any failure is logged with the file and line handed in by the
// caller and then thrown.
TEST(CheckError, ThrowsForEveryResultButSuccess)
{
    EXPECT_NO_THROW(rz::cl::checkError(CL_SUCCESS, "file.cpp", 7));
    // Begins after the successful call, so the compared text belongs to the failing call alone.
    testing::internal::CaptureStdout();
    try {
        rz::cl::checkError(CL_INVALID_PROPERTY, "file.cpp", 7);
        ADD_FAILURE() << "no exception";
    } catch (const rz::cl::Exception& e) {
        EXPECT_STREQ(e.name(), "CL_INVALID_PROPERTY");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR]: OpenCL error CL_INVALID_PROPERTY [-64]\nfile: file.cpp, line: 7\n");
}

// A table without any bound functions has to be noticed before a call goes through it. The outcome
// is an empty list, not an exception.
TEST(Functions, AnEmptyTableMeansNoDevices)
{
    // Declared before the scope so that it is destroyed after it; the scope makes this very object
    // the active table.
    const rz::cl::Functions none;
    rz::cl::ScopedFunctions scope(none);
    EXPECT_TRUE(rz::cl::listConfigs().empty());
}

} // namespace
