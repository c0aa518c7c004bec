#pragma once

// STAND-IN until the IP input cards' frames land: the camera operations on IP cards are recorded in
// CStandInRequests, not sent, since no IP card can be driven yet. The IP-card frame builder
// replaces this class in place and keeps its names.

#include "core/interface/ESubBoardID.h"

#include <cstdint>
#include <vector>

class CArmToFpgaIPCFrame {
public:
    static constexpr uint16_t kAll = 0xFFFF;

    // Deletes cameras on IP cards; kAll for the slot or the camera means every one.
    static void setIpcDeleteIpc(uint16_t slot, ESubBoardID boardType, uint8_t channel, uint16_t camera,
                                const std::vector<uint16_t>& cameras = {});
    // STAND-IN until the IP cards' camera frames land: asks an IP card for the decode status of
    // its cameras; only recorded (CStandInRequests) for now.
    static void detectIpBoardIpcStatusInfo(uint16_t slot, ESubBoardID boardType, uint8_t value);
};
