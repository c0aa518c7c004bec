#pragma once

#include "core/interface/SBoardHotPlug.h"

#include <list>
#include <memory>
#include <vector>

class COutputGroup;
class CDeviceSimulator;

// The boards a parameter change of the given screens goes to: on power-on
// every available card; otherwise per screen its current output cards, the
// output cards it lost at its last change (the record is cleared) and the input
// cards of its layers, then the first available back board. Not de-duplicated:
// a card used twice is listed twice.
std::list<SBoard> screenBoardKeys(const std::vector<std::shared_ptr<COutputGroup>>& outputGroups,
                                  CDeviceSimulator* device, bool bPowon);
