#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wmi/rowsource.h>

// The machine-description queries over WMI. Each runs one fixed query on its own query object
// and returns plain records; failures give the defaults, never an exception.

struct ComputerSystemInfo
{
    std::string manufacturer = "N/A";
    std::string model = "N/A";
    std::string systemType = "N/A";
};

struct ProcessorInfo
{
    std::string manufacturer;
    std::string name;
    std::string description;
    int64_t maxClockSpeed = 0;  // MHz
    int32_t cores = 0;
    int32_t logicalProcessors = 0;
};

struct MemoryModuleInfo
{
    std::string typeText;   // "DDR3", "DDR4", "non-DDR memory", "unknown", ...
    std::string speedText;  // "1600 MHz"; empty when the speed is unknown
    int64_t capacity = 0;   // bytes
};

struct VideoControllerInfo
{
    std::string description;
    std::string driverVersion;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
};

struct DiskDriveInfo
{
    std::string name;
    std::string caption;
    std::string description;
    std::string deviceId;
    std::string interfaceType;
    std::string mediaType;
    std::string model;
    std::string pnpDeviceId;
    std::string serialNumber;
    int64_t size = 0;  // bytes
};

struct BatteryInfo
{
    std::string name;
    std::string caption;
    std::string description;
    int32_t status = 2;          // WMI BatteryStatus
    int32_t chemistry = 2;       // WMI Chemistry
    int32_t designCapacity = 0;  // mWh; 0 when unknown
    int32_t estimatedChargeRemaining = 0;  // percent
    int64_t designVoltage = 0;   // mV
};

ComputerSystemInfo queryComputerSystem(wmi::RowSource& source);
// Names in row order; the status is negative when the query failed (see the source).
int32_t queryMonitorNames(wmi::RowSource& source, std::vector<std::string>& names);
int32_t queryProcessors(wmi::RowSource& source, std::vector<ProcessorInfo>& processors);
int32_t queryMemoryModules(wmi::RowSource& source, std::vector<MemoryModuleInfo>& modules);
std::vector<DiskDriveInfo> queryDisks(wmi::RowSource& source);
int32_t queryGpus(wmi::RowSource& source, std::vector<VideoControllerInfo>& gpus);
int32_t queryBatteries(wmi::RowSource& source, std::vector<BatteryInfo>& batteries);
bool hasWireless(wmi::RowSource& source);
bool hasBluetooth(wmi::RowSource& source);
bool hasAccelerometer(wmi::RowSource& source);
std::string webcamDescription(wmi::RowSource& source);

// The name of a WMI memory type code: "DDR", "DDR2", "DDR3", "DDR4", "DDR5", the LPDDR
// generations, "non-DDR memory" for the older kinds, "unknown" for 0 and unlisted codes.
std::string memoryTypeText(int32_t code);

// The hexadecimal number of at most four digits after "VEN_" (or "DEV_") in a PNP id; 0 when
// the part is absent or holds no digit.
uint32_t pnpIdField(const std::string& pnpId, const std::string& marker);

// UTF-16 code units, up to the first zero, as UTF-8; unpaired surrogates become blanks.
std::string utf16ToUtf8(const std::vector<int32_t>& units);
