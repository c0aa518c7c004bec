#pragma once

#include "module/subBoard/IO/CIOBoardSimluator.h"

#include <cstdint>
#include <map>

// The HDMI 1.3 output card with six outputs (board type 0xA5): FPGAs on chips 0 to 2, three outputs
// on each of chips 1 and 2, the ARM on chip 3, which reports the outputs' signal state.
class COutputBoardSimulatorHDMI1_3x6 : public CVideoOutputBoardSimulator {
public:
    COutputBoardSimulatorHDMI1_3x6(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                   CDeviceSimulator* device);

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    // Chip 0 has bits 0 to 2 of its link byte set, chips 1 and 2 bit 0.
    bool isNetportLinked() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    // The base matching; the two output FPGAs share one block.
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;

protected:
    // Three outputs on each of chips 1 and 2.
    std::map<uint8_t, uint8_t> chipPortsWhenComplete() const override;
};
