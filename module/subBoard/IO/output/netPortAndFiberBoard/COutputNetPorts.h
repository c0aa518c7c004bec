#pragma once

// STAND-IN until the output cards land: the net port (one per Ethernet link to receiving cards; on
// a fibre card a sub-port of its fibre port) and the fibre port, so that the device queries can
// count them. Replaced in place by the classes of these names.

#include "module/subBoard/IO/output/port/COutputPortSimulator.h"

class CNetportSimulator : public COutputPortSimulator {
public:
    using COutputPortSimulator::COutputPortSimulator;
};

class CFiberPortSimulator : public COutputPortSimulator {
public:
    using COutputPortSimulator::COutputPortSimulator;
};
