#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The receiving-card information block as the device library lays it out: 5888 bytes,
// little-endian. Only the fields the monitoring reads have a name here; the rest is the
// library's own.
namespace KVORcvCardLayout {
inline constexpr std::size_t kSize = 5888;
inline constexpr std::size_t kAbsolutePortIndex = 8;  // int32
inline constexpr std::size_t kReceiverIndex = 12;     // int32
inline constexpr std::size_t kModel = 16;             // int32
inline constexpr std::size_t kArmMajorVersion = 28;   // int32
inline constexpr std::size_t kArmMinorVersion = 32;   // int32
inline constexpr std::size_t kControlAreaX = 56;      // int32 each: x, y, width, height
inline constexpr std::size_t kControlAreaY = 60;
inline constexpr std::size_t kControlAreaWidth = 64;
inline constexpr std::size_t kControlAreaHeight = 68;
inline constexpr std::size_t kTemperature = 92;          // float32
inline constexpr std::size_t kNoTemperatureSensor = 96;  // uint8, non-zero: the card has no temperature sensor
inline constexpr std::size_t kNoHumiditySensor = 97;     // uint8, non-zero: the card has no humidity sensor
inline constexpr std::size_t kHumidity = 100;            // float32
inline constexpr std::size_t kRunTime = 104;             // uint32
inline constexpr std::size_t kVoltage = 112;             // float32
inline constexpr std::size_t kExternalVoltage1 = 116;    // float32
inline constexpr std::size_t kExternalVoltage2 = 120;    // float32
inline constexpr std::size_t kBatteryVoltage = 124;      // float32
inline constexpr std::size_t kSmokeDetected = 128;       // uint8, non-zero = true
inline constexpr std::size_t kFan1On = 129;              // uint8, non-zero = true
inline constexpr std::size_t kFan2On = 130;              // uint8, non-zero = true
inline constexpr std::size_t kCableOk = 131;             // uint8, the cable state of the card's input
inline constexpr std::size_t kPowerStatus = 136;         // uint8: bits 2 to 6, power supply 1 to 5 normal
inline constexpr std::size_t kNetworkPackets = 156;      // uint32
inline constexpr std::size_t kErrorPackets = 160;        // uint32
inline constexpr std::size_t kBoardTemperature = 168;    // float32
inline constexpr std::size_t kFan1Speed = 254;           // uint16
inline constexpr std::size_t kFan2Speed = 256;           // uint16
// A pointer of the library's, into memory the library owns. The monitoring never reads it,
// and a copy of a block never owns or frees what it points to.
inline constexpr std::size_t kForeignPointer = 5768;
inline constexpr std::size_t kAvatarDoorLockStatus = 5884;  // uint8, non-zero = true
inline constexpr std::size_t kQlDoorLockStatus = 5885;      // uint8, non-zero = true
// Power supply n (1 to 5) is normal when this bit of the power status byte is set.
inline constexpr int powerNormalBit(int supply)
{
    return supply + 1;
}
}  // namespace KVORcvCardLayout

// Port mark of an absolute port index: [0] board id, [1] board type, [2] unused, [3] interface id, [4] unused.
using KVOPortMark = std::array<int32_t, 5>;

// The maker's device library, as far as the receiving-card monitoring uses it. Calls address
// a device by its index in the last search; a negative result is a failure.
class IKVODevice {
public:
    virtual ~IKVODevice() = default;

    // Makes the library reach the devices over the loopback address.
    virtual int32_t KVOSetIsUseLoopbackIP(int32_t use) = 0;
    virtual int32_t KVOSearchAllDeviceWithObject(int32_t kind) = 0;
    // The number of devices the last search found.
    virtual int32_t KVOGetDeviceCounts() = 0;
    virtual int32_t KVOProcessorVDetectBoardCountInfo(int32_t device) = 0;
    virtual int32_t KVOProcessorVDetectAllOutputPortInfo(int32_t device) = 0;
    // The number of output ports of the device.
    virtual int32_t KVOProcessorVGetPortCount(int32_t device, int32_t kind) = 0;
    // The receiving card at `receiver` in the chain of output port `port`. On success `cardInfo`
    // points to the library's own block of KVORcvCardLayout::kSize bytes, valid only until the
    // next call: the caller copies it at once and never frees it. Null when no card answers.
    virtual int32_t KVOReceiverDetectOneFast(int32_t device, int32_t port, int32_t receiver,
                                             const uint8_t** cardInfo) = 0;
    virtual int32_t KVOProcessorVGetPortMarkByAbsPortIndex(int32_t device, int32_t absolutePort, KVOPortMark& mark) = 0;
};
