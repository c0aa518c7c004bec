#pragma once

// STAND-IN until the main board lands: the main board as a card of the device
// model and nothing more. Replaced in place by the class of the same name.

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/CSubBoardSimulator.h"

class CMainBoardSimulator : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;
};

static CSubBoardFactory::Register<CMainBoardSimulator> registerCMainBoardSimulator0(Board_Main, BoardSet_Main);
