#pragma once

#include "module/base/upgrade/CFwUpgradeBase.h"

#include <cstdint>
#include <map>

// The upgrade event that puts one program block of a firmware package into the flash of one or more
// chips of one board type: it erases the flash range, writes the data in 256-byte sectors, has every
// chip verify the written range by CRC-32, resets the chips and waits until they report their
// version again. Progress and a result per slot (0 success, 1 erase failed, 2 failed) are reported
// throughout.
class CFlashBoardFwUpgrade : public CFwUpgradeBase {
public:
    // Flash operations of the slow-upgrade frames.
    enum enumSlowUpgradeChildFrame : uint8_t {
        SlowUpgrade_Erase = 36,
        SlowUpgrade_Write = 133,
        SlowUpgrade_CrcCheck = 4,
    };

    CFlashBoardFwUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                         tagSInterface& iface, CEventCreator* creator);
    ~CFlashBoardFwUpgrade() override;

    void upgrade() override;
    bool isFrontPanelUpgrading() override { return false; }
    // Every selected chip with its slot's result.
    void uploadUpgradeStatus() override;
    void lockIO(bool /*lock*/) override {}
    using CFwUpgradeBase::setUpgradeResult;
    virtual bool setUpgradeResult(uint8_t result, uint16_t slot);

    // The flash start address from the version record of the board's chip; false when the board,
    // the chip or its version information is missing.
    bool getBoardVersionAddress(tagSBoardKey key, EBoardChipType chipType, SSameTypeChipIdx idx, uint32_t& address);
    void flashBoardClean(uint32_t unused, uint32_t address);
    void flashBoardWrite(uint32_t unused, uint32_t address);
    void flashBoardCrcCheck(uint32_t unused, uint32_t address, int length, uint32_t crc);
    // True when at least one slot's result is not 1.
    bool isEraseSuccess();
    // Missing boards get result 2; false (percent 10000, reported) when no selected board is left.
    bool checkBoardsExist();
    void doUpgradeSlow(uint32_t unused, enumSlowUpgradeChildFrame op, uint32_t address, uint32_t length,
                       const uint8_t* data, uint32_t value, uint32_t intervalMs);

    // The result of each slot; only the worker thread writes it, read it after the run.
    std::map<uint16_t, uint8_t> getSlotResults() const { return m_slotResults; }
    // The bytes written and verified: the data length, rounded down to whole 64 KiB for an FPGA.
    uint32_t writeLength() const;

protected:
    uint8_t slotResult(uint16_t slot) { return m_slotResults[slot]; }
    void setPercentBelowFull(uint32_t percent);
    void setChipsUpgrading(bool upgrading);

    std::map<uint16_t, uint8_t> m_slotResults;
    uint32_t m_lastLoggedPercent = 0;
};
