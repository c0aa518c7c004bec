#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's picture on-screen displays. File ogOsdPIc.json in the screen folder.
//
// STAND-IN until the on-screen display lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class COutputGroupOsdPicture : public COutputGroupStoredFeature {
public:
    explicit COutputGroupOsdPicture(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogOsdPIc.json") {}
};
