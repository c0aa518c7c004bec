/*
 * Keeps a card's joint configurations, the last id given out and the id in use, where 0 means
 * none. One mutex guards all three: the public methods lock it before they touch them, and
 * findLocked relies on its caller for that. Getters hand out copies, so no caller holds a pointer
 * into the list. A configuration is built in steps: AddVibIpcJointID finds an id, AddVibIpcJoint
 * stores it with a name, and SetVibIpcJointInfo fills in the rest. The setters return whether
 * something changed, and the joint commands save and push only then.
 */
#include "module/subBoard/IO/input/IPx2/CIpcJointListData.h"

#include "module/base/simulator/CIpcListData.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {
// Searches the entries themselves and does not rely on ipcCnt.
bool holds(const tagSVibIpcJointInfo& joint, uint16_t ipcId)
{
    return std::any_of(joint.ipcs.begin(), joint.ipcs.end(),
                       [ipcId](const tagSVibIpcJointEachIpcInfo& entry) { return entry.ipcId == ipcId; });
}
}  // namespace

nlohmann::json CIpcJointListData::toJson()
{
    return {{"ipc joint config list", "information"}};
}

// The caller must hold m_mutex and may use the pointer only while it does, because adding or
// erasing a configuration can move the elements. Null means that no configuration has the id.
const tagSVibIpcJointInfo* CIpcJointListData::findLocked(uint16_t id) const
{
    const auto found = std::find_if(m_joints.begin(), m_joints.end(),
                                    [id](const tagSVibIpcJointInfo& joint) { return joint.id == id; });
    return found != m_joints.end() ? &*found : nullptr;
}

bool CIpcJointListData::AddVibIpcJointID(uint16_t& id)
{
    std::lock_guard lock(m_mutex);
    // The predicate marks ids already in the list as taken and runs under the lock held here. The
    // id found is not entered in the list until AddVibIpcJoint is called.
    if (!allocateWrappingId(
            m_lastId, [this](uint16_t candidate) { return findLocked(candidate) != nullptr; }, id)) {
        spdlog::error("Find IPC Joint ID error!\n");
        return false;
    }
    return true;
}

bool CIpcJointListData::SetVibIpcJointLastID(uint16_t id)
{
    std::lock_guard lock(m_mutex);
    if (m_lastId == id) {
        return false;
    }
    m_lastId = id;
    return true;
}

bool CIpcJointListData::GetVibIpcJointLastID(uint16_t& id) const
{
    std::lock_guard lock(m_mutex);
    id = m_lastId;
    return true;
}

// Keeps only the id and name of info; its cameras and sizes are dropped. Duplicates are not looked
// for, so the id should come from AddVibIpcJointID.
bool CIpcJointListData::AddVibIpcJoint(const tagSVibIpcJointInfo& info)
{
    std::lock_guard lock(m_mutex);
    tagSVibIpcJointInfo joint;
    joint.id = info.id;
    joint.name = info.name;
    m_joints.push_back(std::move(joint));
    return true;
}

// Takes over new contents while the stored id stays as it is. If any of the general fields
// differs, they are all replaced together with the whole camera list; otherwise only the camera
// entries that differ are.
bool CIpcJointListData::SetVibIpcJointInfo(uint16_t id, const tagSVibIpcJointInfo& info)
{
    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_joints.begin(), m_joints.end(),
                              [id](const tagSVibIpcJointInfo& joint) { return joint.id == id; });
    if (found == m_joints.end()) {
        return false;
    }
    tagSVibIpcJointInfo& joint = *found;
    // The camera count is among the compared fields, so going from 4 cameras to 6 replaces the
    // whole list.
    if (joint.name != info.name || joint.ipcCnt != info.ipcCnt || joint.row != info.row ||
        joint.column != info.column || joint.totalWidth != info.totalWidth || joint.totalHeight != info.totalHeight) {
        joint.name = info.name;
        joint.ipcCnt = info.ipcCnt;
        joint.row = info.row;
        joint.column = info.column;
        joint.totalWidth = info.totalWidth;
        joint.totalHeight = info.totalHeight;
        joint.ipcs = info.ipcs;
        return true;
    }
    if (joint.ipcCnt == 0) {
        return false;
    }
    // A configuration read from a file may hold another number of entries than its count: only
    // positions that exist in both are compared.
    const std::size_t positions = std::min<std::size_t>({joint.ipcCnt, joint.ipcs.size(), info.ipcs.size()});
    bool replaced = false;
    // If only the third of 4 cameras has moved, just entry 2 is written and the result is true;
    // sending the same contents again gives false.
    for (std::size_t i = 0; i < positions; ++i) {
        if (!(joint.ipcs[i] == info.ipcs[i])) {
            joint.ipcs[i] = info.ipcs[i];
            replaced = true;
        }
    }
    return replaced;
}

bool CIpcJointListData::SetVibIpcJointName(uint16_t id, const std::string& name)
{
    // An empty name is refused before the lock is taken. The caller gets the same false for an
    // unknown id and for a name that is already set.
    if (name.empty()) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    for (tagSVibIpcJointInfo& joint : m_joints) {
        if (joint.id == id) {
            if (joint.name == name) {
                return false;
            }
            joint.name = name;
            return true;
        }
    }
    return false;
}

bool CIpcJointListData::DeleteVibIpcJoint(uint16_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_joints.begin(), m_joints.end(),
                              [id](const tagSVibIpcJointInfo& joint) { return joint.id == id; });
    if (found == m_joints.end()) {
        return false;
    }
    m_joints.erase(found);
    // The id in use must not name a configuration that is gone. m_lastId stays as it was.
    if (m_currentId == id) {
        m_currentId = 0;
    }
    return true;
}

bool CIpcJointListData::ClearVideoInputBoardIpcJointVector()
{
    std::lock_guard lock(m_mutex);
    if (m_joints.empty()) {
        return false;
    }
    m_joints.clear();
    // With no ids taken any more, the id bookkeeping starts over as well. An already empty list
    // returns earlier and keeps its m_lastId.
    m_lastId = 1;
    m_currentId = 0;
    return true;
}

bool CIpcJointListData::LoadVibIpcJoint(uint16_t id)
{
    std::lock_guard lock(m_mutex);
    // The configuration in use counts as no change, and an id that is not in the list can never
    // become the one in use.
    if (id == m_currentId || findLocked(id) == nullptr) {
        return false;
    }
    m_currentId = id;
    return true;
}

bool CIpcJointListData::GetVibIpcJointCurrentIDInUse(uint16_t& id) const
{
    std::lock_guard lock(m_mutex);
    id = m_currentId;
    return true;
}

bool CIpcJointListData::IsVibIpcJointCurrentIDInUse(uint16_t id) const
{
    std::lock_guard lock(m_mutex);
    // While nothing is in use, the answer for id 0 is true.
    return m_currentId == id;
}

bool CIpcJointListData::GetVibCurrentIpcJointInfoInUse(tagSVibIpcJointInfo& info) const
{
    std::lock_guard lock(m_mutex);
    const tagSVibIpcJointInfo* joint = m_currentId != 0 ? findLocked(m_currentId) : nullptr;
    if (joint == nullptr) {
        return false;
    }
    info = *joint;
    return true;
}

std::size_t CIpcJointListData::GetVibIpcJointVectorCnt() const
{
    std::lock_guard lock(m_mutex);
    return m_joints.size();
}

std::vector<tagSVibIpcJointInfo> CIpcJointListData::GetVibIpcJointVector() const
{
    std::lock_guard lock(m_mutex);
    return m_joints;
}

bool CIpcJointListData::GetVibIpcJointVectorIdList(std::vector<uint16_t>& ids) const
{
    std::lock_guard lock(m_mutex);
    ids.clear();
    for (const tagSVibIpcJointInfo& joint : m_joints) {
        ids.push_back(joint.id);
    }
    return true;
}

bool CIpcJointListData::GetVibIpcJointInfo(uint16_t index, tagSVibIpcJointInfo& info) const
{
    std::lock_guard lock(m_mutex);
    // The index is a position and not an id: after the first configuration is deleted, the one at
    // index 1 is found at index 0.
    if (index >= m_joints.size()) {
        return false;
    }
    info = m_joints[index];
    return true;
}

bool CIpcJointListData::GetVibIpcJointInfoByID(uint16_t id, tagSVibIpcJointInfo& info) const
{
    std::lock_guard lock(m_mutex);
    const tagSVibIpcJointInfo* joint = findLocked(id);
    if (joint == nullptr) {
        return false;
    }
    info = *joint;
    return true;
}

// Looks into one configuration, in use or not; the screen look-up passes the one a layer names.
bool CIpcJointListData::CheckVibIpcJointIpcIdValidity(uint16_t jointId, uint16_t ipcId) const
{
    std::lock_guard lock(m_mutex);
    const tagSVibIpcJointInfo* joint = findLocked(jointId);
    return joint != nullptr && holds(*joint, ipcId);
}

bool CIpcJointListData::FindIpcJointInUse(uint16_t ipcId) const
{
    std::lock_guard lock(m_mutex);
    const tagSVibIpcJointInfo* joint = m_currentId != 0 ? findLocked(m_currentId) : nullptr;
    return joint != nullptr && holds(*joint, ipcId);
}

bool CIpcJointListData::FindIpcJoint(uint16_t ipcId) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_joints.begin(), m_joints.end(),
                       [ipcId](const tagSVibIpcJointInfo& joint) { return holds(joint, ipcId); });
}

// Takes the camera out of all configurations, in use or not. Each entry with its id goes, so a
// camera placed twice among 4 entries leaves an ipcCnt of 2. Grid and total size stay, and a
// configuration left without cameras remains in the list.
bool CIpcJointListData::ModifyVideoInputBoardIpcJoint(uint16_t ipcId)
{
    std::lock_guard lock(m_mutex);
    bool changed = false;
    for (tagSVibIpcJointInfo& joint : m_joints) {
        if (!holds(joint, ipcId)) {
            continue;
        }
        std::erase_if(joint.ipcs, [ipcId](const tagSVibIpcJointEachIpcInfo& entry) { return entry.ipcId == ipcId; });
        joint.ipcCnt = static_cast<uint8_t>(joint.ipcs.size());
        changed = true;
    }
    return changed;
}
