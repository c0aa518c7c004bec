#include "module/og/vsync/COutputGroupVsync.h"

#include "module/og/outputGroup/COutputGroup.h"

void COutputGroupVsync::init()
{
    COutputGroupStoredFeature::init();
    const bool videoPorts = m_screen != nullptr && m_screen->GetOGScreenType() == 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info = tagSOGVsyncInfo{};
    m_info.vsync = videoPorts ? from_odck : from_frameInterval;
}
