#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

// Stand-in for the receiving card's information block, until the receiver capture
// defines its fields: the raw block, of which the store reads the receiver index
// (offset 12) and the model (offset 16).
struct SRcvCardInfo {
    std::array<uint8_t, 5888> bytes{};
};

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
    int32_t receiverIndex() const { return cardField(12); }
    int32_t model() const { return cardField(16); }

private:
    int32_t cardField(std::size_t offset) const
    {
        int32_t value = 0;
        std::memcpy(&value, cardInfo.bytes.data() + offset, sizeof(value));
        return value;
    }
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
