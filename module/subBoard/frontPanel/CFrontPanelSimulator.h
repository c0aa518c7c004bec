#pragma once

// STAND-IN until the front panel lands: the front panel as a card of the
// device model and nothing more. Replaced in place by the class of the same name.

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/CSubBoardSimulator.h"

struct tagSSetFrontPanelVersionInfo;

class CFrontPanelSimulator : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;
    // STAND-IN until the front panel lands: a version notice for its chips changes nothing.
    bool setVersionNotify(const tagSSetFrontPanelVersionInfo& /*notice*/) { return false; }
};

static CSubBoardFactory::Register<CFrontPanelSimulator> registerCFrontPanelSimulator0(Board_FrontPanel,
                                                                                      BoardSet_FrontPanel);
