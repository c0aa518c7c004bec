#pragma once

#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

// The information records of a screen's enabled picture displays, by id.
// STAND-IN until the picture displays land: no host command enables pictures yet, tests do. The
// text displays keep their own model (COutputGroupOsd).
template <class Info, uint8_t kType>
class CEnabledOsdRecords {
public:
    // The ids of the enabled displays of `type`; none for another type than the feature's own.
    std::set<SOsdId> getEnabledOsd(uint8_t type) const
    {
        std::set<SOsdId> ids;
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        if (type == kType) {
            for (const auto& entry : m_enabled) {
                ids.insert(entry.first);
            }
        }
        return ids;
    }
    // False when no enabled display has the id.
    bool getOsdInfo(SOsdId id, Info& info) const
    {
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        const auto found = m_enabled.find(id);
        if (found == m_enabled.end()) {
            return false;
        }
        info = found->second;
        return true;
    }
    // Switches every enabled display off (model only, no frame); whether one was on.
    bool closeEnabledOsds()
    {
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        const bool any = !m_enabled.empty();
        m_enabled.clear();
        return any;
    }
    void setEnabledOsdForTesting(SOsdId id, const Info& info)
    {
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        m_enabled[id] = info;
    }

private:
    mutable std::mutex m_recordsMutex;
    std::map<SOsdId, Info> m_enabled;
};
