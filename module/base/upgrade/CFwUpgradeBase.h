#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/base/upgrade/SRkUpgradeProcessor.h"
#include "module/base/upgrade/tagSUpgradeProcess.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/worker/CBaseEvent.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct tagSFirmwarePack;

// Time estimate of an upgrade event, in ms unless said otherwise.
struct SUpgradeTime {
    // Progress units done.
    uint32_t oneChipUsedTime = 0;
    uint32_t totalTime = 0;
    // 64 KiB erase blocks.
    uint32_t eraseCount = 0;
    // Write packets.
    uint32_t writeCount = 0;
    uint32_t writeIntervalms = 0;
    // Signed: progress past the estimate takes it below 0.
    int32_t remainTime = 0;
};

// Base of every upgrade event: the chips it upgrades, the firmware block it writes (not owned;
// null for events without one), the requesting host, its progress, result and time estimate, and
// the report of its chips' status into the upgrade status table the hosts read. The event runs on
// the upgrade worker; its creator (the upgrade manager) is told when it is over.
class CFwUpgradeBase : public CBaseEvent {
public:
    static constexpr std::size_t kOpFlashHeaderSize = 14;
    static constexpr uint16_t kFullPercent = 10000;

    CFwUpgradeBase(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                   tagSInterface& iface, CEventCreator* creator);
    ~CFwUpgradeBase() override;

    // The work of the event; returns when it is over, with a result set and percent 10000.
    virtual void upgrade() = 0;
    virtual bool isFrontPanelUpgrading() { return false; }
    virtual void SetUpgradeProcessor(const std::vector<SRkUpgradeProcessor>& chips);
    // Appends the chip unless an entry equal in all six fields is there already.
    virtual void AddUpgradeProcessor(const SRkUpgradeProcessor& chip);
    // Reports the first chip (an all-zero entry without chips) with the event's percent and result.
    virtual void uploadUpgradeStatus();
    // Estimates the duration from the block (its data length, chip type and board type); `length`
    // counts only for an event without a block.
    virtual void updateUpgradeTime(uint32_t length);
    // Hundredths of a percent; 10000 also sets the remaining time to 0. Always true.
    virtual bool setUpgradePercent(uint32_t percent);
    // 0 success, 1 to 3 failure.
    virtual bool setUpgradeResult(uint8_t result);
    // The flash operation header from the chip list; needs a chip.
    virtual bool SetOpFlashHeader();
    // The subclass's exclusive access to its transfer path. No event here needs one, so the
    // default takes none.
    virtual void lockIO(bool /*lock*/) {}

    // Reports one chip: its whole percent and translated status go into the upgrade status table,
    // and this event's requester becomes the command source of the status pushes.
    void uploadUpgradeStatus(const SRkUpgradeProcessor& chip, int percent, uint8_t result);
    // Adds the units (ms of estimate) to the progress and takes them off the remaining time;
    // returns the progress in hundredths of a percent, at most 10000.
    uint32_t addProgress(int units);
    // Percent in whole percent: 255 while running (result 0 below 100), else the result; results
    // above 3 are logged and given as 3.
    static uint8_t TranUpgradeResult(uint8_t percent, uint8_t result);
    // Runs a command the program itself made (never outside text) on the platform's runner;
    // a failure sets result 2 for the last step, else 3; success of the last step sets result 0.
    bool exeSystem(const std::string& command, bool last);
    // Progress for a long external step: 30, 60 and 90 % a second apart, unless done meanwhile.
    void sendProcessInfo();

    std::vector<SRkUpgradeProcessor> GetUpgradeProcessor() const;
    tagSFirmwarePack* getFirmwarePack() const { return m_pack; }
    uint16_t getCmdId() const { return m_cmdId; }
    const tagSInterface& getInterface() const { return m_interface; }
    SUpgradeTime getUpgradeTime() const;
    uint8_t getUpgradeResult() const;
    uint16_t getUpgradePercent() const;
    std::array<uint8_t, kOpFlashHeaderSize> getOpFlashHeader() const { return m_opFlashHeader; }
    EFrameChannelType getFrameChannel() const { return m_channel; }

    // The sleep of every upgrade event's waits; tests put a fast one in its place.
    static CSleepSeam& sleepSeam();

protected:
    static void sleepMs(uint32_t ms) { sleepSeam()(std::chrono::milliseconds(ms)); }
    // Sets the remaining time (ms) under the lock.
    void setRemainTime(int32_t ms);

    std::vector<SRkUpgradeProcessor> m_chips;
    tagSFirmwarePack* m_pack;
    SUpgradeTime m_time;
    std::array<uint8_t, kOpFlashHeaderSize> m_opFlashHeader{};
    uint8_t m_result = 0;
    uint16_t m_percent = 0;
    uint16_t m_cmdId;
    tagSInterface m_interface;
    EFrameChannelType m_channel = FrameChannelType_ATF_LAN;
    uint32_t m_writePacketSize = 256;
    // Allowed for the chips' CRC verification.
    uint32_t m_verifyWait = 30000;
    // Allowed for erasing, before 300 ms per erase block.
    uint32_t m_eraseWait = 10000;
    // The chips, estimate, percent and result are read by other threads while the event runs.
    mutable std::mutex m_mutex;
};
