#include "module/subBoard/IO/input/IPx2/CIpcJointListData.h"

#include <algorithm>
#include <utility>

bool CIpcJointListData::GetVibIpcJointInfoByID(uint16_t id, tagSVibIpcJointInfo& info) const
{
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_joints.begin(), m_joints.end(),
                                    [id](const tagSVibIpcJointInfo& joint) { return joint.id == id; });
    if (found == m_joints.end()) {
        return false;
    }
    info = *found;
    return true;
}

bool CIpcJointListData::CheckVibIpcJointIpcIdValidity(uint16_t jointId, uint16_t ipcId) const
{
    tagSVibIpcJointInfo joint;
    if (!GetVibIpcJointInfoByID(jointId, joint)) {
        return false;
    }
    return std::find(joint.ipcIds.begin(), joint.ipcIds.end(), ipcId) != joint.ipcIds.end();
}

bool CIpcJointListData::IsVibIpcJointCurrentIDInUse(uint16_t jointId) const
{
    std::lock_guard lock(m_mutex);
    return m_currentId == jointId;
}

bool CIpcJointListData::GetVibIpcJointCurrentIDInUse(uint16_t& jointId) const
{
    std::lock_guard lock(m_mutex);
    jointId = m_currentId;
    return true;
}

void CIpcJointListData::setJointsForTesting(std::vector<tagSVibIpcJointInfo> joints, uint16_t currentId)
{
    std::lock_guard lock(m_mutex);
    m_joints = std::move(joints);
    m_currentId = currentId;
}
