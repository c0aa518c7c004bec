/*
 * Keeps a copy of one screen's scene groups under a mutex and appends their ids to the base
 * class's text when a fill is described.
 */
#include "module/og/presetScenes/CPresetPushStandIns.h"

void CPresetGroupPushStandIn::setPushParam(SScreenGroupId screen, const std::vector<tagSOGPresetSceneGroup>& groups)
{
    setOutputGroups({screen});
    std::lock_guard<std::mutex> lock(m_groupMutex);
    m_groups = groups;
}

std::string CPresetGroupPushStandIn::describeFill() const
{
    // Ids are collected first so the lock is released before the text is built.
    std::vector<unsigned> ids;
    {
        std::lock_guard<std::mutex> lock(m_groupMutex);
        for (const tagSOGPresetSceneGroup& group : m_groups) {
            ids.push_back(group.id);
        }
    }
    return CScreenPushStandIn::describeFill() + " groups" + listText(ids);
}
