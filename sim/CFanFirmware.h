#pragma once

#include "sim/CBoardInfoPacketBuilder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// What the back board's and the fan-control boards' firmware do with the fan frames (command
// 0x20): a control frame sets the speed of each fan it lists (the nominal speed of its level, or
// 45 rpm per duty percent), the back board's external fan frame does so for its switch-board and
// front-chamber fans once its byte sum checks, a heartbeat is only counted. The boards' records
// then report the speeds set.
class CFanFirmware {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr uint8_t kCommand = 0x20;
    static constexpr std::size_t kHeader = 16;

    // One FPGA frame (16-byte header, then the body). True when it was a fan frame.
    bool receive(const Bytes& fpga);
    // Writes the speeds set so far into a record of the chassis answer.
    void overlay(CBoardInfoPacketBuilder::SRecord& record) const;

    std::size_t heartBeats(uint16_t slot) const;
    std::size_t controlFrames(uint16_t slot) const;
    // External fan frames refused for their byte sum.
    std::size_t refusedFrames() const;

    // Payload offsets of the run speeds in the back board's chip-0 record, in locate order.
    static constexpr std::size_t kLocateSpeedAt[6] = {202, 225, 233, 256, 260, 264};
    // Nominal speed of a speed level; 0 for an unknown level.
    static uint16_t nominalSpeed(uint8_t level);

private:
    using Key = std::pair<uint16_t, uint8_t>;  // slot, chip
    mutable std::mutex m_mutex;
    std::map<Key, std::map<uint8_t, uint16_t>> m_speeds;
    std::map<uint16_t, std::size_t> m_heartBeats;
    std::map<uint16_t, std::size_t> m_controls;
    std::size_t m_refused = 0;
};
