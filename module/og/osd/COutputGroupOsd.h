#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's text on-screen displays (subtitles); their pictures go to the folder osdSubtitle beside the file. File
// ogOsdSubtitle.json in the screen folder.
//
// STAND-IN until the on-screen display lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class COutputGroupOsd : public COutputGroupStoredFeature {
public:
    explicit COutputGroupOsd(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogOsdSubtitle.json") {}
};
