#pragma once

#include "platform/device/IKVODevice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Stand-in for the maker's device library, which a development machine does not have: one
// device whose output ports and receiving cards are read from the file kCardsFile (under
// VORA_ROOT) at every device search. No file, a malformed one or one listing no port: no
// device found. The file:
//   {"ports": [{"boardId": 4106, "boardType": 32, "interfaceId": 0,
//               "receivers": [{"model": 1, "temperature": 35.5, "bPower1Normal": true, ...}]}]}
// A port's position is its absolute port index and a receiver's position its receiver index.
// The receiver keys are the monitor API's names of the block fields ("model", "armMajorVersion",
// "armMinorVersion", "controlArea": {"x", "y", "width", "height"}, "temperature", "humidity",
// "runTime", "voltage", "externalVoltage1", "externalVoltage2", "batteryVoltage", "bSmokeDetected",
// "bFan1On", "bFan2On", "bPower1Normal" to "bPower5Normal", "networkPackets", "errorPackets",
// "boardTemperature", "fan1Speed", "fan2Speed", "avatarDoorLockStatus", "qlDoorLockStatus",
// "isNoTemperatureSensor", "isNoHumiditySensor", "bCableOK"); a missing key is zero.
class CKVODeviceLibrary : public IKVODevice {
public:
    static constexpr const char* kCardsFile = "/data/local/videoProcessor/receivingCards.json";
    static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxPorts = 256;
    static constexpr std::size_t kMaxReceiversPerPort = 128;

    int32_t KVOSetIsUseLoopbackIP(int32_t use) override;
    int32_t KVOSearchAllDeviceWithObject(int32_t kind) override;
    int32_t KVOGetDeviceCounts() override;
    int32_t KVOProcessorVDetectBoardCountInfo(int32_t device) override;
    int32_t KVOProcessorVDetectAllOutputPortInfo(int32_t device) override;
    int32_t KVOProcessorVGetPortCount(int32_t device, int32_t kind) override;
    int32_t KVOReceiverDetectOneFast(int32_t device, int32_t port, int32_t receiver, const uint8_t** cardInfo) override;
    int32_t KVOProcessorVGetPortMarkByAbsPortIndex(int32_t device, int32_t absolutePort, KVOPortMark& mark) override;

private:
    using Block = std::array<uint8_t, KVORcvCardLayout::kSize>;
    // The fields of one card that the file can set, each at its place in the block.
    struct SField {
        std::size_t offset;
        std::size_t width;
        uint32_t bits;
    };
    struct SPort {
        KVOPortMark mark{};
        std::vector<std::vector<SField>> receivers;
    };

    bool found(int32_t device) const { return device == 0 && !m_ports.empty(); }
    // The ports of the file; empty when it is missing or unusable (logged).
    static std::vector<SPort> readPorts(const std::string& path);

    std::mutex m_mutex;
    std::vector<SPort> m_ports;
    // The block handed out by the last receiver query.
    Block m_block{};
};
