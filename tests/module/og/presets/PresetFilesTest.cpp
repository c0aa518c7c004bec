// The preset files of a screen in a temporary root: the index and one file per preset, what a save
// writes, the older index layout, values of the wrong kind, the key spellings, and the preset zip.
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "runtime/zip/CZipImplement.h"
#include "tests/module/og/presets/PresetTestKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <set>

namespace {

using namespace presettest;
using nlohmann::json;
using paramtest::readFile;
using paramtest::writeFile;
namespace fs = std::filesystem;

using PresetFiles = PresetScreen;

// A preset whose every stored field differs from its default.
CPresetSceneInfo storedPreset(uint16_t id)
{
    CPresetSceneInfo preset = record(id, 1, "scene " + std::to_string(id));
    preset.setLoadColorAndBrightParam(1);
    tagSPresetSceneOGInfo info;
    SOGLayerInfoData layer;
    layer.OGLayerVideo = {4096, 17, 1, 2, 3, 4, 0, 0, 5, 6, 99, 1};
    layer.flag = 8;
    layer.status = 1;
    layer.transparency = 50;
    layer.x = -10;
    layer.y = 20;
    layer.width = 1920;
    layer.height = 1080;
    layer.restoreX = -1;
    layer.restoreY = 2;
    layer.restoreWidth = 3;
    layer.restoreHeight = 4;
    layer.aspectRatioWidth = 16;
    layer.aspectRatioHeight = 9;
    info.layers = {layer, SOGLayerInfoData{}};
    info.bright = 90;
    info.colorTemperature = {1, 6500, 100, 200, 300};
    info.colorAdjust = {-5, 10, -15, 20, 0};
    info.splitLine = {1, {100, 200}, {}};
    info.preciseColor.enable = 0;
    info.preciseColor.outputColorSpaceMode = 15;
    info.preciseColor.customOutputColorSpace.whiteY = 0.329F;
    info.preciseColor.beforeCaliMode = 1;
    info.preciseColor.beforeCaliScreen.greenL = 700.5F;
    info.preciseColor.afterCaliMode = 2;
    info.preciseColor.afterCaliColorSpace = 3;
    info.preciseColor.afterCaliBright = 1000;
    info.preciseColor.afterCaliScreen.blueY = 0.06F;
    info.hdr.mode = 4;
    info.hdr.dynamicCalibration = 1;
    info.imageQualityMode = 4;
    preset.saveOutputGroupInfo(info);
    return preset;
}

TEST_F(PresetFiles, QueuedPresetsRoundTripThroughTheirFiles)
{
    store->setPresetSceneInfos({storedPreset(5), storedPreset(0), storedPreset(12)});
    store->addSaveId(5);
    store->addSaveId(12);
    ASSERT_FALSE(screen->saveParam().empty());

    EXPECT_EQ(readFile(screenDir() + "/ogPreset.json"), R"({"presetSceneInfoIds":[5,0,12]})");
    // Only the queued presets have files.
    EXPECT_TRUE(fs::exists(presetFile(5)));
    EXPECT_FALSE(fs::exists(presetFile(0)));
    EXPECT_TRUE(fs::exists(presetFile(12)));
    EXPECT_TRUE(store->getSaveIdsForTesting().empty());

    const auto fresh = reloaded();
    const std::vector<CPresetSceneInfo> presets = fresh->getPresetSceneInfos();
    ASSERT_EQ(idsOf(presets), (Ids{5, 0, 12}));
    EXPECT_TRUE(presets[0] == storedPreset(5));
    EXPECT_EQ(presets[0].getLoadColorAndBrightParam(), 1u);
    EXPECT_TRUE(presets[2] == storedPreset(12));
    // The one without a file stays a placeholder.
    EXPECT_EQ(presets[1].getValidFlag(), 0);

    // An empty store writes an empty list.
    store->init();
    ASSERT_FALSE(store->saveParam().empty());
    EXPECT_EQ(readFile(screenDir() + "/ogPreset.json"), R"({"presetSceneInfoIds":[]})");
}

TEST_F(PresetFiles, KeySpellingsOfThePresetFile)
{
    store->setPresetSceneInfos({storedPreset(1)});
    store->addSaveId(1);
    ASSERT_FALSE(store->saveParam().empty());
    const json file = json::parse(readFile(presetFile(1)));
    const auto keys = [](const json& object) {
        std::set<std::string> names;
        for (const auto& item : object.items()) {
            names.insert(item.key());
        }
        return names;
    };
    EXPECT_EQ(keys(file), (std::set<std::string>{"presetSceneHeader", "outputGroupInfo"}));
    EXPECT_EQ(keys(file["presetSceneHeader"]),
              (std::set<std::string>{"presetSceneHeader_id", "presetSceneHeader_validFlag",
                                     "presetScene_loadColorAndBright", "presetScene_name"}));
    const json& og = file["outputGroupInfo"];
    EXPECT_EQ(keys(og), (std::set<std::string>{"OGLayerInfo", "OGBrightColor", "OGSplitLine", "OGPrciseColor",
                                               "OGImageQualityMode"}));
    EXPECT_EQ(keys(og["OGSplitLine"]),
              (std::set<std::string>{"OGSplitLine_bshow", "OGSplitLine_hLineCnt", "OGSplitLine_vLIneCnt",
                                     "OGSplitLine_hPosition", "OGSplitLine_vPosition"}));
    EXPECT_EQ(og["OGSplitLine"]["OGSplitLine_hLineCnt"], 2);
    EXPECT_EQ(og["OGSplitLine"]["OGSplitLine_vLIneCnt"], 0);
    EXPECT_EQ(og["OGSplitLine"]["OGSplitLine_vPosition"], json::array());
    EXPECT_EQ(og["OGImageQualityMode"], (json{{"OGImageQualityMode", 4}}));
    EXPECT_EQ(keys(og["OGBrightColor"]).size(), 12u);
    EXPECT_TRUE(og["OGBrightColor"].contains("OGBC_hdr_dynamic_cali_enable"));
    const std::set<std::string> precise = keys(og["OGPrciseColor"]);
    EXPECT_EQ(precise.size(), 38u);
    for (const char* key : {"OGPC_enable", "OGPCCS_customWy", "OGPCBCS_RBright", "OGPCBCS_Wy", "OGPCACS_csMode",
                            "OGPCACS_csBright", "OGPCACS_GBright", "OGPCACS_By"}) {
        EXPECT_TRUE(precise.contains(key)) << key;
    }
    ASSERT_EQ(og["OGLayerInfo"].size(), 2u);
    EXPECT_EQ(keys(og["OGLayerInfo"][0]).size(), 23u);
    EXPECT_EQ(og["OGLayerInfo"][0]["OGLayerInfo_restoreheight"], 4);
    EXPECT_EQ(og["OGLayerInfo"][0]["id"], 99);
    EXPECT_EQ(og["OGLayerInfo"][0]["OGLayerInfo_boardType"], 17);

    // A preset without layers writes null.
    CPresetSceneInfo bare = record(2);
    store->setPresetSceneInfos({bare});
    store->addSaveId(2);
    ASSERT_FALSE(store->saveParam().empty());
    EXPECT_TRUE(json::parse(readFile(presetFile(2)))["outputGroupInfo"]["OGLayerInfo"].is_null());
}

TEST_F(PresetFiles, ValuesOfTheWrongKindKeepTheirDefaults)
{
    struct SCase {
        const char* what;
        const char* header;
        const char* og;
        std::function<void(const CPresetSceneInfo&)> check;
    };
    const std::vector<SCase> cases = {
        {"strings and booleans for numbers",
         R"({"presetSceneHeader_id":"4","presetScene_loadColorAndBright":true,"presetScene_name":7})",
         R"({"OGBrightColor":{"OGBC_bright":"9","OGBC_r":null,"OGBC_hue":-3.7},"OGLayerInfo":{"a":1},
             "OGSplitLine":{"OGSplitLine_bshow":[1],"OGSplitLine_hPosition":"1,2"}})",
         [](const CPresetSceneInfo& p) {
             EXPECT_EQ(p.getLoadColorAndBrightParam(), 0u);
             EXPECT_EQ(p.getName(), "");
             const tagSPresetSceneOGInfo i = p.getOutputGroupInfo();
             EXPECT_EQ(i.bright, 0);
             EXPECT_EQ(i.colorAdjust.hue, -3);  // a floating value is truncated toward zero
             EXPECT_TRUE(i.layers.empty());
             EXPECT_EQ(i.splitLine.show, 0);
             EXPECT_TRUE(i.splitLine.horizontal.empty());
         }},
        {"an empty layer object and a null layer", R"({})", R"({"OGLayerInfo":[{},null,{"OGLayerInfo_width":"w"}]})",
         [](const CPresetSceneInfo& p) {
             const tagSPresetSceneOGInfo i = p.getOutputGroupInfo();
             ASSERT_EQ(i.layers.size(), 2u);
             EXPECT_EQ(i.layers[0].OGLayerVideo.id, 0xFFFFFFFFu);
             EXPECT_EQ(i.layers[1].width, 0u);
         }},
        {"picture mode 7 and no precise colour", R"({"presetSceneHeader_validFlag":0})",
         R"({"OGImageQualityMode":{"OGImageQualityMode":7}})",
         [](const CPresetSceneInfo& p) {
             EXPECT_EQ(p.getValidFlag(), 1);  // marked valid once read whole
             const tagSPresetSceneOGInfo i = p.getOutputGroupInfo();
             EXPECT_EQ(i.imageQualityMode, 0);
             EXPECT_TRUE(i.preciseColor == tagSPresetSceneOGInfo::enabledPreciseColor());
         }},
        {"counts that disagree with their arrays", R"({"presetSceneHeader_id":99})",
         R"({"OGSplitLine":{"OGSplitLine_hLineCnt":5,"OGSplitLine_hPosition":[7],"OGSplitLine_vPosition":[]}})",
         [](const CPresetSceneInfo& p) {
             EXPECT_EQ(p.getID(), 6u);  // the file name's id, not the header's
             EXPECT_EQ(p.getOutputGroupInfo().splitLine.horizontal, std::vector<uint16_t>{7});
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(screenDir() + "/ogPreset.json", R"({"presetSceneInfoIds":[6]})");
        writeFile(presetFile(6),
                  std::string(R"({"presetSceneHeader":)") + c.header + R"(,"outputGroupInfo":)" + c.og + "}");
        const auto fresh = reloaded();
        const std::vector<CPresetSceneInfo> presets = fresh->getPresetSceneInfos();
        ASSERT_EQ(presets.size(), 1u);
        ASSERT_EQ(presets[0].getValidFlag(), 1);
        c.check(presets[0]);
    }
}

TEST_F(PresetFiles, TheIndexReadsOnlyNumbersAndAFileNeedsBothParts)
{
    // Strings make no placeholder; a file without its header is not a preset.
    writeFile(screenDir() + "/ogPreset.json", R"({"presetSceneInfoIds":[3,"1",2]})");
    writeFile(presetFile(3), R"({"outputGroupInfo":{}})");
    writeFile(presetFile(2), R"({"presetSceneHeader":{},"outputGroupInfo":{}})");
    const auto fresh = reloaded();
    const std::vector<CPresetSceneInfo> presets = fresh->getPresetSceneInfos();
    ASSERT_EQ(idsOf(presets), (Ids{3, 2}));
    EXPECT_EQ(presets[0].getValidFlag(), 0);
    EXPECT_EQ(presets[1].getValidFlag(), 1);

    // Only strings: an empty list.
    json onlyStrings = json::parse(R"({"presetSceneInfoIds":["a"]})");
    fresh->setPresetSceneInfos({record(8, 0)});
    EXPECT_TRUE(fresh->loadParamFromJson(onlyStrings));
    EXPECT_TRUE(fresh->getPresetSceneInfos().empty());
}

TEST_F(PresetFiles, TheOlderLayoutIsReadKeptAndConvertedByTheNextSave)
{
    writeFile(screenDir() + "/ogPreset.json",
              R"({"presetSceneInfo":[{"presetSceneHeader":{"presetSceneHeader_id":4,"presetScene_name":"old"},
                  "outputGroupInfo":{"OGBrightColor":{"OGBC_bright":33}}},null,
                  {"presetSceneHeader":{"presetSceneHeader_id":9}}],
                  "OGPresetSceneCyclically":{},
                  "og_scene_group":[{"og_scene_group_id":2,"og_scene_group_id_list":[{"og_scene_group_scene_id":4}]}]})");
    auto fresh = reloaded();
    const std::vector<CPresetSceneInfo> presets = fresh->getPresetSceneInfos();
    ASSERT_EQ(idsOf(presets), (Ids{4, 9}));
    EXPECT_EQ(presets[0].getValidFlag(), 1);
    EXPECT_EQ(presets[0].getName(), "old");
    EXPECT_EQ(presets[0].getOutputGroupInfo().bright, 33);
    EXPECT_EQ(fresh->getSaveIdsForTesting(), (Ids{4, 9}));
    ASSERT_EQ(fresh->getOgPresetScenesGroup()->GetOGPresetSceneGroups().size(), 1u);

    // The next save writes the new layout, both preset files and the scene groups.
    ASSERT_FALSE(fresh->saveParam().empty());
    EXPECT_EQ(readFile(screenDir() + "/ogPreset.json"), R"({"presetSceneInfoIds":[4,9]})");
    EXPECT_TRUE(fs::exists(screenDir() + "/presetScene/sceneGroup/sceneGroup.json"));
    fresh.reset();
    const auto again = reloaded();
    const std::vector<CPresetSceneInfo> back = again->getPresetSceneInfos();
    ASSERT_EQ(idsOf(back), (Ids{4, 9}));
    EXPECT_EQ(back[0].getName(), "old");
    EXPECT_EQ(back[0].getOutputGroupInfo().bright, 33);
    EXPECT_EQ(back[1].getValidFlag(), 1);
    ASSERT_EQ(again->getOgPresetScenesGroup()->GetOGPresetSceneGroups().size(), 1u);

    // An inline list that is not an array is refused and changes nothing.
    EXPECT_FALSE(again->loadParamFromJson(json::parse(R"({"presetSceneInfo":{}})")));
    EXPECT_EQ(idsOf(again->getPresetSceneInfos()), (Ids{4, 9}));
}

// A rename whose preset file cannot be written must not be forgotten by the save thread: the store
// stays pending, and the last pass at stop writes the file, so the new name survives a restart.
TEST_F(PresetFiles, APresetFileThatCannotBeWrittenIsWrittenByALaterPassOfTheSaveThread)
{
    store->setPresetSceneInfos({storedPreset(1)});
    ASSERT_TRUE(store->setPresetSceneName(1, "renamed"));
    CSaveProcessorParamThread saver;
    saver.setParamReadyCheck([] { return true; });
    // A folder where the file belongs: the rename of the written file over it fails.
    fs::create_directories(presetFile(1));
    // A pass on this thread: it tries the store and fails on the preset file.
    saver.setParamItemNew(SStoreParamItem({store}, {}, false), false);
    EXPECT_EQ(store->getSaveIdsForTesting(), Ids{1});
    // Kept for a retry after its back-off, not written again by the next pass; the last pass
    // writes it.
    EXPECT_FALSE(saver.startToSave());

    fs::remove_all(presetFile(1));
    saver.stopAndSaveRest();
    EXPECT_TRUE(store->getSaveIdsForTesting().empty());
    ASSERT_TRUE(fs::is_regular_file(presetFile(1)));
    EXPECT_FALSE(saver.startToSave());
    EXPECT_EQ(reloaded()->getPresetSceneName(1), "renamed");
}

TEST_F(PresetFiles, AZipBesideThePresetFolderReplacesItOnlyWhenUnpackedWhole)
{
    const std::string folder = screenDir() + "/presetScene";
    const std::string zip = folder + ".zip";
    // No zip: nothing happens.
    writeFile(folder + "/keep.json", "{}");
    EXPECT_FALSE(store->unpackPresetInfoFromZip());
    EXPECT_TRUE(fs::exists(folder + "/keep.json"));

    // Packed, then the folder changes; unpacking brings back the packed state and removes the zip.
    writeFile(folder + "/presetSceneID_1.json", "packed");
    ASSERT_TRUE(store->packPresetInfoToZip());
    ASSERT_TRUE(fs::exists(zip));
    writeFile(folder + "/presetSceneID_1.json", "newer");
    writeFile(folder + "/presetSceneID_2.json", "added");
    EXPECT_TRUE(store->unpackPresetInfoFromZip());
    EXPECT_EQ(readFile(folder + "/presetSceneID_1.json"), "packed");
    EXPECT_FALSE(fs::exists(folder + "/presetSceneID_2.json"));
    EXPECT_FALSE(fs::exists(zip));

    // A damaged zip leaves folder and zip as they were.
    writeFile(zip, std::string(200, 'x'));
    EXPECT_FALSE(store->unpackPresetInfoFromZip());
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_EQ(readFile(folder + "/presetSceneID_1.json"), "packed");
    EXPECT_TRUE(fs::is_directory(folder + "/sceneGroup"));
}

}  // namespace
