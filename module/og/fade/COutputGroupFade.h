#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's fade settings. File ogFade.json in the screen folder.
//
// STAND-IN until the screen fade lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class COutputGroupFade : public COutputGroupStoredFeature {
public:
    explicit COutputGroupFade(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogFade.json") {}
};
