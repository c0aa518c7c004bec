#pragma once

// A net-port output card with ports behind it, for the fuzz targets whose inputs name output
// ports (receiving-card replies, a card's or a screen's parameter file): the factory's own card
// of that type has none until the device reports them.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"

#include <cstdint>

namespace fuzzcards {

// Two chips of four ports each, global ports 0 to 7.
inline CSubBoardSimulator* createOutputCard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid,
                                            CDeviceSimulator* device)
{
    auto* card = new CNetportBoardSimulator(slot, type, set, valid, device);
    for (uint8_t chip = 0; chip < 2; ++chip) {
        for (uint16_t port = 0; port < 4; ++port) {
            card->createPortSimulator<COutputPortSimulator>(SAllChipIdx(chip), SFpgaChipPort(port),
                                                            SGlobalPort(static_cast<uint16_t>(chip * 4 + port)));
        }
    }
    return card;
}

// From now on the factory makes every net-port output card with those ports.
inline void registerOutputCard()
{
    CSubBoardFactory::registerBoard(Board_RJ45x8Netport, BoardSet_Output, &createOutputCard);
}

}  // namespace fuzzcards
