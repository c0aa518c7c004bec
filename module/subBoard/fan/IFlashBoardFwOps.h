#pragma once

// The flash steps of a board-chip upgrade that the fan-board upgrade runs: the flash address of
// the chip's version data, erase, write, CRC check, and the progress the upgrade reports.
//
// STAND-IN for the flash upgrade base's own steps (getBoardVersionAddress, flashBoardClean,
// isEraseSuccess, flashBoardWrite, flashBoardCrcCheck, SetOpFlashHeader, setUpgradePercent,
// uploadUpgradeStatus) until the upgrade module offers them: CFlashBoardFwOpsStandIn knows no
// version address, so an upgrade stops with result 2 before it touches a flash. Tests inject a
// fake flash through CFanCtrlBoardSimulatorUpgrade::setFlashForTesting.

#include "core/interface/ESubBoardID.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/upgrade/SRkUpgradeProcessor.h"

#include <cstdint>

struct tagSFirmwarePack;

class IFlashBoardFwOps {
public:
    // What one flash step works on: the chip, its block and the frame channel of its frames.
    struct SContext {
        SRkUpgradeProcessor chip;
        const tagSFirmwarePack* pack = nullptr;
        EFrameChannelType channel = FrameChannelType_ATF_LAN;
    };

    virtual ~IFlashBoardFwOps() = default;
    virtual bool getBoardVersionAddress(const tagSBoardKey& board, EBoardChipType chipType, SSameTypeChipIdx chipIdx,
                                        uint32_t& address) = 0;
    virtual void SetOpFlashHeader(const SContext& context) = 0;
    virtual void flashBoardClean(const SContext& context, uint32_t start, uint32_t address) = 0;
    virtual bool isEraseSuccess(const SContext& context) = 0;
    virtual void flashBoardWrite(const SContext& context, uint32_t start, uint32_t address) = 0;
    // True when every chip confirmed the written range against the CRC.
    virtual bool flashBoardCrcCheck(const SContext& context, uint32_t start, uint32_t address, int length,
                                    uint32_t crc) = 0;
    virtual void setUpgradePercent(const SContext& context, uint32_t hundredths) = 0;
    virtual void uploadUpgradeStatus(const SContext& context) = 0;
};

// STAND-IN (see above): no version address is known and nothing is flashed.
class CFlashBoardFwOpsStandIn : public IFlashBoardFwOps {
public:
    bool getBoardVersionAddress(const tagSBoardKey& /*board*/, EBoardChipType /*chipType*/,
                                SSameTypeChipIdx /*chipIdx*/, uint32_t& /*address*/) override
    {
        return false;
    }
    void SetOpFlashHeader(const SContext& /*context*/) override {}
    void flashBoardClean(const SContext& /*context*/, uint32_t /*start*/, uint32_t /*address*/) override {}
    bool isEraseSuccess(const SContext& /*context*/) override { return false; }
    void flashBoardWrite(const SContext& /*context*/, uint32_t /*start*/, uint32_t /*address*/) override {}
    bool flashBoardCrcCheck(const SContext& /*context*/, uint32_t /*start*/, uint32_t /*address*/, int /*length*/,
                            uint32_t /*crc*/) override
    {
        return false;
    }
    void setUpgradePercent(const SContext& /*context*/, uint32_t /*hundredths*/) override {}
    void uploadUpgradeStatus(const SContext& /*context*/) override {}
};
