#pragma once

#include "module/subBoard/IO/CIOBoardSimluator.h"

// The RJ45 branch: the card's ports are net ports in its own port list. It numbers them per output
// slot (40 numbers a slot), offers the ones that back up no other as the main outputs, and reads
// the plain net-port card's record (board type 0x82) that the concrete cards replace.
class CNetportBoardSimulator : public CNetportOrFiberBoardSimulator {
public:
    using CNetportOrFiberBoardSimulator::CNetportOrFiberBoardSimulator;

    std::string name() override { return "NETPORT_BOARD_SIMULATOR"; }
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // Card indexes by chip and chip port; device-wide 40k + index. False without a back board.
    bool updateAllPortIdx() override;
    // The net ports whose backup flag is off.
    std::vector<COutputPortSimulator*> getMainOutputPortSimulators() override;
    std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> GetPortWithChipIdx() override;

protected:
    // The net port (chip, port) on the card, created (type 0x82, no parent) when missing; `created`
    // tells which.
    CNetportSimulator* netportAt(SAllChipIdx chip, uint8_t port, bool& created);
    // Writes a net port's five information bytes with the speed it holds; flag 12 on a change.
    static void writeNetportInfo(CNetportSimulator& port, bool connect, bool secondState,
                                 std::set<ESubBoardChangeFlag>& flags);
    // Whether the device has an available back board (the numbering needs one).
    bool hasBackBoard() const;
};
