#pragma once

// STAND-IN until the output cards land: the RJ45 net-port card branch, so that the device queries
// can tell net-port cards from fibre cards. Replaced in place by the class of this name.

#include "module/subBoard/IO/CIOBoardSimluator.h"

class CNetportBoardSimulator : public CNetportOrFiberBoardSimulator {
public:
    using CNetportOrFiberBoardSimulator::CNetportOrFiberBoardSimulator;
};
