#pragma once

// STAND-IN until the back board lands: its construction (key, slot match,
// chips) and the fan operations the device model calls once a second, which
// only count the requests. The product back boards derive from it when they
// land. Replaced in place by the class of the same name.

#include "module/subBoard/IO/CIOBoardSimluator.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class CBackBoardSimulator : public CIOBoardSimluator {
public:
    CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);

    std::string name() override { return "BACK_BOARD_SIMULATOR"; }
    // A back board has no video ports to number and reports no video change yet.
    void updateAllPortIdx() override {}
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& /*record*/) override { return {}; }

    uint8_t GetSettingMode() const { return m_settingMode; }
    void SetSettingMode(uint8_t mode) { m_settingMode = mode; }
    void sendFanHeartBeat() { ++m_heartBeats; }
    void sendFanCtrlInfo2Fpga() { ++m_ctrlInfos; }
    int heartBeatRequests() const { return m_heartBeats; }
    int ctrlInfoRequests() const { return m_ctrlInfos; }

    // Nine words: 0, output-card slot count, 0, first slot, last slot, first output slot, last
    // output slot, 0, 0. All zero until the back board reports its video information.
    using BoardCntAndSlot = std::array<uint16_t, 9>;
    BoardCntAndSlot getBoardCntAndSlot() const
    {
        std::lock_guard lock(m_recordMutex);
        return m_boardCntAndSlot;
    }
    void setBoardCntAndSlot(const BoardCntAndSlot& record)
    {
        std::lock_guard lock(m_recordMutex);
        m_boardCntAndSlot = record;
    }

private:
    std::atomic<uint8_t> m_settingMode{0};
    std::atomic<int> m_heartBeats{0};
    std::atomic<int> m_ctrlInfos{0};
    mutable std::mutex m_recordMutex;
    BoardCntAndSlot m_boardCntAndSlot{};
};
