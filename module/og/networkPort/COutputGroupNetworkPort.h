#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

// The screen's network-port groups. File ognetportgroup.json in the screen folder.
//
// STAND-IN until the network-port groups land: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it.
class COutputGroupNetworkPort : public COutputGroupStoredFeature {
public:
    explicit COutputGroupNetworkPort(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ognetportgroup.json") {}
};
