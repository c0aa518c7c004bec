#pragma once

// Screens that output ports can serve: a port finds its screen by id through the device's screen
// manager, so a test screen must be listed there.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/port/COutputPortSimulator.h"

#include <memory>

namespace screenkit {

inline COutputGroupManger* screens()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
}

// A new screen with the defaults, listed by the device's screen manager; one listed under the id
// before is deleted.
inline std::shared_ptr<COutputGroup> listedScreen(SScreenGroupId id, EOgScreenType type = OgScreenType_VideoPort)
{
    if (screens()->getOutputGroup(id) != nullptr) {
        screens()->DeleteOutputGroup(id);
    }
    auto screen = screens()->NewOutputGroup(id, type);
    // The manager may revive a parked screen of that id: start from the defaults all the same.
    if (screen != nullptr) {
        screen->init();
    }
    return screen;
}

// `port` serves `screen`, or leaves its screen when it is null (the screen stays its last one).
inline void serveScreen(COutputPortSimulator* port, const std::shared_ptr<COutputGroup>& screen)
{
    if (screen != nullptr) {
        port->setOutputGroupId(screen->getOutputGroupIdx());
    } else {
        port->setOutputGroupInvilad(false);
    }
}

// The screen's mapping names `card` the real way: one area per port of the card with the rectangle
// the port outputs now (so the port is written with what it holds and the card's canvas recomputed),
// or one empty area on port 0 of a card without ports. The card must be in service.
inline void mapCard(const std::shared_ptr<COutputGroup>& screen, COutputBoardSimulator* card)
{
    const std::vector<COutputPortSimulator*> ports = card->getPortSimulators<COutputPortSimulator*>();
    tagSOutputPortArea area;
    area.port.slot = card->GetSlot();
    area.port.boardType = static_cast<uint8_t>(card->GetBoardType());
    if (ports.empty()) {
        screen->getOutputPort()->addOutputPortArea(area);
        return;
    }
    for (COutputPortSimulator* port : ports) {
        area.port.videoIdx = port->GetPortIdxToBoard();
        area.rect = port->GetFobOrNobOutputPortArea();
        screen->getOutputPort()->addOutputPortArea(area);
    }
}

}  // namespace screenkit
