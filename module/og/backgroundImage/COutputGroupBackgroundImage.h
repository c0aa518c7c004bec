#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's background images. File ogBackGroudImg.json in the screen folder.
//
// STAND-IN until the screen picture features land: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class COutputGroupBackgroundImage : public COutputGroupStoredFeature {
public:
    explicit COutputGroupBackgroundImage(COutputGroup* screen)
        : COutputGroupStoredFeature(screen, "ogBackGroudImg.json")
    {
    }
};
