#pragma once

#include <vector>

class CNetportOrFiberBoardSimulator;
class CNetportSimulator;

// A card loads its file when it starts, at its first fault-free record, and that record may come
// from a chip without ports: the net ports of its other chips are created by later records. So
// that their saved settings (layout, area, backup) are not lost, the net ports a card creates
// after it started are offered the elements of its file's "portInfo" then.
void applySavedPortInfo(CNetportOrFiberBoardSimulator& card, const std::vector<CNetportSimulator*>& created);
