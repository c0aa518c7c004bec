#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's split lines. File ogSplitLine.json in the screen folder.
//
// STAND-IN until the output mapping lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class COutputGroupSplitLine : public COutputGroupStoredFeature {
public:
    explicit COutputGroupSplitLine(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogSplitLine.json") {}
};
