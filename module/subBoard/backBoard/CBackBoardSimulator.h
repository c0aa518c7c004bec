#pragma once

#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/fan/CFanInterfaceMng.h"
#include "module/subBoard/fan/CFpgaFanSimulator.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// The chassis backplane (board type 0xF1, slot 241): the serdes links between the cards, the
// genlock, per-screen vsync, automatic frequency multiplication and brightness values its chip 0
// measures, and the fans wired to it. Each product registers a subclass for its chassis.
class CBackBoardSimulator : public CIOBoardSimluator, public CFanInterfaceMng<backBoardFans::CBackBoardFanSimulator> {
public:
    using Fan = backBoardFans::CBackBoardFanSimulator;
    static constexpr std::size_t kChip0PayloadSize = 359;
    static constexpr std::size_t kChip1PayloadSize = 664;
    static constexpr std::size_t kChip2PayloadSize = 566;
    static constexpr EFanType kFrontChamberFans = 1;
    static constexpr EFanType kSwitchBoardFans = 2;
    static constexpr EFanType kBackBoardFans = 3;

    CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);
    ~CBackBoardSimulator() override;

    std::string name() override { return "BACK_BOARD_SIMULATOR"; }
    bool startDone() override;
    EBoardSET GetBoardSet() override { return BoardSet_Back; }
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    ChipGroups getChipSimulators(BetweenArmAndFpga1 selector) override;
    // The chip set stays as the constructor made it.
    void updateChips(const F2A::tagSBoardInfo& /*record*/) override {}
    // The common update, then chips 4 and 5 from the two sensors of a chip-0 record.
    bool updateTemperature(const F2A::tagSBoardInfo& record) override;
    bool updateBoardVersion(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // A back board has no video ports to number.
    bool updateAllPortIdx() override { return false; }

    // The fans as the factory fits them: locate index -> {fan type, index among the fans of that type}.
    using FanFactorySetting = std::pair<uint8_t, uint8_t>;
    virtual std::map<uint8_t, FanFactorySetting> getFansFactorySettings();
    // The back-board chips that take a frame of this command: chip 1 for 149, 204 and 173 with
    // sub-command 7 or 8, chip 0 for every other command.
    virtual std::vector<uint8_t> getChipIdxToFpga(uint8_t command, uint8_t subCommand);
    void fanInterfaceAssemble() override;
    // Each screen's automatic brightness and frequency multiplication from the last chip-0 record.
    virtual void autoBrightRefresh();
    virtual void UpdateAutoFreqMultInfo();

    // --- Fans of the products without fan-control board duty on the back board. ---
    // Every fourth chip-0 record: the switch-board and front-chamber fans' speeds, then their levels.
    void fanInfoRefrerah();
    // With m_fanMutex held.
    bool updateSwitchBoardFans();
    bool updateFrontChamberFans();
    static bool temperatureFpga2Rk(uint16_t raw, float& out);
    void autoSetFanSpeed();
    // Sends the levels of the switch-board and front-chamber fans in the external fan frame.
    bool SetFanCtrl2FpgaData();
    // The external fan control frame of those fans, checksum included.
    std::vector<uint8_t> buildExtFanCtrlFrame();

    // --- Fans driven by the back board itself (the product whose chip 3 reports twelve fans). ---
    // Fan records of a chip-3 record; always true.
    bool updataFanInfo(const F2A::tagSBoardInfo& record);
    float GetMaxTempOfBoard();
    void AutoSetFanCtrlSpeed();
    // One fan of the back-board group, or all of them with kAllFans; a fixed mode is sent at once.
    bool SetFanWorkMode(uint8_t fanIndex, EFanClientWorkMode mode);
    uint8_t GetSettingMode() const;
    void sendFanCtrlInfo2Fpga();
    void sendFanHeartBeat();
    std::vector<uint8_t> GetFanCtrl2FpgaData();
    std::vector<uint8_t> GetFanHeartBeatData();
    // The fans answer 0x00F5 shows, each copy carrying its number in the fan tables; copied whole
    // under the fans' lock.
    std::vector<Fan> GetFansInfo();
    uint8_t GetFanCount() const
    {
        std::lock_guard lock(m_fanMutex);
        return m_fanCount;
    }
    // How many fans the back board drives itself (fan type 3); 0 where the fan-control boards do.
    std::size_t GetBackBoardFanGroupSize() const
    {
        std::lock_guard lock(m_fanMutex);
        const auto group = m_fanMap.find(kBackBoardFans);
        return group != m_fanMap.end() ? group->second.size() : 0;
    }
    // The clock of the 20-second rule of the automatic fan run; tests move it.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void setClockForTesting(Clock clock) { m_clock = std::move(clock); }
    // The process-wide refresh counter of fanInfoRefrerah.
    static void resetRefreshCounterForTesting() { s_refreshCounter = 0; }

    // --- Serdes parameters in the back board's flash. ---
    bool readSerdesParamsFormFlash();
    bool setSerdesParams(const std::vector<uint8_t>& params);
    std::vector<uint8_t> getSerdesParams() const;

    // Nine words: 0, output-card slot count, 0, first slot, last slot, first output slot, last
    // output slot, 0, 0.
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

    // The back board's output clock chip as its record reports it: 0 for an Si5338.
    uint8_t getOdckChip() const { return m_odckChip; }
    void setOdckChipForTesting(uint8_t chip) { m_odckChip = chip; }

protected:
    // The set-up the constructor runs: key, slot match, channel information, the chips, and the
    // fans. A product whose board must be set up again runs it once more.
    void setUpBackBoard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index);
    // A chip of type 4 (a temperature sensor) starts with a default version and a zero temperature;
    // `logValue` is the number its version log line carries.
    void addDefaultSensorChipEntries(uint8_t chip, int logValue);
    // Stores a sensor temperature (whole °C) as the temperature record of a type-4 chip.
    void storeSensorTemperature(uint8_t chip, int16_t wholeDegrees);

    // The clock-chip kind the back board reports and the byte it sends beside it.
    void setOdckChip(uint8_t kind, uint8_t next)
    {
        m_odckChip = kind;
        m_odckChipNext = next;
    }
    // Hands each screen its automatic frequency multiplication: `infoOf(i)` for screen slot i.
    void applyAutoFreqMult(const std::function<uint8_t(std::size_t)>& infoOf);
    // Switches each screen's automatic brightness: `entryOf(i)` is {enable, value} of screen slot i.
    void applyAutoBright(const std::function<std::array<uint8_t, 2>(std::size_t)>& entryOf);
    uint8_t chip0Byte(std::size_t offset) const { return offset < m_chip0.size() ? m_chip0[offset] : 0; }
    uint16_t chip0U16(std::size_t offset) const;
    uint32_t chip0U32(std::size_t offset) const;

    // What autoBrightRefresh saw last: {enable, value} per screen slot. Touched only on the
    // thread that handles board information.
    std::vector<std::array<uint8_t, 2>> m_lastAutoBright;

private:
    bool isLarkin() const;
    bool updateChamberFans(EFanType type, uint8_t limit, bool logChange);
    // m_fanMutex held by the callers of these.
    std::vector<const CBoardFanBase*> backBoardGroup(uint8_t count);
    std::vector<Fan*> connectedBackBoardFans();

    std::atomic<uint8_t> m_odckChipNext{0};
    std::atomic<uint8_t> m_odckChip{0};
    mutable std::mutex m_recordMutex;
    BoardCntAndSlot m_boardCntAndSlot{};
    ChannelInfo m_channelInfo{20, 260, 80, 1028, 0};
    // Written by the board-information path, read without a lock (the record is copied whole).
    std::array<uint8_t, kChip0PayloadSize> m_chip0{};
    std::array<uint8_t, kChip1PayloadSize> m_chip1{};
    std::vector<uint8_t> m_serdesParams;  // guarded by m_recordMutex
    // Guards the fans (the board-information path writes them, the upload and save threads and the
    // host commands read them), their count and the setting mode.
    mutable std::mutex m_fanMutex;
    uint8_t m_settingMode = 0;
    uint8_t m_fanCount = 0;
    Clock m_clock = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point m_lastAutoFanRun;
    static std::atomic<uint8_t> s_refreshCounter;
};
