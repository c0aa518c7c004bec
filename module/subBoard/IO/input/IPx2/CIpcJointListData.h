#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// One camera of a joint (mosaic) configuration and its rectangle in the mosaic.
struct tagSVibIpcJointEachIpcInfo {
    uint16_t locationId = 0;
    uint16_t ipcId = 0;
    uint16_t reserved = 0;  // always 0
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const tagSVibIpcJointEachIpcInfo&) const = default;
};

// A joint configuration of an IP card: cameras decoded as one joined picture.
struct tagSVibIpcJointInfo {
    uint16_t id = 0;
    std::string name;
    uint8_t ipcCnt = 0;
    uint16_t row = 0;
    uint16_t column = 0;
    uint32_t totalWidth = 0;
    uint32_t totalHeight = 0;
    std::vector<tagSVibIpcJointEachIpcInfo> ipcs;
};

// The joint configurations of one IP card, with their id allocation and the configuration the
// card shows. The host commands, the board-information path and the answers reach it from their
// own threads, so each operation runs under the object's lock.
class CIpcJointListData {
public:
    CIpcJointListData() = default;
    CIpcJointListData(const CIpcJointListData&) = delete;
    CIpcJointListData& operator=(const CIpcJointListData&) = delete;
    virtual ~CIpcJointListData() = default;

    virtual nlohmann::json toJson();

    bool AddVibIpcJointID(uint16_t& id);
    bool SetVibIpcJointLastID(uint16_t id);
    bool GetVibIpcJointLastID(uint16_t& id) const;
    // Appends a configuration holding only the id and the name.
    bool AddVibIpcJoint(const tagSVibIpcJointInfo& info);
    bool SetVibIpcJointInfo(uint16_t id, const tagSVibIpcJointInfo& info);
    bool SetVibIpcJointName(uint16_t id, const std::string& name);
    bool DeleteVibIpcJoint(uint16_t id);
    bool ClearVideoInputBoardIpcJointVector();
    bool LoadVibIpcJoint(uint16_t id);
    bool GetVibIpcJointCurrentIDInUse(uint16_t& id) const;
    bool IsVibIpcJointCurrentIDInUse(uint16_t id) const;
    bool GetVibCurrentIpcJointInfoInUse(tagSVibIpcJointInfo& info) const;
    std::size_t GetVibIpcJointVectorCnt() const;
    std::vector<tagSVibIpcJointInfo> GetVibIpcJointVector() const;
    bool GetVibIpcJointVectorIdList(std::vector<uint16_t>& ids) const;
    bool GetVibIpcJointInfo(uint16_t index, tagSVibIpcJointInfo& info) const;
    bool GetVibIpcJointInfoByID(uint16_t id, tagSVibIpcJointInfo& info) const;
    bool CheckVibIpcJointIpcIdValidity(uint16_t jointId, uint16_t ipcId) const;
    bool FindIpcJointInUse(uint16_t ipcId) const;
    bool FindIpcJoint(uint16_t ipcId) const;
    // Removes a deleted camera from every configuration; true when one changed.
    bool ModifyVideoInputBoardIpcJoint(uint16_t ipcId);

private:
    const tagSVibIpcJointInfo* findLocked(uint16_t id) const;

    mutable std::mutex m_mutex;
    uint16_t m_lastId = 1;
    uint16_t m_currentId = 0;
    std::vector<tagSVibIpcJointInfo> m_joints;
};
