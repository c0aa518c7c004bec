#pragma once

#include <cstdint>
#include <vector>

// The records of the device's own health sampler, as answer 0x0089 reports them.

// Index of a power-supply slot, 0 up to the supply count - 1.
using PowerID = int32_t;
// The power module's key of one temperature measuring point of a supply.
using powerTemperaturePoint = uint8_t;

struct tagSDevicePower {
    static constexpr uint16_t kFixedValue = 550;
    uint8_t index = 0;
    uint8_t supplying = 0;     // the input power reading is not 0
    uint8_t notSupplying = 0;  // the input power reading is 0
    uint8_t recognised = 0;
    uint16_t fixedValue = kFixedValue;
    uint16_t inputPower = 0;  // watts
    bool operator==(const tagSDevicePower&) const = default;
};

struct tagSDeviceFanData {
    static constexpr uint8_t kPowerSupplyFan = 2;
    uint8_t running = 0;
    uint16_t speed = 0;  // rpm
    uint8_t id = 0;      // the supply index
    uint8_t type = kPowerSupplyFan;
    bool operator==(const tagSDeviceFanData&) const = default;
};

// Hundredths of a GiB.
struct tagSDeviceDirData {
    uint16_t used = 0;
    uint16_t total = 0;
    bool operator==(const tagSDeviceDirData&) const = default;
};

struct tagSDeviceMainBoardState {
    uint16_t cpuUsage = 0;  // hundredths of a percent
    uint16_t cpuFreq = 0;   // hundredths of a GHz
    uint16_t memUsed = 0;   // hundredths of a GiB
    uint16_t memTotal = 0;  // hundredths of a GiB
    uint8_t storageCount = 0;
    // At least storageCount entries; only the first storageCount count.
    std::vector<tagSDeviceDirData> storage;
};

// The kinds of user files that share the storage under fixed quotas.
enum EMonitorFileType : uint8_t {
    MonitorFile_BackgroundImage = 1,
    MonitorFile_ManualBackup = 2,
    MonitorFile_OsdPicture = 5,
};

// Bytes; remain is total - used, or 0 once used passes the quota.
struct tagSSpecialFileMonitoring {
    uint64_t used = 0;
    uint64_t total = 0;
    uint64_t remain = 0;
};
