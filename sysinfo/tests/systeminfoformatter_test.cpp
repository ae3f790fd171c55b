/*
 * Checks what SystemInfoFormatter makes of the keys in a SystemInfo: rows with a title, a major
 * and a minor text and feature flags, plus the detail lists for OpenCL and OpenGL. The row tests
 * are tables: a case fills a new SystemInfo through its function, the formatter runs on it, and
 * the rows of one title are compared exactly. The cases pin down which source wins when several
 * texts are stored, what missing, zero or negative values give, and how numbers are rounded. The
 * last tests call the free helper functions directly and repeat some rows under a comma-decimal
 * locale.
 */
#include <sysinfo/systeminfoformatter.h>

#include <clocale>
#include <cstdint>
#include <functional>
#include <locale>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commalocale.h"

#include <sysinfo/systeminfo.h>
#include <sysinfo/systeminfokeys.h>

namespace K = SystemInfoKeys;

namespace {

using Fill = std::function<void(SystemInfo&)>;
using Features = std::vector<std::pair<std::string, bool>>;

// The parts of an InfoItem that the tables compare. The title is left out because rowsTitled() has
// already selected by it.
struct Row
{
    std::string major;
    std::string minor;
    Features features;

    // EXPECT_EQ on vectors of rows needs this. Features compare as an ordered list, so the right
    // flags in the wrong order fail a case.
    bool operator==(const Row& o) const
    {
        return major == o.major && minor == o.minor && features == o.features;
    }
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Row. Features are printed as a count only: two rows that differ just in a flag's name, value or
// order look alike in the failure text.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << "{major \"" << row.major << "\", minor \"" << row.minor << "\", "
        << row.features.size() << " features}";
}

// Keeps the formatter's order among rows of one title, so a case can expect several displays or
// drives in sequence. A title that does not occur gives an empty vector.
std::vector<Row> rowsTitled(const SystemInfo& info, const std::string& title)
{
    std::vector<Row> rows;
    for (const InfoItem& item : SystemInfoFormatter(info).infoItems())
        if (item.title() == title)
            rows.push_back({item.major(), item.minor(), item.features()});
    return rows;
}

// One entry per row and not per distinct title, so a second display or drive would show up as a
// repeated title.
std::vector<std::string> titles(const SystemInfo& info)
{
    std::vector<std::string> result;
    for (const InfoItem& item : SystemInfoFormatter(info).infoItems())
        result.push_back(item.title());
    return result;
}

// One table line. The rows found must match expected in number and order: {{"", "", {}}} asks for
// one empty row, while {} asks for no row with that title.
struct RowCase
{
    // Appears only in the trace of a failure and has no effect on the outcome.
    const char* name;
    const char* title;
    Fill fill;
    std::vector<Row> expected;
};

void runCases(const std::vector<RowCase>& cases)
{
    for (const RowCase& c : cases) {
        // Adds the case name to a failure below, which would otherwise point at the same EXPECT_EQ
        // for every table line.
        SCOPED_TRACE(c.name);
        // Built anew for each case, so keys set by one case cannot reach the next.
        SystemInfo info;
        c.fill(info);
        EXPECT_EQ(rowsTitled(info, c.title), c.expected);
    }
}

TEST(SystemInfoFormatter, SparseDocumentsGiveTheFixedRowsInOrder)
{
    SystemInfo empty;
    // These eight titles appear even when nothing is stored. GPU, CL API, Storage and camera rows
    // are absent because they depend on data.
    EXPECT_EQ(titles(empty), (std::vector<std::string>{"Device", "OS", "Display", "CPU", "3D API",
                                                       "Memory", "Battery", "Features"}));

    // Supplies one item for each kind of optional row, to show where it is inserted: GPU and CL
    // API between CPU and 3D API, Storage and the camera between Memory and Battery.
    SystemInfo full;
    full.setString(K::kDeviceName, "Box");
    full.setInt(K::kDisplayCount, 1);
    full.setInt(K::kCpuCount, 1);
    full.setInt(K::kGpuCount, 1);
    full.setString(K::kClAvailable, "YES");
    full.setInt(K::kClPlatformCount, 1);
    full.setInt(K::clPlatformKey(0, K::kClDeviceCount), 1);
    full.setInt(K::kStorageCount, 1);
    full.setString("storage/0/major", "Disk");
    full.setInt(K::kCameraCount, 1);
    full.setString("camera/0/type", "CAMERA_TYPE_FRONT");
    EXPECT_EQ(titles(full),
              (std::vector<std::string>{"Device", "OS", "Display", "CPU", "GPU", "CL API",
                                        "3D API", "Memory", "Storage", "FrontCamera", "Battery",
                                        "Features"}));
}

TEST(SystemInfoFormatter, DeviceAndOsRows)
{
    // The major and minor texts come first. Without them a stored device id decides between the
    // two other sources: with id 17 the row shows the name "Model", without an id it shows the OS
    // build model, although the name is stored in both cases.
    runCases({
        {"device texts", "Device",
         [](SystemInfo& s) {
             s.setString(K::kDeviceMajor, "Maker");
             s.setString(K::kDeviceMinor, "Model");
             s.setString(K::kDeviceName, "Model");
         },
         {{"Maker", "Model", {}}}},
        {"name when the service knows the device", "Device",
         [](SystemInfo& s) {
             s.setString(K::kDeviceName, "Model");
             s.setDouble(K::kDeviceId, 17);
             s.setString(K::kOsBuildModel, "Build model");
         },
         {{"Model", "", {}}}},
        {"build model otherwise", "Device",
         [](SystemInfo& s) {
             s.setString(K::kDeviceName, "Model");
             s.setString(K::kOsBuildModel, "Build model");
         },
         {{"Build model", "", {}}}},
        {"os composed", "OS",
         [](SystemInfo& s) {
             // Name and build number are joined by a space into the major text; the minor text
             // stays empty.
             s.setString(K::kOsName, "Windows 10 Pro");
             s.setInt(K::kOsBuild, 19045);
         },
         {{"Windows 10 Pro 19045", "", {}}}},
        {"os texts win", "OS",
         [](SystemInfo& s) {
             // The name is stored as well, to show that the OS major text replaces the composed
             // one instead of being added to it.
             s.setString(K::kOsName, "Windows 10 Pro");
             s.setString(K::kOsMajor, "Microsoft Corporation Windows 10 Pro 64-bit");
             s.setString(K::kOsMinor, "from the service");
         },
         {{"Microsoft Corporation Windows 10 Pro 64-bit", "from the service", {}}}},
    });
}

TEST(SystemInfoFormatter, DisplayRows)
{
    // The count selects the source. A missing or zero count reads the general display keys and
    // gives one row, a positive count reads display/0, display/1 and so on, and a negative count
    // gives no row.
    runCases({
        {"no count: one empty row", "Display", [](SystemInfo&) {}, {{"", "", {}}}},
        {"negative count: none", "Display", [](SystemInfo& s) { s.setInt(K::kDisplayCount, -1); },
         {}},
        {"count 0 with resolution and density", "Display",
         [](SystemInfo& s) {
             // The diagonal is computed from pixels and density and rounded to whole inches: 1080
             // / 96 = 11.25 and 1920 / 96 = 20, and the root of 11.25² + 20² is about 22.95, so
             // 23.
             s.setInt(K::kDisplayCount, 0);
             s.setInt(K::kDisplayResX, 1080);
             s.setInt(K::kDisplayResY, 1920);
             s.setDouble(K::kDisplayDpiX, 96);
             s.setDouble(K::kDisplayDpiY, 96);
         },
         {{"1920 x 1080, 23\"", "", {}}}},
        {"count 0 without density: no diagonal", "Display",
         [](SystemInfo& s) {
             // The count key is left unset here and leads to the same general keys as a stored 0.
             s.setInt(K::kDisplayResX, 1920);
             s.setInt(K::kDisplayResY, 1080);
         },
         {{"1920 x 1080", "", {}}}},
        {"count 0 with zero density: no diagonal", "Display",
         [](SystemInfo& s) {
             // Dividing by these densities would give 0 / 0, so the diagonal must be dropped. The
             // resolution is still printed, because a stored zero differs from a missing value.
             s.setInt(K::kDisplayResX, 0);
             s.setInt(K::kDisplayResY, 0);
             s.setDouble(K::kDisplayDpiX, 0);
             s.setDouble(K::kDisplayDpiY, 0);
         },
         {{"0 x 0", "", {}}}},
        {"count 0 with one density missing: no diagonal", "Display",
         [](SystemInfo& s) {
             // Only the horizontal density is known. The formatter does not assume square pixels
             // and leaves the diagonal out.
             s.setInt(K::kDisplayResX, 1920);
             s.setInt(K::kDisplayResY, 1080);
             s.setDouble(K::kDisplayDpiX, 96);
         },
         {{"1920 x 1080", "", {}}}},
        {"count 0 with texts", "Display",
         [](SystemInfo& s) {
             // The resolution is stored too, but the given major text takes its place.
             s.setInt(K::kDisplayResX, 1920);
             s.setInt(K::kDisplayResY, 1080);
             s.setString(K::kDisplayMajor, "Panel");
             s.setString(K::kDisplayMinor, "IPS");
         },
         {{"Panel", "IPS", {}}}},
        {"composed and given texts", "Display",
         [](SystemInfo& s) {
             // Rows of counted displays have their own format: no spaces around the x, and the
             // stored diagonal keeps its decimals, 23.8, where the computed one above is a whole
             // number. Display 1 shows that each display chooses between given and composed text
             // by itself.
             s.setInt(K::kDisplayCount, 2);
             s.setLong("display/0/res/x", 1920);
             s.setLong("display/0/res/y", 1080);
             s.setDouble("display/0/diagonal", 23.8);
             s.setString("display/1/major", "Generic PnP Display");
             s.setString("display/1/minor", "1280x1024");
         },
         {{"1920x1080, 23.8\"", "", {}}, {"Generic PnP Display", "1280x1024", {}}}},
        {"diagonal only, density as ppi", "Display",
         [](SystemInfo& s) {
             s.setInt(K::kDisplayCount, 1);
             s.setDouble("display/0/diagonal", 13.3);
             // The two densities differ so that the result shows which one is printed: 110, not 96
             // or their mean of 103.
             s.setInt("display/0/dpi/x", 96);
             s.setInt("display/0/dpi/y", 110);
         },
         {{"13.3\"", "110 ppi", {}}}},
    });
}

TEST(SystemInfoFormatter, CpuAndGpuRows)
{
    // Captures by value, because the returned function runs later inside runCases(), when the
    // parameters of this call are gone.
    auto fallback = [](int cores, int frequency) {
        return [cores, frequency](SystemInfo& s) {
            s.setInt(K::kFallbackCores, cores);
            s.setInt(K::kFallbackFrequency, frequency);
        };
    };
    // In the fallback rows, core counts from 1 to 20 become a word and 24 stays a number. "CPU"
    // and the frequency need at least one core: 4 and 2400 give "quad core CPU @2400MHz", but 0
    // and 2400 give just "0 core". A frequency of 0 or -5 is left out.
    runCases({
        {"per processor", "CPU",
         [](SystemInfo& s) {
             // Processor 1 has no major text, so its name moves into that place; processor 0 has
             // both and its name is not shown.
             s.setInt(K::kCpuCount, 2);
             s.setString("cpu/0/name", "Name 0");
             s.setString("cpu/0/major", "Major 0");
             s.setString("cpu/0/minor", "Number of Cores: 4  Number of Logical Processors: 8");
             s.setString("cpu/1/name", "Name 1");
         },
         {{"Major 0", "Number of Cores: 4  Number of Logical Processors: 8", {}},
          {"Name 1", "", {}}}},
        {"fallback quad core", "CPU", fallback(4, 2400), {{"quad core CPU @2400MHz", "", {}}}},
        {"fallback without cores", "CPU", fallback(0, 2400), {{"0 core", "", {}}}},
        {"fallback beyond the words", "CPU", fallback(24, 0), {{"24 core CPU", "", {}}}},
        {"fallback icosa", "CPU", fallback(20, 1), {{"icosa core CPU @1MHz", "", {}}}},
        {"fallback single", "CPU", fallback(1, -5), {{"single core CPU", "", {}}}},
        {"fallback negative", "CPU", fallback(-2, 100), {{"-2 core", "", {}}}},
        {"empty document", "CPU", [](SystemInfo&) {}, {{"0 core", "", {}}}},
        {"family texts", "CPU",
         [](SystemInfo& s) {
             // With a count of 0 the general CPU texts are used before the fallback of cores and
             // frequency is tried.
             s.setInt(K::kCpuCount, 0);
             s.setString(K::kCpuMajor, "ARM");
             s.setString(K::kCpuMinor, "8 cores");
         },
         {{"ARM", "8 cores", {}}}},
        {"gpus", "GPU",
         [](SystemInfo& s) {
             // The second adapter falls back to its name, as a processor does. The case after this
             // one stores a name without a count and gets no row, so the count alone decides how
             // many adapters are read.
             s.setInt(K::kGpuCount, 2);
             s.setString("gpu/0/major", "Adapter");
             s.setString("gpu/0/minor", "31.0.101");
             s.setString("gpu/1/name", "Second");
         },
         {{"Adapter", "31.0.101", {}}, {"Second", "", {}}}},
        {"no gpu count", "GPU", [](SystemInfo& s) { s.setString("gpu/0/name", "x"); }, {}},
    });
}

// Stores two platforms, the first with two devices and the second with one. The availability text
// is a parameter so that the same devices can be tested with "YES" and "NO".
void fillOpenCl(SystemInfo& s, const char* available)
{
    s.setString(K::kClAvailable, available);
    s.setInt(K::kClPlatformCount, 2);
    s.setString(K::clPlatformKey(0, K::kClPlatformName), "Portable");
    s.setInt(K::clPlatformKey(0, K::kClDeviceCount), 2);
    s.setString(K::clDeviceKey(0, 0, K::kClDevName), "cpu-0");
    s.setString(K::clDeviceKey(0, 1, K::kClDevName), "cpu-1");
    s.setString(K::clPlatformKey(1, K::kClPlatformName), "Other");
    s.setInt(K::clPlatformKey(1, K::kClDeviceCount), 1);
    s.setString(K::clDeviceKey(1, 0, K::kClDevName), "gpu-0");
}

TEST(SystemInfoFormatter, ClApiAnd3dApiRows)
{
    // Devices of all platforms are listed one after another, each with its platform's name as the
    // minor text. With "NO" there is no row, although the same three devices are stored.
    runCases({
        {"one row per device", "CL API", [](SystemInfo& s) { fillOpenCl(s, "YES"); },
         {{"cpu-0", "Portable", {}}, {"cpu-1", "Portable", {}}, {"gpu-0", "Other", {}}}},
        {"not available", "CL API", [](SystemInfo& s) { fillOpenCl(s, "NO"); }, {}},
        {"gl version", "3D API",
         [](SystemInfo& s) { s.setString(K::kGlFeatureVersion, "4.5 (Core Profile) Mesa"); },
         {{"4.5 (Core Profile) Mesa", "", {}}}},
        {"probe texts", "3D API",
         [](SystemInfo& s) {
             // The GL version differs from both probe texts, so the expected row shows that it is
             // ignored once those are present.
             s.setString(K::kGlFeatureVersion, "4.5");
             s.setString(K::kApi3dMajor, "llvmpipe");
             s.setString(K::kApi3dMinor, "4.5 (Core Profile) Mesa");
         },
         {{"llvmpipe", "4.5 (Core Profile) Mesa", {}}}},
    });
}

TEST(SystemInfoFormatter, MemoryAndStorageRows)
{
    // Sizes are bytes and print in units of 1024. 3 << 29 is 1.5 * 2^30, so "1.5 GB"; 12345 << 20
    // is 12345 MB, and 12345 / 1024 = 12.056 shows as "12.1 GB" with three significant digits.
    auto memory = [](int64_t bytes) { return [bytes](SystemInfo& s) { s.setLong(K::kMemorySize, bytes); }; };
    runCases({
        {"16 GB", "Memory", memory(int64_t(1) << 34), {{"16 GB", "", {}}}},
        {"8 MB", "Memory", memory(int64_t(1) << 23), {{"8 MB", "", {}}}},
        {"1.5 GB", "Memory", memory(int64_t(3) << 29), {{"1.5 GB", "", {}}}},
        {"three digits", "Memory", memory(int64_t(12345) << 20), {{"12.1 GB", "", {}}}},
        {"no size", "Memory", [](SystemInfo&) {}, {{"", "", {}}}},
        {"collector texts", "Memory",
         [](SystemInfo& s) {
             // One byte could never print as "16 GB", so the row can only come from the stored
             // text.
             s.setLong(K::kMemorySize, 1);
             s.setString(K::kMemoryMajor, "16 GB");
             s.setString(K::kMemoryMinor, "2 x 8 GB");
         },
         {{"16 GB", "2 x 8 GB", {}}}},
        {"every drive has its text", "Storage",
         [](SystemInfo& s) {
             // Both drives have a major text, so there is a row for each and no summary row.
             s.setInt(K::kStorageCount, 2);
             s.setString("storage/0/major", "SSD");
             s.setString("storage/0/minor", "512 GB");
             s.setString("storage/1/major", "HDD");
         },
         {{"SSD", "512 GB", {}}, {"HDD", "", {}}}},
        {"second drive without text: summary", "Storage",
         [](SystemInfo& s) {
             // Drive 0 gets its own row. Drive 1 has no text, which brings in a summary row
             // covering both drives, including the one already shown: 1024 MB + 2048 MB = 3072 MB,
             // or 3 GB.
             s.setInt(K::kStorageCount, 2);
             s.setString("storage/0/major", "SSD");
             s.setLong("storage/0/size", int64_t(1) << 30);
             s.setLong("storage/1/size", int64_t(1) << 31);
         },
         {{"SSD", "", {}}, {"3 GB", "1024 + 2048", {}}}},
        {"last drive without size: no dangling plus", "Storage",
         [](SystemInfo& s) {
             // Drive 2 has no size and must add neither a number nor a separator to the list. The
             // total is 1025 MB, about 1.001 GB, which prints as "1 GB" after rounding.
             s.setInt(K::kStorageCount, 3);
             s.setLong("storage/0/size", int64_t(1) << 30);
             s.setLong("storage/1/size", int64_t(1) << 20);
         },
         {{"1 GB", "1024 + 1", {}}}},
        {"first drive without size", "Storage",
         [](SystemInfo& s) {
             // The same for a gap at the front: the list must not begin with a plus.
             s.setInt(K::kStorageCount, 2);
             s.setLong("storage/1/size", int64_t(1) << 20);
         },
         {{"1 MB", "1", {}}}},
        {"single drive: total, no list", "Storage",
         [](SystemInfo& s) {
             // A list of one size would only repeat the total, so the minor text stays empty.
             s.setInt(K::kStorageCount, 1);
             s.setLong("storage/0/size", int64_t(500) << 30);
         },
         {{"500 GB", "", {}}}},
        {"summary texts from the service", "Storage",
         [](SystemInfo& s) {
             s.setInt(K::kStorageCount, 1);
             s.setString(K::kStorageMajor, "1 TB");
             s.setString(K::kStorageMinor, "one drive");
         },
         {{"1 TB", "one drive", {}}}},
        {"sizes that overflow the total saturate", "Storage",
         [](SystemInfo& s) {
             // Adding these two would overflow a signed 64-bit total, so the sum stops at
             // INT64_MAX. That is about 2^33 GB, printed as 8.59e+09 in three digits. Each size in
             // the list is cut to whole MB: (2^63 - 1) / 2^20 gives 8796093022207.
             s.setInt(K::kStorageCount, 2);
             s.setLong("storage/0/size", INT64_MAX);
             s.setLong("storage/1/size", INT64_MAX);
         },
         {{"8.59e+09 GB", "8796093022207 + 8796093022207", {}}}},
        {"no count", "Storage", [](SystemInfo& s) { s.setString("storage/0/major", "x"); }, {}},
    });
}

TEST(SystemInfoFormatter, CameraRows)
{
    // The helpers below are called within the fill functions. Those may capture them by reference
    // because runCases() finishes before this test's locals go away.
    auto back = [](SystemInfo& s) {
        s.setInt(K::kCameraCount, 1);
        s.setString("camera/0/type", "CAMERA_TYPE_BACK");
    };
    auto video = [](SystemInfo& s, int x, int y, double mp) {
        s.setInt("camera/0/vid/x", x);
        s.setInt("camera/0/vid/y", y);
        s.setDouble("camera/0/vid/mp", mp);
    };
    runCases({
        {"video class", "BackCamera",
         [&](SystemInfo& s) {
             back(s);
             // The pair 1920 x 1080 has a name, and FHD is shown in place of the 2.1 megapixels.
             video(s, 1920, 1080, 2.1);
         },
         {{"video: FHD (1920 x 1080)", "", {}}}},
        {"picture and video", "BackCamera",
         [&](SystemInfo& s) {
             back(s);
             video(s, 1920, 1080, 2.1);
             s.setDouble("camera/0/pic/mp", 8);
         },
         {{"picture: 8MP\nvideo: FHD (1920 x 1080)", "", {}}}},
        {"portrait video", "BackCamera",
         [&](SystemInfo& s) {
             // resolutionName() knows only the landscape pair, so the formatter has to look up the
             // swapped sides too. The text still prints the sides as stored.
             back(s);
             video(s, 1080, 1920, 2.1);
         },
         {{"video: FHD (1080 x 1920)", "", {}}}},
        {"unnamed video resolution", "BackCamera",
         [&](SystemInfo& s) {
             // No name fits this pair either way round, so the megapixels stand in for it.
             back(s);
             video(s, 1000, 700, 0.7);
         },
         {{"video: 0.7MP (1000 x 700)", "", {}}}},
        {"pixels only", "BackCamera",
         [&](SystemInfo& s) {
             // Without megapixels only the plain resolution is printed. That holds for 640 x 480
             // as well, although resolutionName() would call it VGA.
             back(s);
             s.setInt("camera/0/pic/x", 3264);
             s.setInt("camera/0/pic/y", 2448);
             s.setInt("camera/0/vid/x", 640);
             s.setInt("camera/0/vid/y", 480);
         },
         {{"picture: 3264 x 2448\nvideo: 640 x 480", "", {}}}},
        {"megapixels with resolution", "BackCamera",
         [&](SystemInfo& s) {
             back(s);
             // Megapixels are rounded for display, so 7.99 becomes 8MP.
             s.setDouble("camera/0/pic/mp", 7.99);
             s.setInt("camera/0/pic/x", 3264);
             s.setInt("camera/0/pic/y", 2448);
         },
         {{"picture: 8MP (3264 x 2448)", "", {}}}},
        {"fixed back-camera features in order", "BackCamera",
         [&](SystemInfo& s) {
             back(s);
             // Stored in a different order from the expected one, to show that the formatter sets
             // the order. Autofocus is stored as the text "1", which must read as true.
             s.setBool("camera/0/has/touch_focus", true);
             s.setBool("camera/0/has/hdr", false);
             s.setBool("camera/0/has/flash", true);
             s.setString("camera/0/has/autofocus", "1");
             s.setString("camera/0/major", "Main camera");
             s.setString("camera/0/minor", "f/1.8");
         },
         {{"Main camera",
           "f/1.8",
           {{"autofocus", true}, {"flash", true}, {"HDR photo", false}, {"touch focus", true}}}}},
        {"service features replace the fixed ones", "BackCamera",
         [&](SystemInfo& s) {
             // As soon as one key under server/ exists, the fixed flags are dropped: flash is
             // stored as true but is not in the row.
             back(s);
             s.setBool("camera/0/has/flash", true);
             s.setBool("camera/0/server/ois", true);
             s.setBool("camera/0/server/zoom", false);
         },
         {{"", "", {{"ois", true}, {"zoom", false}}}}},
        {"front camera of the collector", "FrontCamera",
         [](SystemInfo& s) {
             s.setInt(K::kCameraCount, 1);
             s.setString("camera/0/type", "CAMERA_TYPE_FRONT");
             s.setString("camera/0/major", "Integrated Webcam");
             // The fixed flags belong to back cameras only, so a stored flash flag has no effect
             // here or in the external camera case below.
             s.setBool("camera/0/has/flash", true);
         },
         {{"Integrated Webcam", "", {}}}},
        {"unknown type, no fixed features", "UnkownCamera",
         [](SystemInfo& s) {
             s.setInt(K::kCameraCount, 1);
             s.setString("camera/0/type", "CAMERA_TYPE_EXTERNAL");
             s.setBool("camera/0/has/flash", true);
         },
         {{"", "", {}}}},
    });
}

TEST(SystemInfoFormatter, BatteryAndFeatureRows)
{
    // The battery state depends on the connection first: charging without a connection still reads
    // BatteryUnplugged. A level of -0.001 rounds to "0%" without a minus sign, and 1e308 becomes
    // infinite when multiplied by 100, so its percentage is left out.
    runCases({
        {"not present", "Battery",
         [](SystemInfo& s) {
             // "NotPresent" is a marker and not a text to show: it removes the whole row, even
             // though a level is stored.
             s.setString(K::kBatteryMajor, "NotPresent");
             s.setDouble(K::kBatteryLevel, 0.5);
         },
         {}},
        {"plugged", "Battery",
         [](SystemInfo& s) {
             // 0.57 * 100 is slightly below 57 in binary floating point, so cutting off the
             // fraction would give 56%; the level has to be rounded.
             s.setDouble(K::kBatteryLevel, 0.57);
             s.setBool(K::kBatteryIsConnected, true);
             s.setBool(K::kBatteryIsCharging, false);
             s.setLong(K::kBatteryMah, 4000);
         },
         {{"57%, BatteryPlugged", "4000 mAh", {}}}},
        {"charging, half rounds up", "Battery",
         [](SystemInfo& s) {
             // 0.125 gives exactly 12.5, which must round up to 13 and not to the even 12. The
             // capacity prints with six significant digits, hence 1.23457e+06.
             s.setDouble(K::kBatteryLevel, 0.125);
             s.setBool(K::kBatteryIsConnected, true);
             s.setBool(K::kBatteryIsCharging, true);
             s.setLong(K::kBatteryMah, 1234567);
         },
         {{"13%, BatteryCharging", "1.23457e+06 mAh", {}}}},
        {"unplugged without level", "Battery",
         [](SystemInfo& s) { s.setBool(K::kBatteryIsCharging, true); },
         {{"BatteryUnplugged", "", {}}}},
        {"tiny negative level", "Battery",
         [](SystemInfo& s) { s.setDouble(K::kBatteryLevel, -0.001); },
         {{"0%, BatteryUnplugged", "", {}}}},
        {"level too large for a percentage", "Battery",
         [](SystemInfo& s) { s.setDouble(K::kBatteryLevel, 1e308); },
         {{"BatteryUnplugged", "", {}}}},
        {"service texts", "Battery",
         [](SystemInfo& s) {
             s.setString(K::kBatteryMajor, "Full");
             s.setString(K::kBatteryMinor, "5000 mAh");
         },
         {{"Full", "5000 mAh", {}}}},
        {"fixed flags in order", "Features",
         [](SystemInfo& s) {
             // Only flags that are stored are listed, false ones included, and in the formatter's
             // order whatever the order of storing.
             s.setBool(K::kFeatureWifi, true);
             s.setBool(K::kFeatureCameraFace, false);
             s.setBool(K::kFeatureBluetooth, false);
             s.setString(K::kFeatureGps, "1");
             s.setBool(K::kFeatureAccelerometer, true);
         },
         {{"",
           "",
           {{"accelerometer", true},
            {"bluetooth", false},
            {"camera (face)", false},
            {"gps", true},
            {"wifi", true}}}}},
        {"service flags replace the fixed ones", "Features",
         [](SystemInfo& s) {
             // The service flags push out the stored wifi flag. They come out sorted by name, so
             // gps precedes nfc, and the text "0" reads as false.
             s.setBool(K::kFeatureWifi, true);
             s.setBool("features/server/nfc", true);
             s.setString("features/server/gps", "0");
             s.setString(K::kFeaturesMajor, "Sensors");
             s.setString(K::kFeaturesMinor, "and radios");
         },
         {{"Sensors", "and radios", {{"gps", false}, {"nfc", true}}}}},
    });
}

TEST(SystemInfoFormatter, ClDetailsListEveryPlatformAndDevice)
{
    SystemInfo info;
    // "NO" hides the CL API rows but not the details: clDetails() lists the platforms regardless
    // of availability.
    fillOpenCl(info, "NO");
    // Twelve devices on platform 0: device 1 must not pick up the keys of devices 10 and 11.
    info.setInt(K::clPlatformKey(0, K::kClDeviceCount), 12);
    for (unsigned j = 0; j < 12; ++j) {
        // Devices 0 and 1 already have names from fillOpenCl(); storing again under the same key
        // replaces them.
        info.setString(K::clDeviceKey(0, j, K::kClDevName), "dev-" + std::to_string(j));
        info.setInt(K::clDeviceKey(0, j, K::kClDevMaxComputeUnits), static_cast<int>(j));
    }
    info.setString(K::clDeviceKey(0, 1, K::kClDevExtensions), "");  // empty: left out
    info.setBool(K::clDeviceKey(0, 1, K::kClDevImageSupport), true);
    info.setString(K::clDeviceKey(0, 1, "vendor_id"), "0x1002");   // added by the service

    const std::vector<ClPlatformDetails> platforms = SystemInfoFormatter(info).clDetails();
    // ASSERT stops the test here if the size is wrong, as the indexing below would otherwise run
    // past the end.
    ASSERT_EQ(platforms.size(), 2u);
    EXPECT_EQ(platforms[0].name, "Portable");
    ASSERT_EQ(platforms[0].devices.size(), 12u);
    EXPECT_EQ(platforms[0].devices[10].name, "dev-10");
    // Each property is the part of the key after the device, with its value as text. They are
    // sorted by name, the flag true reads "1", and vendor_id shows that keys without a constant
    // are listed too.
    const ClDeviceDetails& device = platforms[0].devices[1];
    EXPECT_EQ(device.name, "dev-1");
    EXPECT_EQ(device.properties, (std::vector<std::pair<std::string, std::string>>{
                                     {"image_support", "1"},
                                     {"max_compute_units", "1"},
                                     {"name", "dev-1"},
                                     {"vendor_id", "0x1002"}}));
    EXPECT_EQ(platforms[1].name, "Other");
    ASSERT_EQ(platforms[1].devices.size(), 1u);
    EXPECT_EQ(platforms[1].devices[0].properties,
              (std::vector<std::pair<std::string, std::string>>{{"name", "gpu-0"}}));

    // With nothing stored the result is an empty list, not a platform with empty fields.
    SystemInfo none;
    EXPECT_TRUE(SystemInfoFormatter(none).clDetails().empty());
}

TEST(SystemInfoFormatter, GlDetailsListNonEmptyFeatures)
{
    // Every non-empty value under the features prefix is listed by its bare name in sorted order.
    // The empty extensions text is skipped, but -1 is a value and stays. "api/gl/name" does not
    // appear, as it is not one of the features.
    SystemInfo info;
    info.setString(K::kGlFeatureRenderer, "llvmpipe");
    info.setString(K::kGlFeatureExtensions, "");
    info.setInt(std::string(K::kGlFeaturesPrefix) + K::kGlMaxTextureSize, 16384);
    info.setInt(std::string(K::kGlFeaturesPrefix) + K::kGlRedBits, -1);
    info.setString(std::string(K::kGlFeaturesPrefix) + "GL_MAX_SAMPLES", "8");  // from the service
    info.setString("api/gl/name", "OpenGL");
    EXPECT_EQ(SystemInfoFormatter(info).glDetails(),
              (GlDetails{{"GL_MAX_SAMPLES", "8"},
                         {"GL_MAX_TEXTURE_SIZE", "16384"},
                         {"GL_RED_BITS", "-1"},
                         {"GL_RENDERER", "llvmpipe"}}));
}

TEST(SystemInfoFormatter, ResolutionNamesNeedTheExactPair)
{
    // Names belong to exact pairs, with a few sizes sharing one: 1920 x 1080 and 1920 x 1088 are
    // both FHD, yet 1920 x 1081 has no name. Swapped sides give an empty text too, so a caller
    // with a portrait size must swap them itself.
    const std::tuple<int, int, const char*> cases[] = {
        {160, 120, "QQVGA"},     {640, 480, "VGA"},      {640, 360, "nHD"},
        {1024, 576, "WSVGA"},    {1024, 600, "WSVGA"},   {1280, 720, "HD"},
        {1366, 768, "WXGA"},     {1920, 1080, "FHD"},    {1920, 1088, "FHD"},
        {2560, 1440, "QHD"},     {3840, 2160, "UHD (4K)"}, {7680, 4320, "UHD (8K)"},
        {1080, 1920, ""},        {1920, 1081, ""},       {0, 0, ""},
    };
    for (const auto& [width, height, name] : cases)
        EXPECT_EQ(resolutionName(width, height), name) << width << "x" << height;
}

TEST(SystemInfoFormatter, CoreWordsAndSizes)
{
    // Words exist for 1 to 20 cores; outside that range the result is empty and the caller has to
    // print the number.
    EXPECT_EQ(coreCountWord(1), "single");
    EXPECT_EQ(coreCountWord(11), "hendeca");
    EXPECT_EQ(coreCountWord(19), "enneadeca");
    EXPECT_EQ(coreCountWord(0), "");
    EXPECT_EQ(coreCountWord(21), "");
    EXPECT_EQ(sizeText(0), "0 MB");
    // One byte below 1 GB still counts in MB and is cut, not rounded: 1023.999 gives 1023, so
    // "1024 MB" never appears at the boundary.
    EXPECT_EQ(sizeText((int64_t(1) << 30) - 1), "1023 MB");
    EXPECT_EQ(sizeText(int64_t(1) << 30), "1 GB");
}

TEST(SystemInfoFormatter, NumbersUseThePointUnderACommaLocale)
{
    auto comma = std::make_unique<CommaLocale>();
    ASSERT_TRUE(comma->active()) << "no comma-decimal locale (de_DE.UTF-8)";
    // Confirms that the C library really uses the comma now; otherwise the checks below would pass
    // without testing anything.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");

    SystemInfo info;
    info.setInt(K::kDisplayResX, 1366);
    info.setInt(K::kDisplayResY, 768);
    // Density and megapixels are stored as text so that they must be parsed. A parser that follows
    // the locale would stop at the point and read "2.5" as 2.
    info.setString(K::kDisplayDpiX, "135.5");
    info.setString(K::kDisplayDpiY, "135.5");
    info.setLong(K::kMemorySize, int64_t(3) << 29);
    info.setInt(K::kCameraCount, 1);
    info.setString("camera/0/type", "CAMERA_TYPE_BACK");
    info.setString("camera/0/pic/mp", "2.5");
    info.setInt(K::kDisplayCount, 0);
    const auto display = rowsTitled(info, "Display");
    const auto memory = rowsTitled(info, "Memory");
    const auto camera = rowsTitled(info, "BackCamera");

    // The rows were built while the comma locale was active; only the comparison happens after it
    // is released.
    comma.reset();
    ASSERT_EQ(display.size(), 1u);
    // 1366 / 135.5 is about 10.08 and 768 / 135.5 about 5.67, which gives a diagonal of 11.57,
    // rounded to 12.
    EXPECT_EQ(display[0].major, "1366 x 768, 12\"");
    ASSERT_EQ(memory.size(), 1u);
    EXPECT_EQ(memory[0].major, "1.5 GB");
    ASSERT_EQ(camera.size(), 1u);
    EXPECT_EQ(camera[0].major, "picture: 2.5MP");
}

}  // namespace
