#pragma once

#include "core/interface/ESubBoardID.h"
#include "module/og/networkPort/CNetworkPortGroupInfo.h"
#include "runtime/paramStore/IBaseStoreParam.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class COutputGroup;

// One output port as the screen output mapping names it.
struct tagSSetOGVideoPortIdx {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t videoType = 0;
    uint8_t videoIdx = 0;
};

// The screen's network-port groups (file ognetportgroup.json in the screen folder). While they are
// enabled, each net port of the screen takes the brightness of the group that holds it instead of
// the screen's own brightness. Groups are numbered by any 16-bit index and always walked in rising
// index; a setter that names a missing group creates it (at brightness 0, unlike the default groups).
class COutputGroupNetworkPort : public IBaseStoreParam {
public:
    using SNetworkPortInfo = H2A::NetworkPortGroup::SNetworkPortInfo;
    static constexpr uint16_t kDefaultGroups = 8;
    static constexpr uint16_t kDefaultBrightness = 5000;

    explicit COutputGroupNetworkPort(COutputGroup* screen);

    // Groups off; groups 0 to 7 at brightness 5000 without name or ports, and no other group.
    void init();
    void clearNetworkPortGroupInfo();

    void setNetworkPortGroupEnable(uint8_t enable);
    uint8_t getNetworkPortGroupEnable() const;
    void setNetworkPortGroupBrightness(uint16_t group, uint16_t brightness);
    void setNetworkPortGroupName(uint16_t group, std::string name);
    void setNetworkPortGroupInfo(uint16_t group, std::vector<SNetworkPortInfo> ports);
    std::map<uint16_t, CNetworkPortGroupInfo> getNetworkPortGroupInfo() const;

    // The brightness of the highest-indexed group that holds the port (slot, board type and port
    // index compared); 0 when no group does. The enable is the caller's to test.
    uint16_t getNetworkPortGroupBrightness(uint16_t portIdx, uint16_t slot, ESubBoardID boardType) const;
    // The lowest-indexed group holding the port (slot, board type, port type and port index
    // compared); false, `group` untouched, when none does.
    bool findNetworkPortGroupIdx(uint16_t& group, const tagSSetOGVideoPortIdx& port) const;

    bool paramToJson(nlohmann::json& json) override;
    // Starts from init; false (defaults kept) without "og_netportgroup".
    bool loadParamFromJson(const nlohmann::json& json) override;

    COutputGroup* getOutputGroup() const { return m_screen; }

private:
    COutputGroup* m_screen;
    // The host-frame thread changes the groups while the upload thread and the FPGA frame engine
    // read them.
    mutable std::mutex m_mutex;
    uint8_t m_enable = 0;
    std::map<uint16_t, CNetworkPortGroupInfo> m_groups;
};
