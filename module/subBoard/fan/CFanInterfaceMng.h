#pragma once

#include "module/subBoard/fan/CFpgaFanSimulator.h"

#include <spdlog/spdlog.h>

#include <map>
#include <vector>

// The fans of one board, grouped by fan type. The manager owns the fans the board puts into the
// map; the board frees them with fanInterfaceDismental from its destructor.
template <class TFan>
class CFanInterfaceMng {
public:
    CFanInterfaceMng() = default;
    CFanInterfaceMng(const CFanInterfaceMng&) = delete;
    CFanInterfaceMng& operator=(const CFanInterfaceMng&) = delete;
    virtual ~CFanInterfaceMng() = default;

    // The board creates its fans and fills the map.
    virtual void fanInterfaceAssemble() = 0;
    virtual void fanInterfaceDismental()
    {
        for (auto& [type, fans] : m_fanMap) {
            for (TFan* fan : fans) {
                delete fan;
            }
            fans.clear();
        }
    }

    // The first fan of the group with that index; null (with a log) when there is none.
    TFan* GetFanByFansInterface(EFanType type, uint8_t index) const
    {
        const auto group = m_fanMap.find(type);
        if (group == m_fanMap.end()) {
            spdlog::error("fanType {} is not exist", type);
            return nullptr;
        }
        for (TFan* fan : group->second) {
            if (fan->GetFanIdx() == index) {
                return fan;
            }
        }
        spdlog::error("fan {} is not exist", index);
        return nullptr;
    }

protected:
    // Replaces a group's fans, freeing the ones it held.
    void replaceGroup(EFanType type, std::vector<TFan*> fans)
    {
        for (TFan* fan : m_fanMap[type]) {
            delete fan;
        }
        m_fanMap[type] = std::move(fans);
    }

    std::map<EFanType, std::vector<TFan*>> m_fanMap;
};
