#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"

// The HDBaseT output card with four outputs (board type 0xA8): FPGAs on chips 0 and 1, the ARM on
// chip 2 (which reports the outputs and their transmitters' temperatures), one transmitter chip per
// output on chips 3 to 6. Its work mode (0: 4K at 30 Hz, 1: 4K at 60 Hz on outputs 2 and 3 as well)
// fixes its default timing; a mode change takes the card out of the screens that used it.
class COutputBoardSimulatorHDBaseTx4_OUT : public CVideoOutputBoardSimulator {
public:
    COutputBoardSimulatorHDBaseTx4_OUT(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                       CDeviceSimulator* device);

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    // The low three bits of chip 0's link byte are 1 (bit 0 only).
    bool isNetportLinked() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    // The base matching; the four transmitter chips share one block.
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;
    // The ARM chip's own temperature, and from its longer records the transmitters' ones; true only
    // when the ARM's own temperature was stored from a short record.
    bool updateTemperature(const F2A::tagSBoardInfo& record) override;
    bool updateBoardVersion(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;

    // Sets the work mode (also the current one) and applies it: the card's port areas leave their
    // screens, the screens and the card's frames are sent again, the hosts are told and the card is
    // saved at once. False, with nothing done, for a refused mode.
    bool setHDBTOutWorkMode(uint8_t mode, uint16_t cmdId, const tagSInterface& from);
    // Sends again what the card's current mode implies (after a restore), without changing the card
    // or its screens' mappings. Always true.
    bool updateHDBTOutByMode(uint8_t mode, uint16_t cmdId, const tagSInterface& from);

private:
    void applyWorkMode(bool change, uint16_t cmdId, const tagSInterface& from);
};
