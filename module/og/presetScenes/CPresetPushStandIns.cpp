#include "module/og/presetScenes/CPresetPushStandIns.h"

#include "module/base/simulator/CStandInRequests.h"

#include <fmt/format.h>

void CPresetGroupPushStandIn::setPushParam(SScreenGroupId screen, const std::vector<tagSOGPresetSceneGroup>& groups)
{
    setOutputGroups({screen});
    std::lock_guard<std::mutex> lock(m_groupMutex);
    m_groups = groups;
}

std::string CPresetGroupPushStandIn::describeFill() const
{
    std::vector<unsigned> ids;
    {
        std::lock_guard<std::mutex> lock(m_groupMutex);
        for (const tagSOGPresetSceneGroup& group : m_groups) {
            ids.push_back(group.id);
        }
    }
    return CScreenPushStandIn::describeFill() + " groups" + listText(ids);
}

void CPresetItemPushStandIn::setPushItems(std::vector<Item> items)
{
    std::lock_guard<std::mutex> lock(m_itemMutex);
    m_items = std::move(items);
}

CBaseFrame::FrameList CPresetItemPushStandIn::fillFrame(bool /*last*/)
{
    std::vector<Item> items;
    {
        std::lock_guard<std::mutex> lock(m_itemMutex);
        items = m_items;
    }
    for (const auto& [screen, preset] : items) {
        CStandInRequests::record(fmt::format("{} og{} scene{}", getClassName(), screen.getValue(), preset));
    }
    return {};
}
