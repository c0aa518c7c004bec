#pragma once

#include "module/subBoard/IO/input/C4kBoardBoardSimulator.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"

#include <cstdint>
#include <map>
#include <set>

class CInputPortRecord;

// The 4K input card with two pairs of an HDMI 2.0 and a DisplayPort 1.2
// connector (board type 0x32), one pair per FPGA: board ports 0/1 on FPGA 0,
// 2/3 on FPGA 1. It needs a double-4K input slot.
class CInputBoardSimulatorHDMI2_0X2_DP1_2X2 : public CPort2Sel1BoardBoardSimulator, public C4kBoardBoardSimulator {
public:
    static constexpr ESubBoardID kBoardType = Board_DP1p2HDMI2p0_IN;

    CInputBoardSimulatorHDMI2_0X2_DP1_2X2(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                          CDeviceSimulator* device);

    // Both FPGA serial links up.
    bool isNetportLinked() override;
    bool updateBoardVersion(const F2A::tagSBoardInfo& record) override;
    bool checkSlot() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // The paired numbering, then exchange channel 0 for ports 0 and 1, 1 for the others.
    bool updateAllPortIdx() override;
    // One FPGA block serves both FPGAs.
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;
    std::vector<SUpgradeItem> creatChipUpgradeEvent(std::vector<SUpgradeItem>& items,
                                                    const std::vector<SRkUpgradeProcessor>& selected, uint16_t sequence,
                                                    tagSInterface& iface, CEventCreator* creator) override;
    CInputPortSimulator* CreateInputPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                  SFpgaChipPort chipPort) override;

    std::set<ESubBoardChangeFlag> updatePortInfo(SAllChipIdx& chip, uint8_t portIdx, const CInputPortRecord& record,
                                                 uint8_t signalFlag) override;

protected:
    // A pair on each FPGA.
    std::map<uint8_t, uint8_t> chipPortsWhenComplete() const override;
};
