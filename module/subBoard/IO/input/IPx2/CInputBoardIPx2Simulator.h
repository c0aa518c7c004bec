#pragma once

// STAND-IN until the IP-camera subsystem lands: the IP input card (board type 0x24) reduced to
// what the screens ask of it: its decode mode and its camera joints. It is not registered with the
// sub-board factory, so the device model makes no board of it yet; the tests put one in service by
// hand. The subsystem's class of this name replaces it in place and keeps the names.

#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcJointListData.h"

#include <atomic>
#include <cstdint>

class CInputBoardIPx2Simulator : public CInputBoardSimulator {
public:
    // Decode mode 1: the card decodes camera joints.
    static constexpr uint8_t kDecodeJoints = 1;

    using CInputBoardSimulator::CInputBoardSimulator;

    uint8_t GetIpcDecodeMode() const { return m_decodeMode.load(); }
    // Never null.
    CIpcJointListData* getIpcJointListData() { return &m_joints; }

    void setIpcDecodeModeForTesting(uint8_t mode) { m_decodeMode = mode; }

private:
    std::atomic<uint8_t> m_decodeMode{0};
    CIpcJointListData m_joints;
};
