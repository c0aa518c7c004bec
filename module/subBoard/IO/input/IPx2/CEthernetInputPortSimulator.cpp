/*
 * Holds two separate records for a network port, the settings chosen for it and the state reported
 * by the card, and saves only the settings to JSON. Both records share one mutex; the setters
 * compare and store under a single lock and return whether anything changed, while the getters
 * hand out copies. Loading goes through the same setter as any other change, so a saved network is
 * stored under the lock too.
 */
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

uint32_t ipv4ToNumber(const SIpv4& ip)
{
    return static_cast<uint32_t>(ip[0]) | (static_cast<uint32_t>(ip[1]) << 8) | (static_cast<uint32_t>(ip[2]) << 16) |
           (static_cast<uint32_t>(ip[3]) << 24);
}

SIpv4 ipv4FromNumber(uint32_t value)
{
    return SIpv4{static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
                 static_cast<uint8_t>((value >> 16) & 0xFF), static_cast<uint8_t>((value >> 24) & 0xFF)};
}

CEthernetInputPortSimulator::CEthernetInputPortSimulator(EVideoPortType type, SAllChipIdx chipIdx,
                                                         SFpgaChipPort chipPort, CSubBoardSimulator* board)
    : CInputPortSimulator(type, chipIdx, chipPort, board)
{
}

CEthernetInputPortSimulator::~CEthernetInputPortSimulator() = default;

bool CEthernetInputPortSimulator::SetVideoPortNetwork(const tagSSVibPortNetwork& network)
{
    std::lock_guard lock(m_mutex);
    if (m_network == network) {
        return false;
    }
    m_network = network;
    return true;
}

tagSSVibPortNetwork CEthernetInputPortSimulator::GetVideoPortNetwork() const
{
    std::lock_guard lock(m_mutex);
    return m_network;
}

bool CEthernetInputPortSimulator::SetNetPortInfo(const F2A::IPBoard::tagSVibEachNetPortInfo& info)
{
    std::lock_guard lock(m_mutex);
    // A report that differs only in its extra word is not stored, so the kept extra word is the
    // one that came with the last real change.
    if (m_report.state == info.state && m_report.ip == info.ip && m_report.mask == info.mask &&
        m_report.gateway == info.gateway && m_report.mac == info.mac) {
        return false;
    }
    m_report = info;
    return true;
}

F2A::IPBoard::tagSVibEachNetPortInfo CEthernetInputPortSimulator::GetNetPortInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_report;
}

bool CEthernetInputPortSimulator::paramToJson(nlohmann::json& json)
{
    CInputPortSimulator::paramToJson(json);
    // Working on a copy means the mutex is not held while the JSON is built.
    const tagSSVibPortNetwork network = GetVideoPortNetwork();
    // The array holds a single object; the loader expects these same five keys, with the addresses
    // as numbers.
    json["videoNetPort"] = nlohmann::json::array({{{"videoNPDHCP", network.dhcp},
                                                   {"videoNPIP", ipv4ToNumber(network.ip)},
                                                   {"videoNPMask", ipv4ToNumber(network.mask)},
                                                   {"videoNPGateway", ipv4ToNumber(network.gateway)},
                                                   {"videoNPWorkMode", network.workMode}}});
    json["videoType"] = static_cast<int64_t>(GetPortType());
    json["videoIdx"] = static_cast<uint64_t>(GetPortIdxToBoard());
    return true;
}

bool CEthernetInputPortSimulator::loadParamFromJson(const nlohmann::json& json)
{
    if (!CInputPortSimulator::loadParamFromJson(json) || !json.is_object()) {
        return false;
    }
    const auto entries = json.find("videoNetPort");
    // Settings without this array still load successfully, and the port keeps the network it
    // already has.
    if (entries == json.end() || !entries->is_array()) {
        return true;
    }
    constexpr std::size_t kMaxEntries = 4;
    std::size_t seen = 0;
    for (const nlohmann::json& entry : *entries) {
        // Skipped entries count too: with five entries the fifth is never looked at, even if the
        // first four were unusable.
        if (seen++ == kMaxEntries) {
            break;
        }
        const char* keys[] = {"videoNPDHCP", "videoNPIP", "videoNPMask", "videoNPGateway", "videoNPWorkMode"};
        const bool whole = entry.is_object() && std::all_of(std::begin(keys), std::end(keys), [&](const char* key) {
                               const auto it = entry.find(key);
                               // One missing, negative, fractional or textual value rejects the
                               // whole entry, so old and new settings never mix. The check must
                               // also come first because operator[] on a const object requires the
                               // key to exist.
                               return it != entry.end() && it->is_number_unsigned();
                           });
        if (!whole) {
            continue;
        }
        tagSSVibPortNetwork network;
        network.dhcp = static_cast<uint8_t>(entry["videoNPDHCP"].get<uint64_t>());
        network.ip = ipv4FromNumber(static_cast<uint32_t>(entry["videoNPIP"].get<uint64_t>()));
        network.mask = ipv4FromNumber(static_cast<uint32_t>(entry["videoNPMask"].get<uint64_t>()));
        network.gateway = ipv4FromNumber(static_cast<uint32_t>(entry["videoNPGateway"].get<uint64_t>()));
        network.workMode = static_cast<uint8_t>(entry["videoNPWorkMode"].get<uint64_t>());
        // The port has one network, so when several entries are whole the last of them wins.
        SetVideoPortNetwork(network);
    }
    return true;
}
