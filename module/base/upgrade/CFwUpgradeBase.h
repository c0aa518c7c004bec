#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/base/upgrade/SRkUpgradeProcessor.h"
#include "runtime/worker/CBaseEvent.h"

#include <cstdint>
#include <mutex>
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
    uint32_t remainTime = 0;
};

// Base of every upgrade event: the chips it upgrades, the firmware block it writes (not owned;
// null for events without one), the requesting host, its result and its time estimate. The event
// runs on the upgrade worker; its creator (the upgrade manager) is told when it is over.
class CFwUpgradeBase : public CBaseEvent {
public:
    CFwUpgradeBase(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                   tagSInterface& iface, CEventCreator* creator);
    ~CFwUpgradeBase() override;

    // The work of the event; returns when it is over.
    virtual void upgrade() = 0;
    // Estimates the duration from the block (its data length, chip type and board type); `length`
    // counts only for an event without a block.
    virtual void updateUpgradeTime(uint32_t length);
    // 0 success, 1 to 3 failure.
    virtual bool setUpgradeResult(uint8_t result);

    std::vector<SRkUpgradeProcessor> GetUpgradeProcessor() const { return m_chips; }
    tagSFirmwarePack* getFirmwarePack() const { return m_pack; }
    uint16_t getCmdId() const { return m_cmdId; }
    const tagSInterface& getInterface() const { return m_interface; }
    SUpgradeTime getUpgradeTime() const;
    uint8_t getUpgradeResult() const;

protected:
    std::vector<SRkUpgradeProcessor> m_chips;
    tagSFirmwarePack* m_pack;
    SUpgradeTime m_time;
    uint8_t m_result = 0;
    uint16_t m_cmdId;
    tagSInterface m_interface;
    uint32_t m_writePacketSize = 256;
    // Allowed for the chips' CRC verification.
    uint32_t m_verifyWait = 30000;
    // Allowed for erasing, before 300 ms per erase block.
    uint32_t m_eraseWait = 10000;
    // The estimate and the result are read by other threads while the event runs.
    mutable std::mutex m_mutex;
};
