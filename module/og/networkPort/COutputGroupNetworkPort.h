#pragma once

#include "module/base/simulator/ESubBoardID.h"
#include "module/og/outputGroup/COutputGroupStoredFeature.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace H2A::NetworkPortGroup {
// One net port of a group.
struct SNetworkPortInfo {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t portType = 0;
    uint8_t portIdx = 0;
};
}  // namespace H2A::NetworkPortGroup

// The screen's network-port groups. File ognetportgroup.json in the screen folder.
//
// STAND-IN until the network-port groups land: the file is kept as it was read and written back
// unchanged (COutputGroupStoredFeature); init forgets it. The groups are reduced to what the
// net-port brightness frames read (the enable byte and each group's brightness and ports), kept in
// memory. The network-port group model replaces it in place and keeps the names.
class COutputGroupNetworkPort : public COutputGroupStoredFeature {
public:
    using SNetworkPortInfo = H2A::NetworkPortGroup::SNetworkPortInfo;

    // Groups 0 to 7 at brightness 5000, no ports, groups off.
    explicit COutputGroupNetworkPort(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ognetportgroup.json")
    {
        for (uint16_t idx = 0; idx < 8; ++idx) {
            m_groups[idx].brightness = 5000;
        }
    }

    uint8_t getNetworkPortGroupEnable()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_enable;
    }
    void setNetworkPortGroupEnable(uint8_t enable)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_enable = enable;
    }
    // A group the setters name that does not exist starts at brightness 0.
    void setNetworkPortGroupBrightness(uint16_t group, uint16_t brightness)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_groups[group].brightness = brightness;
    }
    void setNetworkPortGroupInfo(uint16_t group, std::vector<SNetworkPortInfo> ports)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_groups[group].ports = std::move(ports);
    }

    // The brightness of the highest-indexed group that holds the port (slot,
    // board type and port index compared); 0 when no group does.
    uint16_t getNetworkPortGroupBrightness(uint16_t portIdx, uint16_t slot, ESubBoardID boardType)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint16_t brightness = 0;
        for (const auto& [idx, group] : m_groups) {
            for (const SNetworkPortInfo& port : group.ports) {
                if (port.slot == slot && port.boardType == static_cast<uint8_t>(boardType) && port.portIdx == portIdx) {
                    brightness = group.brightness;
                    break;
                }
            }
        }
        return brightness;
    }

private:
    struct SGroup {
        uint16_t brightness = 0;
        std::vector<SNetworkPortInfo> ports;
    };
    std::mutex m_mutex;
    uint8_t m_enable = 0;
    std::map<uint16_t, SGroup> m_groups;
};
