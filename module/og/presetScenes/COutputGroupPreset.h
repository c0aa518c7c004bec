#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/CPresetSceneInfo.h"

#include <memory>
#include <vector>

// The screen's presets; their scenes go to the folder presetScene beside the file. Saved and loaded after the screen's
// other features. File ogPreset.json in the screen folder.
//
// STAND-IN until the presets land: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it. No command makes a preset or a scene group yet, so
// the screen has none.
class COutputGroupPreset : public COutputGroupStoredFeature {
public:
    explicit COutputGroupPreset(COutputGroup* screen)
        : COutputGroupStoredFeature(screen, "ogPreset.json"), m_sceneGroups(std::make_unique<COgPresetScenesGroup>())
    {
    }

    // Unpacks the stored preset scenes before the presets load; there are none to unpack until the
    // presets land.
    void unpackPresetInfoFromZip() {}

    // The presets whose contents are known, in the hosts' order.
    std::vector<CPresetSceneInfo> getVaildPresetSceneInfos() const { return {}; }
    COgPresetScenesGroup* getOgPresetScenesGroup() const { return m_sceneGroups.get(); }

private:
    std::unique_ptr<COgPresetScenesGroup> m_sceneGroups;
};
