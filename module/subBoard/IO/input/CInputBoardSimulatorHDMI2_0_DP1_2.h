#pragma once

#include "module/subBoard/IO/input/C4kBoardBoardSimulator.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"

#include <cstdint>
#include <set>

class CInputPortRecord;

// The 4K input card with one HDMI 2.0 and one DisplayPort 1.2 connector
// (board type 0x12) sharing one video channel on one FPGA: board ports 0 and
// 1 form the pair, one of them active at a time.
class CInputBoardSimulatorHDMI2_0_DP1_2 : public CPort2Sel1BoardBoardSimulator, public C4kBoardBoardSimulator {
public:
    static constexpr ESubBoardID kBoardType = Board_3IN1In;

    CInputBoardSimulatorHDMI2_0_DP1_2(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                      CDeviceSimulator* device);

    bool isNetportLinked() override;
    // The version of a record of this card's own type only.
    bool updateBoardVersion(const F2A::tagSBoardInfo& record) override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // The paired numbering; both connectors on exchange channel 0.
    bool updateAllPortIdx() override;
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;
    std::vector<SUpgradeItem> creatChipUpgradeEvent(std::vector<SUpgradeItem>& items,
                                                    const std::vector<SRkUpgradeProcessor>& selected, uint16_t sequence,
                                                    tagSInterface& iface, CEventCreator* creator) override;
    // HDMI 2.0 and DisplayPort ports (types 32 and 33) only.
    CInputPortSimulator* CreateInputPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                  SFpgaChipPort chipPort) override;

    std::set<ESubBoardChangeFlag> updatePortInfo(SAllChipIdx& chip, uint8_t portIdx, const CInputPortRecord& record,
                                                 uint8_t signalFlag) override;
};
