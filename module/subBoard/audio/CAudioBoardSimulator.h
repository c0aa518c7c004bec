#pragma once

// STAND-IN until the audio subsystem lands: the audio card as an IO card of the device model, so
// that the device queries can find audio cards. Replaced in place by the class of this name.

#include "module/subBoard/IO/CIOBoardSimluator.h"

class CAudioBoardSimulator : public CIOBoardFamilyStandIn {
public:
    using CIOBoardFamilyStandIn::CIOBoardFamilyStandIn;
};
