#pragma once

// STAND-IN until the back board lands: its construction (key, slot match,
// chips), the chips that take a frame of a command, and the fan operations the
// device model calls once a second, which send the board's fan frames through
// the FPGA frame engine (the fan data itself stands in, see CFanDataStandIn).
// The product back boards derive from it when they land. Replaced in place by
// the class of the same name.

#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/fan/CFanDataStandIn.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class CBackBoardSimulator : public CIOBoardSimluator {
public:
    CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);

    std::string name() override { return "BACK_BOARD_SIMULATOR"; }
    // A back board has no video ports to number and reports no video change yet.
    bool updateAllPortIdx() override { return false; }
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& /*record*/) override { return {}; }

    // The back-board chips that take a frame of this command: chip 1 for 0x95,
    // 0xCC and 0xAD with sub-command 7 or 8, chip 0 for every other command.
    virtual std::vector<uint8_t> getChipIdxToFpga(uint8_t command, uint8_t subCommand);

    // 1: the fans are driven by heartbeat; otherwise by control information.
    uint8_t GetSettingMode() const { return m_fans.GetSettingMode(); }
    void SetSettingMode(uint8_t mode) { m_fans.SetSettingMode(mode); }
    // The work mode of one fan, or of all of them with fan 255.
    void SetFanWorkMode(uint8_t fan, EFanClientWorkMode mode) { m_fans.SetFanWorkMode(fan, mode); }
    EFanClientWorkMode GetFanWorkMode(uint8_t fan) const { return m_fans.GetFanWorkMode(fan); }
    void sendFanHeartBeat();
    // Sends the control frame only while a change is pending.
    void sendFanCtrlInfo2Fpga();
    std::vector<uint8_t> GetFanCtrl2FpgaData() const { return m_fans.GetFanCtrl2FpgaData(); }
    std::vector<uint8_t> GetFanHeartBeatData() const
    {
        return CFanDataStandIn::heartBeatFrame(GetSlotToFPGA(), GetBoardType());
    }
    void setFanCtrlFrameForTesting(std::vector<uint8_t> frame) { m_fans.setFanCtrlFrame(std::move(frame)); }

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

    // STAND-IN (PLL configuration) until the back board reports it: the back board's output
    // clock chip, 0 for an Si5338, non-zero for Si5345 chips.
    uint8_t getOdckChip() const { return m_odckChip; }
    void setOdckChipForTesting(uint8_t chip) { m_odckChip = chip; }

private:
    std::atomic<uint8_t> m_odckChip{0};
    CFanDataStandIn m_fans;
    mutable std::mutex m_recordMutex;
    BoardCntAndSlot m_boardCntAndSlot{};
};
