#pragma once

#include "module/og/osd/CEnabledOsdRecords.h"
#include "module/og/outputGroup/COutputGroupStoredFeature.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <mutex>
#include <vector>

// What the fade path reads of a display's information record: its flag
// byte, its roll value and its opacity. The stand-in keeps only these.
struct tagSOGOsdPicInfo {
    uint8_t flag = 0;
    uint32_t roll = 0;
    uint8_t opacity = 0;
};

// The screen's picture on-screen displays. File ogOsdPIc.json in the screen folder.
//
// STAND-IN until the on-screen display lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it. The ids of its displays, which the answers list,
// are kept in memory (no host command adds displays yet).
class COutputGroupOsdPicture : public COutputGroupStoredFeature, public CEnabledOsdRecords<tagSOGOsdPicInfo, 1> {
public:
    explicit COutputGroupOsdPicture(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogOsdPIc.json") {}

    // Disables every enabled display of the screen.
    void closeOSDPic() { closeEnabledOsds(); }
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

private:
    mutable std::mutex m_mutex;
    std::vector<SOsdId> m_osds;
};
