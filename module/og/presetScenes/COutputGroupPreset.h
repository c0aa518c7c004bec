#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's presets; their scenes go to the folder presetScene beside the file. Saved and loaded after the screen's
// other features. File ogPreset.json in the screen folder.
//
// STAND-IN until the presets land: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class COutputGroupPreset : public COutputGroupStoredFeature {
public:
    explicit COutputGroupPreset(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogPreset.json") {}

    // Unpacks the stored preset scenes before the presets load; there are none to unpack until the
    // presets land.
    void unpackPresetInfoFromZip() {}
};
