/*
 * Turns the flat key/value entries of a SystemInfo into rows for display and into nested lists of
 * CL and GL properties. infoItems() passes one vector through a chain of category methods, each of
 * which appends zero or more rows. Most texts are settled in two steps: a ready-made major or
 * minor text stored for the category or index is taken as it stands, and only when that key is
 * absent is a text built from raw entries. The builders rely on SystemInfo's getters answering 0,
 * false or an empty text for an absent key, and ask has() where absent and zero must differ. The
 * formatter holds a pointer to the SystemInfo and caches nothing, so results follow its current
 * content.
 */
#include <sysinfo/systeminfoformatter.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <sysinfo/systeminfo.h>
#include <sysinfo/systeminfokeys.h>

namespace K = SystemInfoKeys;

namespace {

// Indexed by core count - 1.
constexpr const char* kCoreCountWords[] = {
    "single",  "dual",    "triple",    "quad",      "penta",    "hexa",      "hepta",
    "octa",    "nona",    "deca",      "hendeca",   "dodeca",   "trideca",   "tetradeca",
    "pentadeca", "hexadeca", "heptadeca", "octadeca", "enneadeca", "icosa",
};

// One named screen or video size. The width is the larger side in each row of the table below, so
// a lookup must pass the larger side first.
struct Resolution
{
    int width;
    int height;
    const char* name;
};

// Matched exactly and by both sides. Several sizes may share a name (1024x576 and 1024x600 are
// both "WSVGA"), but no size is listed twice, so the order of the rows does not affect a lookup.
constexpr Resolution kResolutions[] = {
    {160, 120, "QQVGA"},    {240, 160, "HQVGA"},   {320, 240, "QVGA"},
    {400, 240, "WQVGA"},    {480, 320, "HVGA"},    {640, 480, "VGA"},
    {640, 360, "nHD"},      {800, 480, "WVGA"},    {800, 600, "SVGA"},
    {854, 480, "FWVGA"},    {960, 640, "DVGA"},    {960, 540, "qHD"},
    {1024, 576, "WSVGA"},   {1024, 600, "WSVGA"},  {1024, 768, "XGA"},
    {1152, 864, "XGA+"},    {1280, 800, "WXGA"},   {1280, 1024, "SXGA"},
    {1280, 720, "HD"},      {1360, 768, "WXGA"},   {1366, 768, "WXGA"},
    {1400, 1050, "SXGA+"},  {1440, 900, "WXGA+"},  {1600, 1200, "UXGA"},
    {1680, 1050, "WSXGA+"}, {1920, 1200, "WUXGA"}, {1920, 1080, "FHD"},
    {1920, 1088, "FHD"},    {2048, 1152, "QWXGA"}, {2048, 1536, "QXGA"},
    {2560, 1600, "WQXGA"},  {2560, 2048, "QSXGA"}, {2560, 1440, "QHD"},
    {3200, 2048, "WQSXGA"}, {3200, 2400, "QUXGA"}, {3200, 1800, "WQXGA+"},
    {3840, 2400, "WQUXGA"}, {3840, 2160, "UHD (4K)"}, {4096, 3072, "HXGA"},
    {5120, 3200, "WHXGA"},  {5120, 4096, "HSXGA"}, {6400, 4096, "WHSXGA"},
    {6400, 4800, "HUXGA"},  {7680, 4800, "WHUXGA"}, {7680, 4320, "UHD (8K)"},
};

// "a/b/c" gives "c"; a key without a slash is returned whole, and one that ends in a slash gives
// an empty name.
std::string afterLastSlash(const std::string& key)
{
    const auto slash = key.rfind('/');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

// The counterpart of indexedKey() without an index: family "a" and sub key "b" give "a/b", where
// indexedKey() with index 0 gives "a/0/b".
std::string familyKey(const std::string& family, const char* subKey)
{
    return family + "/" + subKey;
}

// Every key with the prefix as (name after the last "/", text), leaving out empty texts.
std::vector<std::pair<std::string, std::string>> propertiesWithPrefix(const SystemInfo& info,
                                                                      const std::string& prefix)
{
    std::vector<std::pair<std::string, std::string>> properties;
    // The iterator points into the entries of info, which must stay alive and unchanged during the
    // walk. Properties come out in the key order of the entries.
    for (auto it = info.keysWithPrefix(prefix); !it.atEnd(); it.next()) {
        // getString() ignores the stored type, so numbers and flags are listed too, in their text
        // form.
        std::string text = info.getString(it.key());
        if (!text.empty())
            properties.emplace_back(afterLastSlash(it.key()), std::move(text));
    }
    return properties;
}

// Adds every flag whose key begins with the prefix, named after its last "/"; false when none.
bool addServerFeatures(const SystemInfo& info, const std::string& prefix, InfoItem& item)
{
    // Records that a key was found, not that a flag was true: a group of flags that are all false
    // still returns true and so keeps the callers from using their built-in lists.
    bool any = false;
    for (auto it = info.keysWithPrefix(prefix); !it.atEnd(); it.next()) {
        // getBool() accepts entries stored as bool or string; one stored with another type is
        // still added, as false.
        item.addFeature(afterLastSlash(it.key()), info.getBool(it.key()));
        any = true;
    }
    return any;
}

// Adds without signed overflow, which would be undefined. A sum can only overflow when both
// operands have the same sign, so the sign of b alone tells which limit to return: the maximum
// plus 1 stays the maximum.
int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// Returns an empty text unless both sides are stored, and callers take that as "leave the
// resolution out". A stored 0 counts as present. The sides keep their given order: 1920 and 1080
// read "1920 x 1080".
std::string resolutionText(const SystemInfo& info, const std::string& keyX,
                           const std::string& keyY)
{
    if (!info.has(keyX) || !info.has(keyY))
        return std::string();
    return std::to_string(info.getInt(keyX)) + " x " + std::to_string(info.getInt(keyY));
}

}  // namespace

// Finds exact sizes only, larger side first: 1920, 1080 gives "FHD", while 1080, 1920 gives an
// empty text. Callers with possibly upright sizes must sort the sides beforehand.
std::string resolutionName(int width, int height)
{
    for (const Resolution& r : kResolutions)
        if (r.width == width && r.height == height)
            return r.name;
    return std::string();
}

// Covers 1 to 20, the length of kCoreCountWords; the bound and the table must change together. A
// count of 4 reads index 3, "quad". Other counts give an empty text, so that the caller can fall
// back to digits.
std::string coreCountWord(int count)
{
    if (count < 1 || count > 20)
        return std::string();
    return kCoreCountWords[count - 1];
}

// Works in steps of 1024 although the units read GB and MB. The integer division first drops any
// part of a MiB: 536870912 bytes are 512 MiB, or 0.5 GiB, and read "512 MB"; 8589934592 bytes are
// 8192 MiB, or 8.0 GiB, and take the GB branch.
std::string sizeText(int64_t bytes)
{
    const int64_t mib = bytes / 1048576;
    const double gib = static_cast<double>(mib) / 1024.0;
    if (gib >= 1.0)
        return SystemInfo::formatDouble(gib, 3) + " GB";
    return std::to_string(mib) + " MB";
}

// Keeps only the address of info, which must therefore outlive the formatter.
SystemInfoFormatter::SystemInfoFormatter(const SystemInfo& info) : m_info(&info)
{
}

// Takes over the ready-made text of a whole category. On false the item is untouched and the
// caller has to supply a text. Presence decides, not content: a stored empty text also returns
// true and suppresses the fallback.
bool SystemInfoFormatter::familyMajor(InfoItem& item, const std::string& family) const
{
    const std::string key = familyKey(family, K::kMajor);
    if (!m_info->has(key))
        return false;
    item.setMajor(m_info->getString(key));
    return true;
}

// Decided apart from familyMajor(), so a row can pair a ready-made major text with a built minor
// one, or the reverse.
bool SystemInfoFormatter::familyMinor(InfoItem& item, const std::string& family) const
{
    const std::string key = familyKey(family, K::kMinor);
    if (!m_info->has(key))
        return false;
    item.setMinor(m_info->getString(key));
    return true;
}

// Looks only at the key of this index; a text stored for the whole family is not used as a
// substitute. As with familyMajor(), false leaves the item untouched.
bool SystemInfoFormatter::indexedMajor(InfoItem& item, const std::string& family, int index) const
{
    const std::string key = indexedKey(family, index, K::kMajor);
    if (!m_info->has(key))
        return false;
    item.setMajor(m_info->getString(key));
    return true;
}

// Independent of indexedMajor() in the same way as the two family methods are of each other.
bool SystemInfoFormatter::indexedMinor(InfoItem& item, const std::string& family, int index) const
{
    const std::string key = indexedKey(family, index, K::kMinor);
    if (!m_info->has(key))
        return false;
    item.setMinor(m_info->getString(key));
    return true;
}

// The order of these calls is the order of the rows. The list is built anew on each call.
std::vector<InfoItem> SystemInfoFormatter::infoItems() const
{
    std::vector<InfoItem> items;
    addDevice(items);
    addOs(items);
    addDisplays(items);
    addCpus(items);
    addGpus(items);
    addClDevices(items);
    add3dApi(items);
    addMemory(items);
    addStorage(items);
    addCameras(items);
    addBattery(items);
    addFeatures(items);
    return items;
}

void SystemInfoFormatter::addDevice(std::vector<InfoItem>& items) const
{
    InfoItem item;
    item.setTitle("Device");
    // Without a ready-made text, the presence of a device id decides which entry names the device:
    // the device name if there is one, otherwise the build model. The id itself is not shown.
    if (!familyMajor(item, K::kDevice))
        item.setMajor(m_info->getString(m_info->has(K::kDeviceId) ? K::kDeviceName
                                                                  : K::kOsBuildModel));
    if (!familyMinor(item, K::kDevice))
        item.setMinor(std::string());
    items.push_back(item);
}

void SystemInfoFormatter::addOs(std::vector<InfoItem>& items) const
{
    InfoItem item;
    item.setTitle("OS");
    if (!familyMajor(item, K::kOs))
        item.setMajor(m_info->getString(K::kOsName) + " " + m_info->getString(K::kOsBuild));
    if (!familyMinor(item, K::kOs))
        item.setMinor(std::string());
    items.push_back(item);
}

// The count selects one of three forms: negative adds nothing, 0 adds one row from the keys
// without an index, and a positive count adds one row per index.
void SystemInfoFormatter::addDisplays(std::vector<InfoItem>& items) const
{
    const int count = m_info->getInt(K::kDisplayCount);
    if (count < 0)
        return;
    // An absent count also reads as 0 and lands here, so a source that never stored a count still
    // gets its display row.
    if (count == 0) {
        InfoItem item;
        item.setTitle("Display");
        if (!familyMajor(item, K::kDisplay)) {
            std::string major;
            if (m_info->has(K::kDisplayResX) && m_info->has(K::kDisplayResY)) {
                const int x = m_info->getInt(K::kDisplayResX);
                const int y = m_info->getInt(K::kDisplayResY);
                // Shows the larger side first, so 1080 by 1920 reads "1920 x 1080". x and y
                // themselves stay unsorted because each must be divided by the density of its own
                // axis below.
                major = std::to_string(std::max(x, y)) + " x " + std::to_string(std::min(x, y));
                // Without a usable pixel density (absent or 0) there is no diagonal to show.
                const double dpiX = m_info->getDouble(K::kDisplayDpiX);
                const double dpiY = m_info->getDouble(K::kDisplayDpiY);
                if (dpiX != 0.0 && dpiY != 0.0) {
                    // Pixels over dots per inch give inches per side. 1920 x 1080 at 96 dpi is 20
                    // by 11.25 inches, a diagonal of about 22.9, shown with two significant digits
                    // as 23.
                    const double dx = x / dpiX;
                    const double dy = y / dpiY;
                    const double diagonal = std::sqrt(dy * dy + dx * dx);
                    // A tiny density can push the quotient to infinity, and converting a double
                    // beyond the float range to float is undefined; in both cases the diagonal is
                    // left out and the resolution stays.
                    if (std::isfinite(diagonal) && diagonal <= std::numeric_limits<float>::max())
                        major += ", " + SystemInfo::formatDouble(static_cast<float>(diagonal), 2)
                                 + "\"";
                }
            }
            item.setMajor(major);
        }
        if (!familyMinor(item, K::kDisplay))
            item.setMinor(std::string());
        items.push_back(item);
        return;
    }
    for (int i = 0; i < count; ++i) {
        InfoItem item;
        item.setTitle("Display");
        if (!indexedMajor(item, K::kDisplay, i)) {
            std::string major;
            const std::string resX = indexedKey(K::kDisplay, i, K::kResX);
            const std::string resY = indexedKey(K::kDisplay, i, K::kResY);
            // Indexed displays keep the stored order of the sides and join them with a bare "x",
            // unlike the single display above.
            if (m_info->has(resX) && m_info->has(resY))
                major = std::to_string(m_info->getLong(resX)) + "x"
                        + std::to_string(m_info->getLong(resY));
            const std::string diagonal = indexedKey(K::kDisplay, i, K::kDiagonal);
            // Here the diagonal is read from its own entry, not calculated, and it can stand alone
            // when the resolution is missing; the comma is added only after a resolution.
            if (m_info->has(diagonal)) {
                if (!major.empty())
                    major += ", ";
                major += SystemInfo::formatDouble(m_info->getDouble(diagonal)) + "\"";
            }
            item.setMajor(major);
        }
        if (!indexedMinor(item, K::kDisplay, i)) {
            const std::string dpiX = indexedKey(K::kDisplay, i, K::kDpiX);
            const std::string dpiY = indexedKey(K::kDisplay, i, K::kDpiY);
            // One figure stands for both axes, the higher one: 160 and 162 give "162 ppi". If
            // either axis is missing, the minor text stays empty.
            if (m_info->has(dpiX) && m_info->has(dpiY))
                item.setMinor(std::to_string(std::max(m_info->getInt(dpiX), m_info->getInt(dpiY)))
                              + " ppi");
            else
                item.setMinor(std::string());
        }
        items.push_back(item);
    }
}

// Adds one row per counted CPU. With no usable count it adds a single row put together from the
// fallback core count and frequency.
void SystemInfoFormatter::addCpus(std::vector<InfoItem>& items) const
{
    const int count = m_info->getInt(K::kCpuCount);
    if (count >= 1) {
        for (int i = 0; i < count; ++i) {
            InfoItem item;
            item.setTitle("CPU");
            if (!indexedMajor(item, K::kCpu, i))
                item.setMajor(m_info->getString(indexedKey(K::kCpu, i, K::kName)));
            if (!indexedMinor(item, K::kCpu, i))
                item.setMinor(std::string());
            items.push_back(item);
        }
        return;
    }
    InfoItem item;
    item.setTitle("CPU");
    if (!familyMajor(item, K::kCpu)) {
        const int cores = m_info->getInt(K::kFallbackCores);
        const int frequency = m_info->getInt(K::kFallbackFrequency);
        // 8 cores at 2400 become "octa core CPU @2400MHz". A count without a word keeps its
        // digits, so 24 cores give "24 core CPU" when no frequency is known.
        std::string major = coreCountWord(cores);
        if (major.empty())
            major = std::to_string(cores);
        major += " core";
        // With no known core count the text ends as "0 core", and the frequency is not shown even
        // if it is stored.
        if (cores > 0) {
            major += " CPU";
            if (frequency > 0)
                major += " @" + std::to_string(frequency) + "MHz";
        }
        item.setMajor(major);
    }
    if (!familyMinor(item, K::kCpu))
        item.setMinor(std::string());
    items.push_back(item);
}

// There is no fallback row here: a count that is absent, 0 or negative adds nothing.
void SystemInfoFormatter::addGpus(std::vector<InfoItem>& items) const
{
    const int count = m_info->getInt(K::kGpuCount);
    for (int i = 0; i < count; ++i) {
        InfoItem item;
        item.setTitle("GPU");
        if (!indexedMajor(item, K::kGpu, i))
            item.setMajor(m_info->getString(indexedKey(K::kGpu, i, K::kName)));
        if (!indexedMinor(item, K::kGpu, i))
            item.setMinor(std::string());
        items.push_back(item);
    }
}

// Adds one row per device, not per platform, with the device name as major and the name of its
// platform as minor text. A platform without devices leaves no trace in the list.
void SystemInfoFormatter::addClDevices(std::vector<InfoItem>& items) const
{
    // The availability entry is compared as text, so the type it was stored with does not matter.
    if (m_info->getString(K::kClAvailable) != K::kYes)
        return;
    const int platforms = m_info->getInt(K::kClPlatformCount);
    for (int i = 0; i < platforms; ++i) {
        // The key helpers are given unsigned indexes; the loop starts at 0, so the cast cannot
        // change the value.
        const unsigned platform = static_cast<unsigned>(i);
        const std::string platformName =
            m_info->getString(K::clPlatformKey(platform, K::kClPlatformName));
        const int devices = m_info->getInt(K::clPlatformKey(platform, K::kClDeviceCount));
        for (int j = 0; j < devices; ++j) {
            InfoItem item;
            item.setTitle("CL API");
            item.setMajor(
                m_info->getString(K::clDeviceKey(platform, static_cast<unsigned>(j), K::kClDevName)));
            item.setMinor(platformName);
            items.push_back(item);
        }
    }
}

// The stored GL version serves as the major text when no ready-made one exists. The row is added
// even if both are missing.
void SystemInfoFormatter::add3dApi(std::vector<InfoItem>& items) const
{
    InfoItem item;
    item.setTitle("3D API");
    if (!familyMajor(item, K::kApi3d))
        item.setMajor(m_info->getString(K::kGlFeatureVersion));
    if (!familyMinor(item, K::kApi3d))
        item.setMinor(std::string());
    items.push_back(item);
}

void SystemInfoFormatter::addMemory(std::vector<InfoItem>& items) const
{
    InfoItem item;
    item.setTitle("Memory");
    // The check for presence keeps an unknown size apart from a stored 0: the first leaves the
    // text empty, the second reads "0 MB".
    if (!familyMajor(item, K::kMemory))
        item.setMajor(m_info->has(K::kMemorySize) ? sizeText(m_info->getLong(K::kMemorySize))
                                                  : std::string());
    if (!familyMinor(item, K::kMemory))
        item.setMinor(std::string());
    items.push_back(item);
}

// Works in two passes: first it gathers the total and the list of sizes, then it tries to add one
// row per drive from ready-made texts. The gathered figures are used only if some drive has no
// such text.
void SystemInfoFormatter::addStorage(std::vector<InfoItem>& items) const
{
    const int count = m_info->getInt(K::kStorageCount);
    if (count <= 0)
        return;

    int64_t total = 0;
    std::string list;
    // The list is for two or more drives only; for a single drive it would just repeat the total.
    if (count > 1) {
        for (int i = 0; i < count; ++i) {
            const std::string sizeKey = indexedKey(K::kStorage, i, K::kSize);
            if (!m_info->has(sizeKey))
                continue;
            const int64_t size = m_info->getLong(sizeKey);
            // Saturates because the sizes are arbitrary stored numbers whose plain sum could
            // overflow.
            total = saturatingAdd(total, size);
            // Separators go between the sizes present, so a drive without a size never leaves
            // a dangling " + ".
            if (!list.empty())
                list += " + ";
            // Sizes are listed in whole MiB without a unit: drives of 1 GiB and 512 MiB give "1024
            // + 512", next to a total of 1536 MiB.
            list += std::to_string(size / 1048576);
        }
    } else {
        const std::string sizeKey = indexedKey(K::kStorage, 0, K::kSize);
        if (m_info->has(sizeKey))
            total = m_info->getLong(sizeKey);
    }

    // Turns false at the first drive without a major text, which also ends the loop. Rows already
    // added for earlier drives stay in the list, and the summary row then follows them with the
    // total of all drives.
    bool everyMajor = true;
    for (int i = 0; i < count; ++i) {
        InfoItem item;
        item.setTitle("Storage");
        if (!indexedMajor(item, K::kStorage, i)) {
            everyMajor = false;
            break;
        }
        if (!indexedMinor(item, K::kStorage, i))
            item.setMinor(std::string());
        items.push_back(item);
    }
    // Each drive has its own row, so no summary is needed.
    if (everyMajor)
        return;

    InfoItem summary;
    summary.setTitle("Storage");
    if (!familyMajor(summary, K::kStorage))
        summary.setMajor(sizeText(total));
    // The list of sizes becomes the minor text; it is empty for a single drive or when no size is
    // stored.
    if (!familyMinor(summary, K::kStorage))
        summary.setMinor(list);
    items.push_back(summary);
}

// Each camera's row is built in three parts: a title from its type, a major text with a picture
// and a video part, and a set of feature flags.
void SystemInfoFormatter::addCameras(std::vector<InfoItem>& items) const
{
    const int count = m_info->getInt(K::kCameraCount);
    for (int i = 0; i < count; ++i) {
        const std::string type = m_info->getString(indexedKey(K::kCamera, i, K::kType));
        InfoItem item;
        if (type == K::kCameraTypeFront)
            item.setTitle("FrontCamera");
        else if (type == K::kCameraTypeBack)
            item.setTitle("BackCamera");
        else
            item.setTitle("UnkownCamera");

        if (!indexedMajor(item, K::kCamera, i)) {
            const std::string picRes = resolutionText(*m_info, indexedKey(K::kCamera, i, K::kPicX),
                                                      indexedKey(K::kCamera, i, K::kPicY));
            const std::string vidRes = resolutionText(*m_info, indexedKey(K::kCamera, i, K::kVidX),
                                                      indexedKey(K::kCamera, i, K::kVidY));
            // Absent sides read as 0, and 0 x 0 is not in the name table, so vidClass is then
            // empty.
            const int vidX = m_info->getInt(indexedKey(K::kCamera, i, K::kVidX));
            const int vidY = m_info->getInt(indexedKey(K::kCamera, i, K::kVidY));
            // Sorted because the name table lists the larger side first; video stored as 1080 by
            // 1920 is still found as "FHD".
            const std::string vidClass = resolutionName(std::max(vidX, vidY), std::min(vidX, vidY));

            std::string major;
            const std::string picMp = indexedKey(K::kCamera, i, K::kPicMp);
            // Megapixels lead and the resolution follows in brackets: 12.2 with 4032 by 3024 gives
            // "picture: 12MP (4032 x 3024)". With only one of the two stored, that one stands
            // alone; with neither, there is no picture part.
            if (m_info->has(picMp)) {
                major = "picture: " + SystemInfo::formatDouble(m_info->getDouble(picMp), 2) + "MP";
                if (!picRes.empty())
                    major += " (" + picRes + ")";
            } else if (!picRes.empty()) {
                major = "picture: " + picRes;
            }

            const std::string vidMp = indexedKey(K::kCamera, i, K::kVidMp);
            std::string video;
            if (m_info->has(vidMp)) {
                video = "video: ";
                // A named size replaces the megapixel figure, as in "video: FHD (1920 x 1080)".
                // The name is used only when the megapixel entry exists; otherwise the plain
                // resolution is shown.
                video += vidClass.empty()
                             ? SystemInfo::formatDouble(m_info->getDouble(vidMp), 2) + "MP"
                             : vidClass;
                if (!vidRes.empty())
                    video += " (" + vidRes + ")";
            } else if (!vidRes.empty()) {
                video = "video: " + vidRes;
            }
            if (!video.empty()) {
                // The line break separates two parts, so a camera with video data alone does not
                // start with an empty line.
                if (!major.empty())
                    major += "\n";
                major += video;
            }
            item.setMajor(major);
        }
        if (!indexedMinor(item, K::kCamera, i))
            item.setMinor(std::string());

        // Flags under the server key of this camera take precedence. If even one exists, the
        // built-in list below is not consulted.
        const bool server =
            addServerFeatures(*m_info, indexedKey(K::kCamera, i, K::kCameraServer), item);
        if (!server && type == K::kCameraTypeBack) {
            for (const K::CameraFeature& feature : K::kBackCameraFeatures) {
                const std::string key = indexedKey(K::kCamera, i, feature.subKey);
                // A flag that was never stored is left out, which differs from a stored false,
                // which is listed as such.
                if (m_info->has(key))
                    item.addFeature(feature.label, m_info->getBool(key));
            }
        }
        items.push_back(item);
    }
}

void SystemInfoFormatter::addBattery(std::vector<InfoItem>& items) const
{
    // This marker text drops the row entirely, before any level or charging state is looked at.
    if (m_info->getString(K::kBatteryMajor) == K::kBatteryNotPresent)
        return;
    InfoItem item;
    item.setTitle("Battery");
    if (!familyMajor(item, K::kBattery)) {
        std::string major;
        if (m_info->has(K::kBatteryLevel)) {
            // "+ 0.0" turns a rounded -0 into 0.
            const double percent = std::round(m_info->getDouble(K::kBatteryLevel) * 100.0) + 0.0;
            // A huge stored level can overflow to infinity when multiplied by 100; the percentage
            // is then left out and the charging state still follows.
            if (std::isfinite(percent))
                major = SystemInfo::formatDouble(percent, 17) + "%, ";
        }
        // Being unplugged is decided first, so the charging flag counts only while connected. An
        // absent connection entry reads as false and gives "BatteryUnplugged".
        if (!m_info->getBool(K::kBatteryIsConnected))
            major += "BatteryUnplugged";
        else if (m_info->getBool(K::kBatteryIsCharging))
            major += "BatteryCharging";
        else
            major += "BatteryPlugged";
        item.setMajor(major);
    }
    if (!familyMinor(item, K::kBattery)) {
        if (m_info->has(K::kBatteryMah))
            item.setMinor(SystemInfo::formatDouble(static_cast<double>(m_info->getLong(K::kBatteryMah)))
                          + " mAh");
        else
            item.setMinor(std::string());
    }
    items.push_back(item);
}

void SystemInfoFormatter::addFeatures(std::vector<InfoItem>& items) const
{
    InfoItem item;
    item.setTitle("Features");
    if (!familyMajor(item, K::kFeatures))
        item.setMajor(std::string());
    if (!familyMinor(item, K::kFeatures))
        item.setMinor(std::string());
    // As with cameras, flags under the server prefix replace the built-in list as a whole; the two
    // are never mixed.
    if (!addServerFeatures(*m_info, K::kFeaturesServer, item)) {
        const std::string prefix = std::string(K::kFeatures) + "/";
        for (const char* key : K::kFeatureFlags)
            if (m_info->has(key))
                item.addFeature(std::string(key).substr(prefix.size()), m_info->getBool(key));
    }
    items.push_back(item);
}

// Collects platforms, their devices and each device's properties as a nested structure. It goes by
// the stored counts alone and, unlike addClDevices(), does not ask for the availability entry. A
// platform without devices is kept, with an empty device list.
std::vector<ClPlatformDetails> SystemInfoFormatter::clDetails() const
{
    std::vector<ClPlatformDetails> platforms;
    const int platformCount = m_info->getInt(K::kClPlatformCount);
    for (int i = 0; i < platformCount; ++i) {
        const unsigned platform = static_cast<unsigned>(i);
        ClPlatformDetails details;
        details.name = m_info->getString(K::clPlatformKey(platform, K::kClPlatformName));
        const int deviceCount = m_info->getInt(K::clPlatformKey(platform, K::kClDeviceCount));
        for (int j = 0; j < deviceCount; ++j) {
            const unsigned device = static_cast<unsigned>(j);
            ClDeviceDetails deviceDetails;
            deviceDetails.name = m_info->getString(K::clDeviceKey(platform, device, K::kClDevName));
            // The prefix ends in "/", so device 1 never picks up the keys of devices 10 and 11.
            deviceDetails.properties = propertiesWithPrefix(*m_info, K::clDeviceKey(platform, device, ""));
            details.devices.push_back(std::move(deviceDetails));
        }
        platforms.push_back(std::move(details));
    }
    return platforms;
}

// GL has no platforms or devices to nest, so this is one flat list of the non-empty entries under
// the GL feature prefix, each named by the part after its last slash.
GlDetails SystemInfoFormatter::glDetails() const
{
    return propertiesWithPrefix(*m_info, K::kGlFeaturesPrefix);
}
