#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's 3D output. File og3D.json in the screen folder.
//
// STAND-IN until the screen picture features land: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class COutputGroup3D : public COutputGroupStoredFeature {
public:
    explicit COutputGroup3D(COutputGroup* screen) : COutputGroupStoredFeature(screen, "og3D.json") {}
};
