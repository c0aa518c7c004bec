#pragma once

// STAND-IN until the fan models land: what the fan-control boards and the back
// board keep of their fans for the one-second tick, namely the setting mode,
// the control frame waiting to go out and the heartbeat frame. The fan models
// compute the control frame from speeds and modes; until then only a test
// hands one in. Goes when both fan models replace it.

#include "core/interface/ESubBoardID.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

// Work mode of a fan as the fan clients know it; 0 is the default mode.
using EFanClientWorkMode = uint8_t;

class CFanDataStandIn {
public:
    static constexpr uint8_t kCommandFan = 0x20;
    static constexpr uint8_t kSubCommandHeartBeat = 0x02;
    static constexpr uint16_t kHeartBeatBodyLength = 26;

    uint8_t GetSettingMode() const
    {
        std::lock_guard lock(m_mutex);
        return m_settingMode;
    }
    void SetSettingMode(uint8_t mode)
    {
        std::lock_guard lock(m_mutex);
        m_settingMode = mode;
    }
    static constexpr uint8_t kAllFans = 255;

    // The work mode of fan `fan`, or of every fan with kAllFans (which forgets the single ones).
    void SetFanWorkMode(uint8_t fan, EFanClientWorkMode mode)
    {
        std::lock_guard lock(m_mutex);
        if (fan == kAllFans) {
            m_allFansMode = mode;
            m_fanModes.clear();
        } else {
            m_fanModes[fan] = mode;
        }
    }
    EFanClientWorkMode GetFanWorkMode(uint8_t fan) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_fanModes.find(fan);
        return it != m_fanModes.end() ? it->second : m_allFansMode;
    }

    // The control frame while a change is pending, else empty.
    std::vector<uint8_t> GetFanCtrl2FpgaData() const
    {
        std::lock_guard lock(m_mutex);
        return m_pending ? m_ctrlFrame : std::vector<uint8_t>{};
    }
    bool isCtrlPending() const
    {
        std::lock_guard lock(m_mutex);
        return m_pending;
    }
    void clearCtrlPending()
    {
        std::lock_guard lock(m_mutex);
        m_pending = false;
    }
    // A complete control frame (FPGA header included) that waits to go out.
    void setFanCtrlFrame(std::vector<uint8_t> frame)
    {
        std::lock_guard lock(m_mutex);
        m_ctrlFrame = std::move(frame);
        m_pending = !m_ctrlFrame.empty();
    }
    // The heartbeat frame to the board at (FPGA slot, board type).
    static std::vector<uint8_t> heartBeatFrame(uint16_t slotToFpga, ESubBoardID boardType)
    {
        std::vector<uint8_t> frame(16 + kHeartBeatBodyLength, 0);
        frame[0] = 1;
        frame[1] = static_cast<uint8_t>(slotToFpga & 0xFF);
        frame[2] = static_cast<uint8_t>(slotToFpga >> 8);
        frame[3] = 1;
        frame[6] = static_cast<uint8_t>(boardType);
        frame[14] = static_cast<uint8_t>(kHeartBeatBodyLength);
        frame[16] = kCommandFan;
        frame[17] = kSubCommandHeartBeat;
        return frame;
    }

private:
    mutable std::mutex m_mutex;
    uint8_t m_settingMode = 0;
    EFanClientWorkMode m_allFansMode = 0;
    std::map<uint8_t, EFanClientWorkMode> m_fanModes;
    bool m_pending = false;
    std::vector<uint8_t> m_ctrlFrame;
};
