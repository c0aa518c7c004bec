#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's virtual-pixel setting. File ogVirtualPixel.json in the screen folder.
//
// STAND-IN until the output mapping lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class OutputGroupVirtualPixel : public COutputGroupStoredFeature {
public:
    explicit OutputGroupVirtualPixel(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogVirtualPixel.json") {}
};
