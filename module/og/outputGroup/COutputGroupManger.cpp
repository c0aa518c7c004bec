#include "module/og/outputGroup/COutputGroupManger.h"

#include <algorithm>

std::vector<COutputGroup*> COutputGroupManger::getVectorOutputGroup()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<COutputGroup*> groups;
    for (const auto& group : m_groups) {
        groups.push_back(group.get());
    }
    return groups;
}

void COutputGroupManger::addOutputGroup(SScreenGroupId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groups.push_back(std::make_unique<COutputGroup>(id));
}

void COutputGroupManger::removeOutputGroup(SScreenGroupId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_groups, [id](const auto& group) { return group->getOutputGroupIdx() == id; });
}
