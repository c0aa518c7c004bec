#pragma once

// STAND-IN in part until the back board lands: its construction (key, slot match, chips), the
// chips that take a frame of a command, and the fan operations the device model calls once a
// second, which send the board's fan frames through the FPGA frame engine (the fan data itself
// stands in, see CFanDataStandIn). Each product registers its own back board derived from it;
// the rest of the base is replaced in place by the class of the same name.

#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/fan/CFanDataStandIn.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class CBackBoardSimulator : public CIOBoardSimluator {
public:
    CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);

    std::string name() override { return "BACK_BOARD_SIMULATOR"; }
    // A back board has no video ports to number.
    bool updateAllPortIdx() override { return false; }
    // Sets the board-count-and-slot record to the base chassis' (ten output slots 4106 to 4115).
    // STAND-IN for the rest until the back board's record layout lands: genlock, clock chip,
    // external vsync and the automatic screen settings are read by the products that know it.
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;

    // The fans as the factory fits them: fan id -> {fan type, index among the fans of that type}.
    using FanFactorySetting = std::pair<uint8_t, uint8_t>;
    virtual std::map<uint8_t, FanFactorySetting> getFansFactorySettings();
    // The screens' automatic frequency multiplication and automatic brightness, fed by the back
    // board's record. STAND-IN in the base until its record layout lands: nothing to feed.
    virtual void UpdateAutoFreqMultInfo() {}
    virtual void autoBrightRefresh() {}

    // The back-board chips that take a frame of this command: chip 1 for 0x95,
    // 0xCC and 0xAD with sub-command 7 or 8, chip 0 for every other command.
    virtual std::vector<uint8_t> getChipIdxToFpga(uint8_t command, uint8_t subCommand);

    // The fans the board drives, as the last assembly made them: fan id -> factory setting.
    std::map<uint8_t, FanFactorySetting> getFanInterfaces() const
    {
        std::lock_guard lock(m_recordMutex);
        return m_fanInterfaces;
    }
    // Pushes the fan state of the board to the hosts (answer 0x00F5).
    void fanInfoRefrerah();
    // Takes fan speeds and connections from a fan record of the board. STAND-IN until the fan
    // models land: the record's layout is theirs, so the request is only recorded.
    void updataFanInfo(const F2A::tagSBoardInfo& record);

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

    // The back board's channel information: five u16 words (ten bytes). The video exchange
    // copies some of its bytes into the crossbar frames and reads the output geometry from
    // it (byte 6 lanes per group, byte 7 lane groups per output slot).
    using ChannelInfo = std::array<uint16_t, 5>;
    ChannelInfo getChannelInfo() const
    {
        std::lock_guard lock(m_recordMutex);
        return m_channelInfo;
    }
    // Byte `i` (0-9) of the channel information.
    static uint8_t channelInfoByte(const ChannelInfo& info, std::size_t i)
    {
        return i < 2 * info.size() ? static_cast<uint8_t>(info[i / 2] >> (8 * (i % 2))) : 0;
    }

    // The back board's output clock chip as its record reports it (read by the products whose
    // record layout is known; 0 until then): 0 for an Si5338, non-zero for Si5345 chips.
    uint8_t getOdckChip() const { return m_odckChip; }
    void setOdckChipForTesting(uint8_t chip) { m_odckChip = chip; }

protected:
    // The set-up the constructor runs: key, slot match, channel information, the chips, and the
    // fan interfaces. A product whose board must be set up again runs it once more.
    void setUpBackBoard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index);
    // A chip of type 4 (a temperature sensor) starts with a default version and a zero temperature;
    // `logValue` is the number its version log line carries.
    void addDefaultSensorChipEntries(uint8_t chip, int logValue);
    // (Re)builds the fan interfaces from the factory settings; assembling again leaves one set.
    void fanInterfaceAssemble();

    // The clock-chip kind the back board reports and the byte it sends beside it.
    void setOdckChip(uint8_t kind, uint8_t next)
    {
        m_odckChip = kind;
        m_odckChipNext = next;
    }
    // What autoBrightRefresh saw last: {enable, value} per screen index. Touched only on the
    // thread that handles board information.
    std::vector<std::array<uint8_t, 2>> m_lastAutoBright;

private:
    std::atomic<uint8_t> m_odckChipNext{0};
    std::atomic<uint8_t> m_odckChip{0};
    CFanDataStandIn m_fans;
    mutable std::mutex m_recordMutex;
    BoardCntAndSlot m_boardCntAndSlot{};
    ChannelInfo m_channelInfo{20, 260, 80, 1028, 0};
    std::map<uint8_t, FanFactorySetting> m_fanInterfaces;  // guarded by m_recordMutex
};
