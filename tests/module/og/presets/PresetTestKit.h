/*
 * Gives each preset test a screen created by its own manager in a test folder, so that store calls
 * and the files they leave can be checked together. SetUp creates the manager, then the screen,
 * then fetches the store from it, and the helpers build records and reduce lists to ids in store
 * order.
 */
#pragma once

// A screen of its own in a test folder for the preset tests, with shortcuts to its preset store.
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace presettest {

using Ids = std::vector<uint32_t>;

inline CPresetSceneInfo record(uint16_t id, uint8_t valid = 1, const std::string& name = "")
{
    CPresetSceneInfo preset;
    preset.setID(id);
    preset.setValidFlag(valid);
    preset.setName(name);
    return preset;
}

inline Ids idsOf(const std::vector<CPresetSceneInfo>& presets)
{
    Ids ids;
    for (const CPresetSceneInfo& preset : presets) {
        ids.push_back(preset.getID());
    }
    return ids;
}

class PresetScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = paramtest::testDir();
        manager = std::make_unique<COutputGroupManger>(nullptr, dir);
        screen = manager->NewOutputGroup(SScreenGroupId(3), OgScreenType_VideoPort);
        // Stops here on failure, because the next line dereferences screen.
        ASSERT_NE(screen, nullptr);
        store = screen->getPreset();
    }
    std::string screenDir() const { return screen->getSaveDir(); }
    std::string presetFile(uint32_t id) const
    {
        return screenDir() + "/presetScene/presetSceneID_" + std::to_string(id) + ".json";
    }
    // A fresh store of the same screen folder, loaded as at start-up.
    std::unique_ptr<COutputGroupPreset> reloaded() const
    {
        // Works on the same screen but shares no records with store, so it sees only what was
        // saved.
        auto fresh = std::make_unique<COutputGroupPreset>(screen.get());
        fresh->loadParam();
        return fresh;
    }

    std::string dir;
    std::unique_ptr<COutputGroupManger> manager;
    std::shared_ptr<COutputGroup> screen;
    // Obtained from screen and not deleted here; use it only while screen is held.
    COutputGroupPreset* store = nullptr;
};

}  // namespace presettest
