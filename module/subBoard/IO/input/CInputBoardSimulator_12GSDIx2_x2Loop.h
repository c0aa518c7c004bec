#pragma once

#include "module/subBoard/IO/input/CInputBoardSimulator.h"

#include <cstdint>
#include <set>

class CInputPortRecord;

// The 12G-SDI input card with two inputs, each with a loop-out (board type
// 0x27). It needs a double-4K input slot, and at start each port gets its
// input bit width instead of an EDID.
class CInputBoardSimulator_12GSDIx2_x2Loop : public CInputBoardSimulator {
public:
    CInputBoardSimulator_12GSDIx2_x2Loop(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                         CDeviceSimulator* device);

    bool startDone() override;
    bool isNetportLinked() override;
    bool checkSlot() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;

    // Decodes one port record; speed level 2 always.
    std::set<ESubBoardChangeFlag> updatePortInfo(SAllChipIdx& chip, uint8_t portIdx, const CInputPortRecord& record,
                                                 uint8_t portFlag) override;

protected:
    // The record of chip 0 of this card, long enough; the assertion log otherwise.
    bool isOwnLongRecord(const F2A::tagSBoardInfo& record, int line) const;
    // Decodes `count` port records of chip 0 and renumbers the ports.
    std::set<ESubBoardChangeFlag> updatePorts(const F2A::tagSBoardInfo& record, uint8_t count);
};
