#pragma once

#include "module/og/osd/CEnabledOsdRecords.h"
#include "module/og/outputGroup/COutputGroupStoredFeature.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <mutex>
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
class COutputGroupOsd : public COutputGroupStoredFeature, public CEnabledOsdRecords<tagSOGOsdSubtitleInfo, 0> {
public:
    explicit COutputGroupOsd(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogOsdSubtitle.json") {}

    // Disables every enabled display of the screen.
    void closeOSD() { closeEnabledOsds(); }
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
