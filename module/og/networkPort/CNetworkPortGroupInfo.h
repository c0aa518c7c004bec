#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace H2A::NetworkPortGroup {
// One net port of a group: the card (slot, board type, board index) and the port on it. Eight bytes
// on the wire (slot little-endian, then one byte each, then two spare bytes).
struct SNetworkPortInfo {
    static constexpr std::size_t kWireLength = 8;

    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;  // kept and reported, never compared
    uint8_t portType = 0;
    uint8_t portIdx = 0;
    std::array<uint8_t, 2> spare{};  // as the host sent them; not saved

    bool operator==(const SNetworkPortInfo&) const = default;
};
}  // namespace H2A::NetworkPortGroup

// One network-port group of a screen: its brightness (0 to 10000, as the screen's), its name
// (UTF-8) and its ports in the order given.
class CNetworkPortGroupInfo {
public:
    using SNetworkPortInfo = H2A::NetworkPortGroup::SNetworkPortInfo;

    void setNetworkPortGroupInfo(std::vector<SNetworkPortInfo> ports) { m_ports = std::move(ports); }
    std::vector<SNetworkPortInfo> getNetworkPortGroupInfo() const { return m_ports; }
    void setNetworkPortGroupBrightness(uint16_t brightness) { m_brightness = brightness; }
    uint16_t getNetworkPortGroupBrightness() const { return m_brightness; }
    void setNetworkPortGroupName(std::string name) { m_name = std::move(name); }
    std::string getNetworkPortGroupName() const { return m_name; }

    // Whether the group holds a port that `match` accepts.
    template <typename Match>
    bool holds(Match match) const
    {
        for (const SNetworkPortInfo& port : m_ports) {
            if (match(port)) {
                return true;
            }
        }
        return false;
    }

private:
    uint16_t m_brightness = 0;
    std::string m_name;
    std::vector<SNetworkPortInfo> m_ports;
};
