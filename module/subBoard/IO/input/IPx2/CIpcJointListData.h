#pragma once

// STAND-IN until the IP-camera subsystem lands: an IP card's camera joints (mosaics of cameras
// decoded as one picture) reduced to what the screens read: a joint's size, its cameras and the
// joint in use. Nothing fills it yet but the tests; the subsystem's class of this name replaces it
// in place and keeps the names.

#include <cstdint>
#include <mutex>
#include <vector>

// One camera joint of an IP card: its id, the size of the joined picture and the cameras in it.
struct tagSVibIpcJointInfo {
    uint16_t id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> ipcIds;
};

class CIpcJointListData {
public:
    // True, and a copy of the joint, when a joint has that id.
    bool GetVibIpcJointInfoByID(uint16_t id, tagSVibIpcJointInfo& info) const;
    // Whether the camera is one of the joint's cameras; false for a joint that does not exist.
    bool CheckVibIpcJointIpcIdValidity(uint16_t jointId, uint16_t ipcId) const;
    bool IsVibIpcJointCurrentIDInUse(uint16_t jointId) const;
    // Writes the id of the joint in use; always true.
    bool GetVibIpcJointCurrentIDInUse(uint16_t& jointId) const;

    void setJointsForTesting(std::vector<tagSVibIpcJointInfo> joints, uint16_t currentId);

private:
    mutable std::mutex m_mutex;
    std::vector<tagSVibIpcJointInfo> m_joints;
    uint16_t m_currentId = 0;
};
