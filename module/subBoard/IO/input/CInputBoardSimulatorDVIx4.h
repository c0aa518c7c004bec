#pragma once

#include "module/subBoard/IO/input/CInputBoardSimulator.h"

// The DVI input card with four ports (board type 0x10): FPGA 0 reports the
// ports (the ports that are not number 0 or 2 on the chip are dual-link), the
// ARM runs the card, FPGA 2 measures the embedded audio. It needs a double-4K
// input slot; in another input slot it stays present with error 2 and no ports.
class CInputBoardSimulatorDVIx4 : public CInputBoardSimulator {
public:
    static constexpr uint32_t kMaxPorts = 4;

    CInputBoardSimulatorDVIx4(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                              CDeviceSimulator* device);

    bool isNetportLinked() override;
    // Only the records of a card in place with a board type.
    bool updateTemperature(const F2A::tagSBoardInfo& record) override;
    bool checkSlot() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // The base numbering, then exchange channels 0, 1, 6, 3 for the ports 0 to 3.
    bool updateAllPortIdx() override;

protected:
    std::set<ESubBoardChangeFlag> updatePortInfo(SAllChipIdx& chip, uint8_t portIdx, const CInputPortRecord& record,
                                                 uint8_t signalFlag) override;

private:
    // The slot rule: in an input slot outside the product's double-4K slots the card takes no ports.
    void applySlotRule();
    void updateAudioLevels(const F2A::tagSBoardInfo& record);
};
