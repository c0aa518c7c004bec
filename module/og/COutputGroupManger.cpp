/*
 * Guards one current screen with a mutex; callers get their own shared pointer, so a screen stays
 * alive for them after the setter replaces it.
 */
#include "module/og/COutputGroupManger.h"

#include "module/og/COutputGroup.h"

uint8_t COutputGroupManger::getOutputGroupCnt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current ? 1 : 0;
}

std::shared_ptr<COutputGroup> COutputGroupManger::getCurrentOutputGroup()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

void COutputGroupManger::setCurrentOutputGroupForTesting(std::shared_ptr<COutputGroup> screen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = std::move(screen);
}
