#pragma once

#include "core/interface/ESubBoardID.h"

#include <array>
#include <cstddef>
#include <cstdint>

// One camera's status record as an IP card reports it (13 bytes). Byte 8 is 1 when the camera
// is connected through that card.
struct tagSIpBoardEachIPCInfo {
    static constexpr std::size_t kConnectedByte = 8;
    std::array<uint8_t, 13> bytes{};
};

// The per-IP-card results (camera search, verification, decode status), a member of the hub that
// the IP-camera code reads and writes directly.
//
// STAND-IN until the IP-camera subsystem lands: no card has reported anything yet, so every
// look-up is recorded in CStandInRequests and finds nothing. Replaced in place by the class of
// this name.
class CIpcBoardData {
public:
    // The record camera `ipcId` has on the IP card `board`; false when that card reported no such
    // camera (always, for now).
    bool GetIpBoardIPCInfoById(const tagSBoardKey& board, uint16_t ipcId, tagSIpBoardEachIPCInfo& info) const;
};
