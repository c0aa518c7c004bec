// The whole program answers the presets seeded in a screen's folder: the id list, and names of
// presets read at start-up and of one read only when asked for; again after a restart; and a zip
// left beside the preset folder replaces the folder at the next start.
#include "runtime/zip/CZipImplement.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using filetext::writeFile;
namespace fs = std::filesystem;

const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";
constexpr uint16_t kPresets = 101;

std::string presetFile(const std::string& name)
{
    return R"({"presetSceneHeader":{"presetSceneHeader_id":0,"presetScene_loadColorAndBright":1,"presetScene_name":")" +
           name + R"("},"outputGroupInfo":{"OGLayerInfo":[{"OGLayerInfo_width":640,"id":1}]}})";
}

using lebytes::le;

// A query 0x0001/0x00 for `answerId` whose payload holds `fields` from payload byte 18 on.
Bytes query(uint16_t answerId, const Bytes& fields, uint16_t sn)
{
    Bytes bytes(std::max<std::size_t>(16 + 18 + fields.size(), 40), 0);
    bytes[0] = 0x01;
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;
    bytes[12] = static_cast<uint8_t>(sn);
    bytes[13] = static_cast<uint8_t>(sn >> 8);
    bytes[16 + 6] = static_cast<uint8_t>(answerId);
    bytes[16 + 7] = static_cast<uint8_t>(answerId >> 8);
    std::copy(fields.begin(), fields.end(), bytes.begin() + 16 + 18);
    bytes[3] = static_cast<uint8_t>(bytes.size());
    bytes[4] = static_cast<uint8_t>(bytes.size() >> 8);
    return bytes;
}

// The name of preset `id` of screen 1 as answer 0x0047 gives it.
std::string nameOf(HostConnection& host, uint16_t id, uint16_t sn)
{
    const Bytes answer =
        answerOf(host, query(0x0047, {1, 0, 1, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}, sn));
    if (answer.size() != 32u + 70 || le(answer, 32, 2) != id) {
        return "<no answer>";
    }
    const auto begin = answer.begin() + 38;
    return std::string(begin, std::find(begin, answer.end(), 0));
}

class PresetsStartupE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        screenDir = service.rootPath(kGroups) + "/og1";
        writeFile(service.rootPath(kGroups) + "/outputGroupIds.json", R"({"ids":[1]})");
        writeFile(screenDir + "/ogParam.json",
                  R"({"outputGroupInfo":{"OGName":{"OGName_name":"wall"},)"
                  R"("OGScreenType":{"OGScreenType_layoutMode":0,"OGScreenType_screenType":0}}})");
        std::string index = R"({"presetSceneInfoIds":[)";
        for (uint16_t id = 0; id < kPresets; ++id) {
            index += (id == 0 ? "" : ",") + std::to_string(id);
            writeFile(screenDir + "/presetScene/presetSceneID_" + std::to_string(id) + ".json",
                      presetFile("p" + std::to_string(id)));
        }
        writeFile(screenDir + "/ogPreset.json", index + "]}");
    }
    void startAndConnect()
    {
        ASSERT_TRUE(service.start());
        port = service.waitListening();
        ASSERT_NE(port, 0) << service.output();
    }

    ServiceProcess service;
    std::string screenDir;
    uint16_t port = 0;
};

TEST_F(PresetsStartupE2E, SeededPresetsAreAnsweredAlsoAfterARestart)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        startAndConnect();
        HostConnection host(port);
        const Bytes ids = answerOf(host, query(0x0046, {1, 1}, 1));
        ASSERT_EQ(ids.size(), 32u + 3 + 2 * kPresets) << service.output();
        EXPECT_EQ(ids[12], 1);
        EXPECT_EQ(ids[32], 1);
        EXPECT_EQ(le(ids, 33, 2), kPresets);
        EXPECT_EQ(le(ids, 35 + 2 * 100, 2), 100u);

        EXPECT_EQ(nameOf(host, 0, 2), "p0");
        // The 101st preset is not read at start-up; asking for it reads its file.
        EXPECT_EQ(nameOf(host, 100, 3), "p100");

        Bytes layers(3, 0);
        layers[0] = 1;
        layers[1] = 100;
        const Bytes content = answerOf(host, query(0x0048, layers, 4));
        ASSERT_EQ(content.size(), 32u + 52);
        EXPECT_EQ(le(content, 32 + 21, 4), 640u);
        ASSERT_EQ(service.stop(), 0) << service.output();
    }
    EXPECT_TRUE(fs::exists(screenDir + "/presetScene/presetSceneID_100.json"));
}

TEST_F(PresetsStartupE2E, AZipBesideThePresetFolderReplacesItAtTheNextStart)
{
    const fs::path packed = service.rootPath("/packed");
    writeFile(packed / "presetSceneID_0.json", presetFile("from the zip"));
    writeFile(packed / "presetSceneID_7.json", presetFile("also zipped"));
    ASSERT_TRUE(CZipImplement().Zip_PackFiles(packed.string(), screenDir + "/presetScene.zip", 0));

    startAndConnect();
    HostConnection host(port);
    EXPECT_EQ(nameOf(host, 0, 1), "from the zip") << service.output();
    EXPECT_EQ(nameOf(host, 7, 2), "also zipped");
    // Presets the zip did not hold are gone with the old folder.
    EXPECT_EQ(nameOf(host, 1, 3), "");
    EXPECT_FALSE(fs::exists(screenDir + "/presetScene.zip"));
    EXPECT_FALSE(fs::exists(screenDir + "/presetScene/presetSceneID_1.json"));
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
