#include "module/og/outputGroup/COutputGroupManger.h"

#include <algorithm>

std::vector<std::shared_ptr<COutputGroup>> COutputGroupManger::getVectorOutputGroup()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_groups;
}

void COutputGroupManger::addOutputGroup(SScreenGroupId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groups.push_back(std::make_shared<COutputGroup>(id));
}

void COutputGroupManger::removeOutputGroup(SScreenGroupId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_groups, [id](const auto& group) { return group->getOutputGroupIdx() == id; });
    if (m_current && m_current->getOutputGroupIdx() == id) {
        m_current.reset();
    }
}

uint8_t COutputGroupManger::getOutputGroupCnt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<uint8_t>(std::min<std::size_t>(m_groups.size(), 0xFF));
}

std::shared_ptr<COutputGroup> COutputGroupManger::getCurrentOutputGroup()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

void COutputGroupManger::setCurrentOutputGroupForTesting(std::shared_ptr<COutputGroup> screen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groups.clear();
    if (screen) {
        m_groups.push_back(screen);
    }
    m_current = std::move(screen);
}
