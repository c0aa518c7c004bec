#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's vsync source (input port or genlock). File ogVsync.json in the screen folder.
//
// STAND-IN until the output mapping lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class COutputGroupVsync : public COutputGroupStoredFeature {
public:
    explicit COutputGroupVsync(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogVsync.json") {}
};
