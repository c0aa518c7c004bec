#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"
#include "runtime/types/SIdentifierTypes.h"

#include <mutex>
#include <vector>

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

private:
    mutable std::mutex m_mutex;
    std::vector<SOsdId> m_osds;
};
