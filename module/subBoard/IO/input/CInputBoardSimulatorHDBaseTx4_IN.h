#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/subBoard/IO/input/C4kBoardBoardSimulator.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"

#include <cstdint>
#include <set>

class CInputPortRecord;

// The input card with four HDBaseT inputs (board type 0x36) on two FPGAs, one
// receiver chip per input. Its work mode decides the ports' signal class:
// mode 0 dual-link and mode 1 HD run four independent inputs; mode 2 runs two
// pairs (0/1, 2/3) of exclusive inputs that each carry 4K. It needs a double-4K input slot.
class CInputBoardSimulatorHDBaseTx4_IN : public CPort2Sel1BoardBoardSimulator, public C4kBoardBoardSimulator {
public:
    static constexpr ESubBoardID kBoardType = static_cast<ESubBoardID>(0x36);
    static constexpr EVideoPortType kPortType = 42;

    CInputBoardSimulatorHDBaseTx4_IN(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                     CDeviceSimulator* device);

    // Both FPGA serial links up.
    bool isNetportLinked() override;
    bool updateTemperature(const F2A::tagSBoardInfo& record) override;
    bool checkSlot() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // The paired numbering, then exchange channel 0 for ports 0 and 1, 1 for ports 2 and 3.
    bool updateAllPortIdx() override;
    // One FPGA block serves both FPGAs, one receiver block all four receivers.
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;
    std::vector<SUpgradeItem> creatChipUpgradeEvent(std::vector<SUpgradeItem>& items,
                                                    const std::vector<SRkUpgradeProcessor>& selected, uint16_t sequence,
                                                    tagSInterface& iface, CEventCreator* creator) override;
    // Only HDBaseT ports (type 42); null for another type.
    CInputPortSimulator* CreateInputPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                  SFpgaChipPort chipPort) override;
    // The partner of `port` in work mode 2 (0 with 1, 2 with 3), none in modes 0 and 1.
    bool updateMutexPort(CAbstractPortSimulator* port) override;

    std::set<ESubBoardChangeFlag> updatePortInfo(SAllChipIdx& chip, uint8_t portIdx, const CInputPortRecord& record,
                                                 uint8_t signalFlag) override;

    // Switches the card to `mode`: partners and active flags, each port off with
    // the mode's default EDID until its signal settles, the card's frames, the
    // pushes (stamped with `sequence` and `from`) and the card file. False, with
    // nothing done, for a mode above 2 or the current one.
    bool setHDBTInWorkMode(EHDBTInWorkMode mode, uint16_t sequence, tagSInterface from);
    // Sends the current mode again (after a parameter import): neither changed nor saved.
    bool updateHDBTInByMode(EHDBTInWorkMode mode, uint16_t sequence, tagSInterface from);

private:
    // The common path of both: `save` is set for a real change.
    void applyWorkMode(EHDBTInWorkMode mode, uint16_t sequence, const tagSInterface& from, bool change);
    // Stores a chip's temperature record; true when it changed.
    bool passTemperature(uint8_t chipIdx, uint16_t word);
};
