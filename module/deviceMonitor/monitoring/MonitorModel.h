#pragma once

#include "platform/device/IKVODevice.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

// A receiving card's information block, copied whole out of the device library. The bytes
// keep the library's layout (KVORcvCardLayout) and are read field by field, little-endian. A
// default block is all zero bytes. The block holds a pointer of the library's among its bytes:
// a copy carries its value along and nothing more, so no copy ever owns or frees what it
// points to (the block is plain bytes: trivially copied and destroyed).
struct SRcvCardInfo {
    std::array<uint8_t, KVORcvCardLayout::kSize> bytes{};

    int32_t absolutePortIndex() const { return int32At(KVORcvCardLayout::kAbsolutePortIndex); }
    int32_t receiverIndex() const { return int32At(KVORcvCardLayout::kReceiverIndex); }
    int32_t model() const { return int32At(KVORcvCardLayout::kModel); }
    int32_t armMajorVersion() const { return int32At(KVORcvCardLayout::kArmMajorVersion); }
    int32_t armMinorVersion() const { return int32At(KVORcvCardLayout::kArmMinorVersion); }
    int32_t controlAreaX() const { return int32At(KVORcvCardLayout::kControlAreaX); }
    int32_t controlAreaY() const { return int32At(KVORcvCardLayout::kControlAreaY); }
    int32_t controlAreaWidth() const { return int32At(KVORcvCardLayout::kControlAreaWidth); }
    int32_t controlAreaHeight() const { return int32At(KVORcvCardLayout::kControlAreaHeight); }
    float temperature() const { return floatAt(KVORcvCardLayout::kTemperature); }
    uint8_t noTemperatureSensor() const { return bytes[KVORcvCardLayout::kNoTemperatureSensor]; }
    uint8_t noHumiditySensor() const { return bytes[KVORcvCardLayout::kNoHumiditySensor]; }
    float humidity() const { return floatAt(KVORcvCardLayout::kHumidity); }
    uint32_t runTime() const { return uint32At(KVORcvCardLayout::kRunTime); }
    float voltage() const { return floatAt(KVORcvCardLayout::kVoltage); }
    float externalVoltage1() const { return floatAt(KVORcvCardLayout::kExternalVoltage1); }
    float externalVoltage2() const { return floatAt(KVORcvCardLayout::kExternalVoltage2); }
    float batteryVoltage() const { return floatAt(KVORcvCardLayout::kBatteryVoltage); }
    bool smokeDetected() const { return bytes[KVORcvCardLayout::kSmokeDetected] != 0; }
    bool fan1On() const { return bytes[KVORcvCardLayout::kFan1On] != 0; }
    bool fan2On() const { return bytes[KVORcvCardLayout::kFan2On] != 0; }
    uint8_t cableOk() const { return bytes[KVORcvCardLayout::kCableOk]; }
    // Supply 1 to 5.
    bool powerNormal(int supply) const
    {
        return ((bytes[KVORcvCardLayout::kPowerStatus] >> KVORcvCardLayout::powerNormalBit(supply)) & 1U) != 0;
    }
    uint32_t networkPackets() const { return uint32At(KVORcvCardLayout::kNetworkPackets); }
    uint32_t errorPackets() const { return uint32At(KVORcvCardLayout::kErrorPackets); }
    float boardTemperature() const { return floatAt(KVORcvCardLayout::kBoardTemperature); }
    uint16_t fan1Speed() const { return static_cast<uint16_t>(uintAt(KVORcvCardLayout::kFan1Speed, 2)); }
    uint16_t fan2Speed() const { return static_cast<uint16_t>(uintAt(KVORcvCardLayout::kFan2Speed, 2)); }
    bool avatarDoorLockStatus() const { return bytes[KVORcvCardLayout::kAvatarDoorLockStatus] != 0; }
    bool qlDoorLockStatus() const { return bytes[KVORcvCardLayout::kQlDoorLockStatus] != 0; }

private:
    uint32_t uintAt(std::size_t offset, std::size_t width) const
    {
        uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
        }
        return value;
    }
    uint32_t uint32At(std::size_t offset) const { return uintAt(offset, 4); }
    int32_t int32At(std::size_t offset) const { return static_cast<int32_t>(uint32At(offset)); }
    float floatAt(std::size_t offset) const { return std::bit_cast<float>(uint32At(offset)); }
};
static_assert(sizeof(SRcvCardInfo) == KVORcvCardLayout::kSize);
static_assert(std::is_trivially_copyable_v<SRcvCardInfo> && std::is_trivially_destructible_v<SRcvCardInfo>,
              "a copy of a card block must not own what the library's pointer in it refers to");

namespace MonitorModel {

// One device capture; a default record is all zero with empty maps.
struct __DeviceMonitorData {
    int32_t temperature = 0;  // hundredths of a degree Celsius
    float memoryUsage = 0;    // percent
    int32_t memoryTotal = 0;  // KiB
    int32_t memoryAvailable = 0;
    float cpuUsage = 0;                           // percent over the last capture period
    std::map<std::string, double> diskUsage;      // path -> used percent
    std::map<std::string, int32_t> diskCapacity;  // path -> MiB
};

// One receiving card: portMark [0] board id, [1] board type, [3] interface id.
struct __RecvMonitorData {
    SRcvCardInfo cardInfo;
    std::array<int32_t, 5> portMark{};

    int32_t boardId() const { return portMark[0]; }
    int32_t boardType() const { return portMark[1]; }
    int32_t interfaceId() const { return portMark[3]; }
    int32_t receiverIndex() const { return cardInfo.receiverIndex(); }
    int32_t model() const { return cardInfo.model(); }
};

struct __RecvModel {
    int32_t boardId = 0;
    int32_t boardType = 0;
    int32_t interfaceId = 0;
    int32_t receiverIndex = 0;
    int32_t model = 0;
};

// Detection modes: 0 all, 1 one board, 2 one interface, 3 one interface within a receiver range.
struct __RecvQueryInfo {
    int32_t mode = 0;
    int32_t boardId = 0;
    int32_t boardType = 0;
    int32_t interfaceId = 0;
    int32_t firstReceiver = 0;
    int32_t lastReceiver = 0;
};

}  // namespace MonitorModel
