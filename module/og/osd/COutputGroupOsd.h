#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// What the fade path reads of a display's information record: its flag
// byte, its roll value and its opacity. The stand-in keeps only these.
struct tagSOGOsdSubtitleInfo {
    uint8_t flag = 0;
    uint32_t roll = 0;
    uint8_t opacity = 0;
};

// The screen's text on-screen displays (subtitles); their pictures go to the folder osdSubtitle beside the file. File
// ogOsdSubtitle.json in the screen folder.
//
// STAND-IN until the on-screen display lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it. The ids of its displays, which the answers list,
// are kept in memory (no host command adds displays yet).
class COutputGroupOsd : public COutputGroupStoredFeature {
public:
    explicit COutputGroupOsd(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogOsdSubtitle.json") {}

    std::vector<SOsdId> getOsds() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_osds;
    }
    void setOsdsForTesting(std::vector<SOsdId> osds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_osds = std::move(osds);
    }

    // The ids of the enabled displays of `type` (0 for this feature; another type has none).
    std::set<SOsdId> getEnabledOsd(uint8_t type) const
    {
        std::set<SOsdId> ids;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (type == 0) {
            for (const auto& [id, info] : m_enabled) {
                ids.insert(id);
            }
        }
        return ids;
    }
    // False when no enabled display has the id.
    bool getOsdInfo(SOsdId id, tagSOGOsdSubtitleInfo& info) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_enabled.find(id);
        if (found == m_enabled.end()) {
            return false;
        }
        info = found->second;
        return true;
    }
    void setEnabledOsdForTesting(SOsdId id, const tagSOGOsdSubtitleInfo& info)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_enabled[id] = info;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SOsdId> m_osds;
    std::map<SOsdId, tagSOGOsdSubtitleInfo> m_enabled;
};
