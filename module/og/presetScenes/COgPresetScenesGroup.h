#pragma once

// STAND-IN until the presets and scene groups land: a screen's scene groups, reduced to what the
// composite screen push reads. No command creates a group yet, so a screen has none. Replaced in
// place by the scene-group store of this name, which keeps the operation.

#include <cstdint>
#include <vector>

// One scene group of a screen.
struct tagSOGPresetSceneGroup {
    uint16_t id = 0;
};

class COgPresetScenesGroup {
public:
    // The screen's scene groups in creation order.
    std::vector<tagSOGPresetSceneGroup> GetOGPresetSceneGroups() const { return {}; }
};
