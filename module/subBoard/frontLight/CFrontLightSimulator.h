#pragma once

// STAND-IN until the front light lands: the front light as a card of the
// device model and nothing more. Replaced in place by the class of the same name.

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/CSubBoardSimulator.h"

class CFrontLightSimulator : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;
};

static CSubBoardFactory::Register<CFrontLightSimulator> registerCFrontLightSimulator0(Board_FrontLight,
                                                                                      BoardSet_FrontLight);
