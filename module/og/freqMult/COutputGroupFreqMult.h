#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's frequency multiplication. File ogFreqMult.json in the screen folder.
//
// STAND-IN until the frequency multiplication lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class COutputGroupFreqMult : public COutputGroupStoredFeature {
public:
    explicit COutputGroupFreqMult(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogFreqMult.json") {}
};
