#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sysinfo/infoitem.h>

class SystemInfo;

struct ClDeviceDetails
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> properties;  // property, value
};

struct ClPlatformDetails
{
    std::string name;
    std::vector<ClDeviceDetails> devices;
};

using GlDetails = std::vector<std::pair<std::string, std::string>>;  // name, value

// Turns the machine description into the rows of the Info tab and the OpenCL / OpenGL detail
// lists. Ready-made {family}/major and {family}/minor texts (from the collector or the service)
// win over texts composed from the detailed keys. Reads only; the document must outlive the
// formatter and stay unchanged during each call.
class SystemInfoFormatter
{
public:
    explicit SystemInfoFormatter(const SystemInfo& info);

    std::vector<InfoItem> infoItems() const;
    std::vector<ClPlatformDetails> clDetails() const;
    GlDetails glDetails() const;

    // Set the item's major (minor) to the text of {family}/major ({family}/minor), or of
    // {family}/{index}/major, and return true; return false and leave the item alone when the
    // key is absent.
    bool familyMajor(InfoItem& item, const std::string& family) const;
    bool familyMinor(InfoItem& item, const std::string& family) const;
    bool indexedMajor(InfoItem& item, const std::string& family, int index) const;
    bool indexedMinor(InfoItem& item, const std::string& family, int index) const;

private:
    void addDevice(std::vector<InfoItem>& items) const;
    void addOs(std::vector<InfoItem>& items) const;
    void addDisplays(std::vector<InfoItem>& items) const;
    void addCpus(std::vector<InfoItem>& items) const;
    void addGpus(std::vector<InfoItem>& items) const;
    void addClDevices(std::vector<InfoItem>& items) const;
    void add3dApi(std::vector<InfoItem>& items) const;
    void addMemory(std::vector<InfoItem>& items) const;
    void addStorage(std::vector<InfoItem>& items) const;
    void addCameras(std::vector<InfoItem>& items) const;
    void addBattery(std::vector<InfoItem>& items) const;
    void addFeatures(std::vector<InfoItem>& items) const;

    const SystemInfo* m_info;
};

// The class name of an exact resolution pair, larger side first ("FHD" for 1920, 1080); empty
// for any other pair.
std::string resolutionName(int width, int height);

// The word for a core count of 1 to 20 ("quad" for 4); empty otherwise.
std::string coreCountWord(int count);

// Size text of a byte count: "<GiB, 3 significant digits> GB" from 1 GiB on, else "<MiB> MB".
std::string sizeText(int64_t bytes);
