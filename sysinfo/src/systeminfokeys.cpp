/*
 * Builds slash-separated keys for values of numbered platforms, devices and configurations;
 * platform and device keys grow from one shared prefix, so a device key always nests under its
 * platform.
 */
#include <sysinfo/systeminfokeys.h>

namespace SystemInfoKeys {

namespace {
std::string clPlatformPrefix(unsigned platform)
{
    std::string key = kApiCl;
    key += '/';
    key += kPlatforms;
    key += '/';
    key += std::to_string(platform);
    key += '/';
    return key;
}
}  // namespace

std::string clPlatformKey(unsigned platform, const std::string& name)
{
    return clPlatformPrefix(platform) + name;
}

std::string clDeviceKey(unsigned platform, unsigned device, const std::string& name)
{
    std::string key = clPlatformPrefix(platform);
    key += kDevices;
    key += '/';
    // Indexes are unpadded decimal, so in byte order device 10 comes before device 2.
    key += std::to_string(device);
    key += '/';
    key += name;
    return key;
}

std::string clConfigurationKey(unsigned configuration, const std::string& name)
{
    std::string key = kApiCl;
    key += '/';
    key += kConfigurations;
    key += '/';
    key += std::to_string(configuration);
    key += '/';
    key += name;
    return key;
}

}  // namespace SystemInfoKeys
