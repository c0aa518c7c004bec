// The whole program with the chassis simulator: a preset saved by the host is pushed and written
// to its file; loading it puts its layers back, reaches the chassis and is pushed, while a second
// load inside the window of the first is dropped; a scene group switched to cyclic playback plays,
// and plays again after a restart.
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/LittleEndianBytes.h"
#include "support/PushFrames.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using lebytes::le;
using lebytes::put;
using namespace std::chrono_literals;
using pushframes::batchWith;
using pushframes::hostFrame;

constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint16_t kCardSlot = 4096;
constexpr uint8_t kCardType = 0x11;
const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

class PresetRoadE2E : public ::testing::Test {
protected:
    void start()
    {
        ASSERT_TRUE(service.start());
        port = service.waitListening();
        ASSERT_NE(port, 0) << service.output();
        ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    }

    CChassisSimulator sim{demoChassis()};
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    uint16_t port = 0;
};

TEST_F(PresetRoadE2E, ASavedPresetIsPushedWrittenAndLoadedOnce)
{
    ASSERT_TRUE(sim.valid());
    start();
    HostConnection host(port);
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01)) << service.output();

    // Screen 0 with one layer on the demo's input card.
    Bytes create(32, 0);
    put(create, 6, 6000, 2);
    put(create, 8, 1920, 4);
    put(create, 12, 1080, 4);
    ASSERT_TRUE(host.send(hostFrame(0x100c, 0x08, 0x0301, create, kAnswerWanted)));
    ASSERT_EQ(host.receive(36).size(), 36u) << service.output();
    ASSERT_TRUE(batchWith(subscriber, 0x004A).has_value()) << service.output();
    Bytes layers(24 + 132, 0);
    put(layers, 8, 132, 4);
    put(layers, 20, 1, 4);
    put(layers, 24 + 44, kCardSlot, 2);
    layers[24 + 46] = kCardType;
    put(layers, 24 + 80, 1234, 4);
    put(layers, 24 + 84, 600, 4);
    ASSERT_TRUE(host.send(hostFrame(0x1027, 0x01, 0x0302, layers, kAnswerWanted)));
    ASSERT_TRUE(batchWith(subscriber, 0x0036).has_value()) << service.output();

    // Saved as a new preset: pushed with its name, and written to its file.
    Bytes save(69, 0);
    const std::string name = "evening";
    std::copy(name.begin(), name.end(), save.begin() + 5);
    ASSERT_TRUE(host.send(hostFrame(0x1007, 0x01, 0x0303, save, kAnswerWanted | 0x00)));
    const auto saved = pushframes::pushesUntil(subscriber, 0x0048);
    const Bytes names = pushframes::answerIn(saved, 0x0047);
    ASSERT_FALSE(names.empty()) << service.output();
    EXPECT_NE(std::search(names.begin(), names.end(), name.begin(), name.end()), names.end());
    const std::filesystem::path file =
        std::filesystem::path(service.rootPath(kGroups)) / "og0" / "presetScene" / "presetSceneID_0.json";
    EXPECT_TRUE(eventually([&] { return filetext::fileHolds(file, name); })) << service.output();

    // The screen is cleared, then the preset loaded twice in a row: the second load comes inside
    // the window of the first and is dropped.
    ASSERT_TRUE(host.send(hostFrame(0x1027, 0x03, 0x0304, Bytes(4, 0), kAnswerWanted)));
    ASSERT_TRUE(batchWith(subscriber, 0x0033).has_value()) << service.output();
    const std::size_t before = sim.peer().frames().size();
    Bytes load = hostFrame(0x1002, 0x00, 0x0305, Bytes(3, 0), kAnswerWanted);
    const Bytes again = hostFrame(0x1002, 0x00, 0x0306, Bytes(3, 0), kAnswerWanted);
    load.insert(load.end(), again.begin(), again.end());
    ASSERT_TRUE(host.send(load));
    const auto loaded = batchWith(subscriber, 0x0036);
    ASSERT_TRUE(loaded.has_value()) << service.output();
    const Bytes shown = pushframes::answerIn(*loaded, 0x0036);
    ASSERT_EQ(shown.size(), 32u + 132) << service.output();
    EXPECT_EQ(le(shown, 32 + 80, 4), 1234u);
    // The fade start sends the new scene to the chassis.
    EXPECT_TRUE(eventually([&] {
        const auto frames = chassisframes::framesBesidesBoardInfo(sim, before);
        return std::find(frames.begin(), frames.end(), chassisframes::noScreenBatch(0x49)) != frames.end();
    })) << service.output();
    ASSERT_TRUE(service.waitForOutput("load preset end")) << service.output();
    EXPECT_EQ(occurrences(service.output(), "load preset start"), 1u);
    EXPECT_EQ(occurrences(service.output(), "CHostToArmFrame100200 groupIdx="), 1u);
    // No load command answers.
    EXPECT_TRUE(host.receive(64, 300ms).empty());
    EXPECT_EQ(service.stop(), 0);
}

TEST_F(PresetRoadE2E, AFlaggedGroupPlaysAlsoAfterARestart)
{
    ASSERT_TRUE(sim.valid());
    const std::string screenDir = service.rootPath(kGroups) + "/og1";
    filetext::writeFile(service.rootPath(kGroups) + "/outputGroupIds.json", R"({"ids":[1]})");
    filetext::writeFile(screenDir + "/ogParam.json",
                        R"({"outputGroupInfo":{"OGName":{"OGName_name":"wall"},)"
                        R"("OGScreenType":{"OGScreenType_layoutMode":0,"OGScreenType_screenType":0}}})");
    for (int id = 0; id < 2; ++id) {
        filetext::writeFile(screenDir + "/presetScene/presetSceneID_" + std::to_string(id) + ".json",
                            R"({"presetSceneHeader":{"presetSceneHeader_id":)" + std::to_string(id) +
                                R"(,"presetScene_name":"p"},"outputGroupInfo":{"OGLayerInfo":[]}})");
    }
    filetext::writeFile(screenDir + "/ogPreset.json", R"({"presetSceneInfoIds":[0,1]})");
    filetext::writeFile(screenDir + "/presetScene/sceneGroup/sceneGroup.json",
                        R"({"og_scene_group":[{"og_scene_group_id":4,"og_scene_group_flag":0,)"
                        R"("og_scene_group_name":"loop","og_scene_group_id_list":[)"
                        R"({"og_scene_group_scene_id":0,"og_scene_group_scene_interval":0},)"
                        R"({"og_scene_group_scene_id":1,"og_scene_group_scene_interval":0}]}]})");

    // The host switches playback on: the group plays.
    start();
    {
        HostConnection host(port);
        Bytes enable(7, 0);
        enable[0] = 1;
        put(enable, 4, 4, 2);
        enable[6] = 1;
        ASSERT_TRUE(host.send(hostFrame(0x1008, 0x03, 0x0401, enable, kAnswerWanted)));
        EXPECT_TRUE(service.waitForOutput("Last Load Preset: 1")) << service.output();
    }
    ASSERT_EQ(service.stop(), 0) << service.output();
    EXPECT_TRUE(
        filetext::fileHolds(screenDir + "/presetScene/sceneGroup/sceneGroup.json", "\"og_scene_group_flag\":1"));

    // After a restart, with no command, it plays again once start-up is over.
    const std::size_t stepsBefore = occurrences(service.output(), "Last Load Preset: 1");
    start();
    EXPECT_TRUE(eventually([&] { return occurrences(service.output(), "Last Load Preset: 1") > stepsBefore; }))
        << service.output();
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
