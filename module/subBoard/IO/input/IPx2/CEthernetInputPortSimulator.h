#pragma once

#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <array>
#include <cstdint>
#include <mutex>

#include <nlohmann/json_fwd.hpp>

// An IPv4 value in network order, first octet first. As a number (JSON, comparisons) it is the
// little-endian reading of these bytes: 192.168.1.12 is 201435328.
using SIpv4 = std::array<uint8_t, 4>;
uint32_t ipv4ToNumber(const SIpv4& ip);
SIpv4 ipv4FromNumber(uint32_t value);

// The network the program sets for one video network port of an IP card.
struct tagSSVibPortNetwork {
    uint8_t dhcp = 1;
    SIpv4 ip{192, 168, 1, 10};
    SIpv4 mask{255, 255, 255, 0};
    SIpv4 gateway{192, 168, 1, 1};
    uint8_t workMode = 0;

    bool operator==(const tagSSVibPortNetwork&) const = default;
};

namespace F2A::IPBoard {
// A port's state as the card reports it in its board information.
struct tagSVibEachNetPortInfo {
    uint16_t state = 0;
    SIpv4 ip{};
    SIpv4 mask{};
    SIpv4 gateway{};
    std::array<uint8_t, 6> mac{};
    uint16_t extra = 0;
};
}  // namespace F2A::IPBoard

// One video network port of an IP input card: the network set for it, and what the card reports.
class CEthernetInputPortSimulator : public CInputPortSimulator {
public:
    CEthernetInputPortSimulator(EVideoPortType type, SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                                CSubBoardSimulator* board);
    ~CEthernetInputPortSimulator() override;

    using CInputPortSimulator::paramToJson;
    bool paramToJson(nlohmann::json& json) override;
    // `json` is the port's own element of the card's "videoInfo" array.
    bool loadParamFromJson(const nlohmann::json& json) override;

    // False, nothing stored, when all five fields are equal to the stored ones.
    bool SetVideoPortNetwork(const tagSSVibPortNetwork& network);
    tagSSVibPortNetwork GetVideoPortNetwork() const;
    // Compares state, addresses and MAC only; the extra word alone is no change.
    bool SetNetPortInfo(const F2A::IPBoard::tagSVibEachNetPortInfo& info);
    F2A::IPBoard::tagSVibEachNetPortInfo GetNetPortInfo() const;

private:
    // The board-information path writes, the commands and the answers read.
    mutable std::mutex m_mutex;
    tagSSVibPortNetwork m_network;
    F2A::IPBoard::tagSVibEachNetPortInfo m_report;
};
