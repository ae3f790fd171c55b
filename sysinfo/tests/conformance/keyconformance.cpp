/*
 * Holds the key schema as an ordered list of rules and checks single keys and whole documents
 * against it. The list is built once, on first use; a lookup walks it from the front and takes the
 * first pattern that fits, so the order of rows is part of the schema. The document check runs
 * each key through that lookup, then compares the rule's writer and type with what is stored.
 * Pointers to rules stay valid because the list is not altered once built.
 */
#include "conformance/keyconformance.h"


#include <sysinfo/systeminfo.h>
#include <sysinfo/systeminfokeys.h>
#include <ng/ascii.h>

namespace K = SystemInfoKeys;

namespace SystemInfoConformance {

namespace {

std::string join(const std::string& a, const std::string& b)
{
    return a + "/" + b;
}

// The index stays a placeholder, so one row covers a whole family: kDisplay with kResX gives the
// row that both display/0/res/x and display/12/res/x match.
std::string indexed(const std::string& family, const std::string& subKey)
{
    return family + "/{i}/" + subKey;
}

// Where rows come from a list in SystemInfoKeys, a name added to that list enters the schema with
// the type and writer of its loop.
std::vector<KeyRule> buildRules()
{
    const Writer C = Writer::Client;
    const Writer S = Writer::Service;
    const Writer N = Writer::Nobody;
    std::vector<KeyRule> r;
    auto add = [&r](std::string pattern, const char* type, Writer writer) {
        r.push_back({std::move(pattern), type, writer});
    };

    add(K::kWmi, "string", C);
    add(K::kDeviceName, "string", C);
    add(K::kDeviceMajor, "string", C);
    add(K::kDeviceMinor, "string", C);
    add(K::kDeviceId, "any", S);

    add(K::kOsName, "string", C);
    add(K::kOsBuild, "int", C);
    add(K::kOsMajor, "string", C);
    add(K::kOsMinor, "string", S);
    add(K::kOsArch, "string", C);
    add(K::kOsShort, "string", C);
    add(K::kOsFingerprint, "any", N);
    add(K::kOsRelease, "any", N);
    add(K::kOsBuildModel, "string", S);

    add(K::kDisplayCount, "int", C);
    add(K::kDisplayMajor, "string", S);
    add(K::kDisplayMinor, "string", S);
    add(K::kDisplayResX, "int", S);
    add(K::kDisplayResY, "int", S);
    add(K::kDisplayDpiX, "double", S);
    add(K::kDisplayDpiY, "double", S);
    add(K::kDisplayDiagonal, "any", N);
    add(indexed(K::kDisplay, K::kMajor), "string", C);
    add(indexed(K::kDisplay, K::kMinor), "string", C);
    // The same sub-key differs in type and writer with and without an index: display/0/res/x is a
    // long from the client, display/res/x an int that only the service brings.
    add(indexed(K::kDisplay, K::kResX), "long", C);
    add(indexed(K::kDisplay, K::kResY), "long", C);
    add(indexed(K::kDisplay, K::kDiagonal), "double", S);
    add(indexed(K::kDisplay, K::kDpiX), "int", S);
    add(indexed(K::kDisplay, K::kDpiY), "int", S);

    add(K::kCpuCount, "int", C);
    add(K::kCpuMajor, "string", S);
    add(K::kCpuMinor, "string", S);
    add(K::kFallbackCores, "int", S);
    add(K::kFallbackFrequency, "int", S);
    add(indexed(K::kCpu, K::kName), "string", C);
    add(indexed(K::kCpu, K::kMajor), "string", C);
    add(indexed(K::kCpu, K::kMinor), "string", C);
    add(indexed(K::kCpu, K::kCores), "int", C);
    add(indexed(K::kCpu, K::kThreads), "int", C);
    add(indexed(K::kCpu, K::kFrequency), "long", C);
    add(indexed(K::kCpu, K::kCpuFeatures), "any", N);

    add(K::kGpuCount, "int", C);
    for (const char* sub : {K::kName, K::kMajor, K::kMinor, K::kVendor, K::kIds})
        add(indexed(K::kGpu, sub), "string", C);
    add(indexed(K::kGpu, K::kGpuMemory), "any", N);
    add(indexed(K::kGpu, K::kPcie), "any", N);

    add(K::kMemoryMajor, "string", C);
    add(K::kMemoryMinor, "string", C);
    add(K::kMemorySize, "long", S);
    add(K::kStorageCount, "int", C);
    add(K::kStorageMajor, "string", S);
    add(K::kStorageMinor, "string", S);
    add(indexed(K::kStorage, K::kMajor), "string", C);
    add(indexed(K::kStorage, K::kMinor), "string", C);
    add(indexed(K::kStorage, K::kSize), "long", S);
    add(indexed(K::kStorage, K::kIsRemovable), "any", N);

    add(K::kCameraCount, "int", C);
    add(indexed(K::kCamera, K::kType), "string", C);
    add(indexed(K::kCamera, K::kMajor), "string", C);
    add(indexed(K::kCamera, K::kMinor), "string", S);
    for (const char* sub : {K::kPicX, K::kPicY, K::kVidX, K::kVidY})
        add(indexed(K::kCamera, sub), "int", S);
    add(indexed(K::kCamera, K::kPicMp), "double", S);
    add(indexed(K::kCamera, K::kVidMp), "double", S);
    for (const K::CameraFeature& feature : K::kBackCameraFeatures)
        add(indexed(K::kCamera, feature.subKey), "bool", S);
    add(indexed(K::kCamera, K::kCameraServer) + "/{name}", "bool", S);

    add(K::kBatteryMajor, "string", C);
    add(K::kBatteryMinor, "string", S);
    add(K::kBatteryIsCharging, "bool", C);
    add(K::kBatteryIsConnected, "bool", C);
    add(K::kBatteryLevel, "double", C);
    add(K::kBatteryMah, "long", C);
    add(K::kBatteryTechnology, "string", C);

    for (const char* key : K::kFeatureFlags) {
        // Copied into a string so that == compares characters; two char pointers would compare
        // addresses.
        const std::string k = key;
        const bool collected = k == K::kFeatureAccelerometer || k == K::kFeatureBluetooth
                               || k == K::kFeatureCameraFace || k == K::kFeatureWifi;
        // A flag added to kFeatureFlags falls to the service until it is named in the condition
        // above; a freshly collected document that holds it is then reported.
        add(k, "bool", collected ? C : S);
    }
    add(K::kFeaturesMajor, "string", S);
    add(K::kFeaturesMinor, "string", S);
    add(std::string(K::kFeaturesServer) + "/{name}", "bool", S);

    add(K::kApi3dMajor, "string", C);
    add(K::kApi3dMinor, "string", C);
    add(K::kApiGlName, "string", C);
    add(K::kApiGlVersion, "string", C);
    for (const char* name : K::kGlStringFeatures)
        add(std::string(K::kGlFeaturesPrefix) + name, "string", C);
    for (const char* name : K::kGlIntegerFeatures)
        add(std::string(K::kGlFeaturesPrefix) + name, "int", C);
    for (const char* name : K::kGlServiceFeatures)
        add(std::string(K::kGlFeaturesPrefix) + name, "any", S);
    // Has to follow the three loops: GL_RENDERER matches this row too, and if it came first
    // findRule would return "any" from the service instead of the client's string.
    add(std::string(K::kGlFeaturesPrefix) + "{name}", "any", S);

    add(K::kClAvailable, "string", C);
    add(K::kClPlatformCount, "int", C);
    add(K::kClOverallDeviceCount, "int", C);
    const std::string platform = join(join(K::kApiCl, K::kPlatforms), "{i}");
    for (const char* sub : K::kClPlatformTexts)
        add(join(platform, sub), "string", C);
    add(join(platform, K::kClDeviceCount), "int", C);
    const std::string device = join(join(platform, K::kDevices), "{j}");
    for (const char* sub : K::kClDeviceStringKeys)
        add(join(device, sub), "string", C);
    for (const char* sub : K::kClDeviceBoolKeys)
        add(join(device, sub), "bool", C);
    for (const char* sub : K::kClDeviceIntKeys)
        add(join(device, sub), "int", C);
    for (const char* sub : K::kClDeviceLongKeys)
        add(join(device, sub), "long", C);
    // Must precede the {name} row below, which would otherwise claim these three for the service.
    for (const char* sub : {K::kClDevTestBuildLog, K::kClDevTestBuildStatus, K::kClDevVendorId})
        add(join(device, sub), "any", N);
    add(join(device, "{name}"), "any", S);

    add(K::kClConfigurationCount, "int", C);
    const std::string configuration = join(join(K::kApiCl, K::kConfigurations), "{i}");
    add(join(configuration, K::kName), "string", C);
    add(join(configuration, K::kType), "string", C);

    for (const char* key : {K::kAppInfoBenchmarkId, K::kAppInfoInstallerName,
                            K::kAppInfoPackageName, K::kAppInfoLocale, K::kAppInfoVersion})
        add(key, "string", C);

    // Listed so that findRule knows them: if one turns up in a collected document, the message is
    // that the client never writes it, not that the key is unknown.
    for (const char* key :
         {K::kApiDxName, K::kApiDxVersion, K::kApiEglName, K::kApiEglVersion, K::kApiEglConfigs,
          K::kApiEglExtensions, K::kApiEglVendor, K::kApiEglVersionFeature, K::kChipsetName,
          K::kChipsetMajor, K::kChipsetMinor, K::kServerNotSupported})
        add(key, "any", N);
    return r;
}

bool startsWith(const std::string& text, size_t at, const char* token)
{
    // compare clamps the length to what is left, so a token longer than the rest simply differs; a
    // start beyond the end would throw.
    return text.compare(at, std::char_traits<char>::length(token), token) == 0;
}

}  // namespace

const std::vector<KeyRule>& keyRules()
{
    static const std::vector<KeyRule> rules = buildRules();
    return rules;
}

// Walks both texts in step, without backtracking. For display/{i}/res/x and display/12/res/x, p
// and k both reach 8 after the literal start; the digits move k to 10, the placeholder moves p to
// 11, and /res/x is then compared character by character.
bool matchesPattern(const std::string& pattern, const std::string& key)
{
    size_t p = 0;
    size_t k = 0;
    while (p < pattern.size()) {
        if (startsWith(pattern, p, "{i}") || startsWith(pattern, p, "{j}")) {
            const size_t digits = k;
            // Takes the whole run of digits, so leading zeros and any length pass, but a sign does
            // not.
            while (k < key.size() && ng::ascii::isDigit(key[k]))
                ++k;
            if (k == digits)
                return false;
            p += 3;
        } else if (startsWith(pattern, p, "{name}")) {
            // Accepted only as the last part of a pattern and with at least one character left in
            // the key; that rest may contain further slashes.
            return p + 6 == pattern.size() && k < key.size();
        } else {
            if (k >= key.size() || key[k] != pattern[p])
                return false;
            ++p;
            ++k;
        }
    }
    // Anything left over in the key is a mismatch: battery/level ends one character short of
    // battery/levels.
    return k == key.size();
}

const KeyRule* findRule(const std::string& key)
{
    for (const KeyRule& rule : keyRules())
        if (matchesPattern(rule.pattern, key))
            return &rule;
    return nullptr;
}

std::vector<std::string> collectedDocumentProblems(const SystemInfo& info)
{
    std::vector<std::string> problems;
    // The empty prefix visits all keys, so the problems come out in key order.
    for (auto it = info.keysWithPrefix(""); !it.atEnd(); it.next()) {
        const std::string& key = it.key();
        const KeyRule* rule = findRule(key);
        if (!rule) {
            problems.push_back("'" + key + "': not in the key schema");
            continue;
        }
        // The check stops at a key's first problem, so a service-only key is not reported for its
        // type as well.
        if (rule->writer != Writer::Client) {
            problems.push_back("'" + key + "': the client never writes " + rule->pattern);
            continue;
        }
        const std::string& type = info.find(key)->type();
        // The names must be equal: an int under a long rule is a problem although both are whole
        // numbers.
        if (rule->type != "any" && type != rule->type)
            problems.push_back("'" + key + "': stored as " + type + ", " + rule->pattern
                               + " is " + rule->type);
    }
    return problems;
}

}  // namespace SystemInfoConformance
