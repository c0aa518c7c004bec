#pragma once

#include "module/htaFrame/IH2A004100Notify.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "runtime/thread/CSleepSeam.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct SFrameWrapper;

// The processor's own controller board as a card of the device model (board type 0xF0, set 1):
// the records of its chips (its FPGA, the main program, the web package and, on PCB versions 4
// and 5, the ARM chip), the SoC temperature, the PCB version strapped on three GPIO lines, the
// checks of firmware blocks aimed at it and what has to happen after one of its chips was
// upgraded. It has no video input port of its own.
class CMainBoardSimulator : public CSubBoardSimulator, public IH2A004100Notify {
public:
    static constexpr uint16_t kSlot = 240;
    static constexpr int kFpgaResetGpio = 112;
    static constexpr uint16_t kToolsPort = 9100;
    static constexpr const char* kUpgradeDoneNotice = "VoraService upgrade done";
    static constexpr const char* kThermalZone = "/sys/devices/virtual/thermal/thermal_zone0/temp";
    static constexpr const char* kWebUpgradeScript = "/data/local/web/package/upgrade.sh";

    CMainBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);
    ~CMainBoardSimulator() override;

    std::string name() override { return "MAIN_BOARD_SIMULATOR"; }
    bool paramToJson(nlohmann::json& json) override { return CSubBoardSimulator::paramToJson(json); }
    void resetChip(SAllChipIdx idx) override;
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override;
    bool updateTemperature(const F2A::tagSBoardInfo& record) override;
    bool updateBoardVersion(const F2A::tagSBoardInfo& record) override;
    bool checkSlot() override;
    // The board has no video input port: nothing is ever stored.
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record);
    // A version notice of kind 6 describes the web package (chip 2); true when it changed the
    // stored record, which is then pushed as 0x00F1.
    bool setVersionNotify(const tagSSetFrontPanelVersionInfo& notice) override;

    // The levels of GPIO 155, 153 and 151, read once per process (0xFF for a failed read).
    static std::vector<uint8_t> getNowGPIO();
    // 4 for the pattern 0,0,1, 5 for 0,1,1, else 0.
    static uint8_t getNowPCBVersion();
    // Whether the board carries the ARM chip: PCB versions 4 and 5.
    static bool hasArmChip();
    // The SoC temperature in hundredths of a degree; 0 when it cannot be read.
    static int16_t GetRkChipTemperature();
    uint8_t GetOutputType() const { return m_outputType; }
    uint8_t getMaxLayerCnt() const { return m_maxLayerCnt; }

    // Reads the ARM chip's information block over I2C bus 7 and feeds it in as a board-information
    // frame of chip 3.
    void detectArmChipInfo();
    // Sends `text` to the tools daemon on loopback; returns when the sender has finished.
    void notifyKvoProcessorTools(const std::string& text);
    // The end of a main-board upgrade: the ARM chip is reset, or the device restarts.
    void upgradeDoneNotifyReset();

    // The 168-byte video record the frame engine reads of the board's HDMI receiver; the main
    // program keeps no receiver of its own, so the record stays as set.
    static constexpr std::size_t kReceiverRecordSize = 168;
    using ReceiverRecord = std::array<uint8_t, kReceiverRecordSize>;
    ReceiverRecord getReceiverVideoInfo() const
    {
        std::lock_guard<std::mutex> lock(m_receiverMutex);
        return m_receiverRecord;
    }
    void setReceiverVideoInfoForTesting(const ReceiverRecord& record)
    {
        std::lock_guard<std::mutex> lock(m_receiverMutex);
        m_receiverRecord = record;
    }

    // --- test seams ---
    // Puts a GPIO pattern in place of the read; an empty one reads the GPIOs again on next use.
    static void setNowGPIOForTesting(std::vector<uint8_t> levels);
    // The waits of the post-upgrade work (reset pulse, reboot delay, daemon and web-server polls).
    static CSleepSeam& sleepSeam();
    // Ends the follow-ups of finished upgrades on every main board (their pauses and waits are cut
    // short, nothing more is sent or run) and waits for them: called while the program stops,
    // before the links and the device model they use go. No later follow-up starts.
    static void stopUpgradeFollowUps();
    // Lets follow-ups run again after stopUpgradeFollowUps (tests that go on in the same process).
    static void resumeUpgradeFollowUpsForTesting();
    // Where the upgrade-done datagram goes: the UDP server's socket and the output path.
    struct SNoticeLinks {
        std::function<int()> udpSocket;
        std::function<void(const std::shared_ptr<SFrameWrapper>&)> output;
    };
    static void setNoticeLinksForTesting(SNoticeLinks links);
    // The port of the tools daemon: 9100, or VORA_TOOLS_PORT.
    static uint16_t toolsPort();

protected:
    // Waits for the completion worker of the last finished upgrade; a subclass that the worker
    // calls into waits before its own part goes.
    void joinCompletionWorker();

private:
    void storeInitialRecords();
    void storeChipTemperature(SAllChipIdx idx, int16_t reading);
    bool storeTemperatureOf(CBaseBoard& board, SAllChipIdx idx, uint16_t flags, uint16_t value);
    void runWebPackageScript();
    static void sendNotice(const std::string& text);

    std::atomic<uint8_t> m_maxLayerCnt{96};
    std::atomic<uint8_t> m_outputType{0};
    std::atomic<bool> m_bDetectArmChip{true};
    mutable std::mutex m_receiverMutex;
    ReceiverRecord m_receiverRecord{};
    // The completion worker of the last finished upgrade and the chips whose events succeeded
    // since; joined before the next one starts and at destruction, so it never outlives the board.
    std::mutex m_doneWorkerMutex;
    std::thread m_doneWorker;
    std::set<uint8_t> m_succeededChips;
};
