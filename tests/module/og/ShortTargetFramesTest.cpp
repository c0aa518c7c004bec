// Every delete and clear of the screens, their features and the preview outputs, sent with each
// payload length that stops short of the bytes naming its target. Read as zeros, the missing
// bytes would name screen 0, item 0 or port 0: the fixture holds exactly those, so a frame that
// got through would remove them. Each row's whole frame must remove its target, or the row could
// not tell.
#include "module/og/backgroundImage/CBackgroundImageProcess.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/osd/COsdCommandQueue.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/presetScenes/CPresetSceneInfo.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"
#include "tests/module/og/FeatureCommandKit.h"
#include "tests/module/subBoard/preview/PreviewKit.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScreenLayers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace shorttarget {

using featurecmd::Bytes;
using previewboard::CPortDisplay;
namespace fs = std::filesystem;

// What a row's target looks like: equal before and after a refused frame, different after the
// whole frame.
using Probe = std::function<std::string()>;

class ShortTargetFrames : public featurecmd::FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        COutputGroupOsd::clearOsdProcessorStatus();
        COsdCommandQueue::setQueueForTesting([this](const std::shared_ptr<CBaseEvent>&) {
            ++queued;
            return true;
        });
        CBackgroundImageProcess::setRunnerForTesting(
            [this](const std::shared_ptr<CBackgroundImageProcess>&) { ++backgroundOperations; });
        preview = putInService<CPreviewBoardRK3588Simulator>(previewkit::kPreviewSlot, previewkit::kPreviewType,
                                                             BoardSet_Preview);
        ASSERT_NE(preview, nullptr);
        preview->updateVideoInfo(previewkit::view(previewkit::record(previewkit::payload(previewkit::usualPorts()))));
        preview->startDone();
        boardkit::drainHotPlugDeliveries();
        display = preview->getPreviewVideoOutputPortSimulators().at(0)->getPortDisplay();
    }
    void TearDown() override
    {
        COsdCommandQueue::setQueueForTesting({});
        CBackgroundImageProcess::setRunnerForTesting({});
        COutputGroupOsd::clearOsdProcessorStatus();
        FeatureCommandTest::TearDown();
    }

    // Screen 0 holding item 0 of every kind a screen delete can name.
    std::shared_ptr<COutputGroup> screenZero()
    {
        std::shared_ptr<COutputGroup> zero = newScreen(0, 1);
        tagSOGOsdSubtitleInfo text;
        text.osdAttr.display = {0, 0, 1920, 100};
        text.textParam.content = "News";
        SOsdId id;
        EXPECT_TRUE(zero->getOsd()->newOsd(text, id));
        EXPECT_EQ(id.getValue(), 0);
        CPresetSceneInfo preset;
        preset.setID(0);
        preset.setValidFlag(1);
        preset.setName("kept");
        zero->getPreset()->setPresetSceneInfos({preset});
        COgPresetScenesGroup* groups = zero->getPreset()->getOgPresetScenesGroup();
        groups->NewPresetSceneGroupById(0, true);
        groups->SetOGPresetSceneGroupPresetScenes(0, {{0, 0, 5}}, true);
        EXPECT_TRUE(zero->getSplitLine()->NewCustomLayerSplitLineById(0));
        setLayers(*zero->getLayer(), {layerOn(1, 0xA1, 0)});
        // Listing the screen anew removed the quick files of the one before on the pool: that
        // removal ends before the file is put in place.
        const ThreadPool& pool = CCenterManager::getInstance()->getWorkerManager()->getThreadPool();
        EXPECT_TRUE(eventually([&] { return pool.inHand() == 0; }, std::chrono::seconds(30)));
        const fs::path quick = fs::path(zero->getSaveDir()) / "quickFile" / "complexLayout.bin";
        fs::create_directories(quick.parent_path());
        std::ofstream(quick) << "layout";
        return zero;
    }
    // Port 0 of the preview card with one layer, one scene and one guide set.
    void previewPortZero()
    {
        display->init();
        display->displayModeInfo().displayMode = CPortDisplay::kModeCustom;
        previewboard::SLayer layer;
        layer.layerGeometry.layerCurrPosition.width = 100;
        layer.layerGeometry.layerCurrPosition.height = 100;
        display->addCurrLayers({layer});
        display->saveScene("scene");
        display->saveCustomGuide();
    }

    // The answer's status; nullopt when the command sent none.
    std::optional<int> send(const std::string& name, const Bytes& payload)
    {
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        EXPECT_NE(handler, nullptr) << name;
        if (handler == nullptr) {
            return std::nullopt;
        }
        hostframe_test::SHostFrame request;
        request.cmd = static_cast<uint16_t>(std::stoul(name.substr(15, 4), nullptr, 16));
        request.sub = static_cast<uint8_t>(std::stoul(name.substr(19, 2), nullptr, 16));
        request.flags = 0x04;  // an answer asked for
        request.sn = kSequence;
        request.payload = payload;
        handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
        const auto answers = handler->process();
        // The quick-file delete runs on the pool: it has ended before its file is looked at.
        const ThreadPool& pool = CCenterManager::getInstance()->getWorkerManager()->getThreadPool();
        EXPECT_TRUE(eventually([&] { return pool.inHand() == 0; }, std::chrono::seconds(30)));
        if (answers.empty()) {
            return std::nullopt;
        }
        EXPECT_EQ(answers.size(), 1u);
        return hostframe_test::le16(hostframe_test::frameBytes(*answers.front()), 20);
    }

    std::atomic<int> queued{0};
    std::atomic<int> backgroundOperations{0};
    CPreviewBoardRK3588Simulator* preview = nullptr;
    CPortDisplay* display = nullptr;
};

TEST_F(ShortTargetFrames, ADeleteOrClearWithoutItsTargetChangesNothingAndAnswersTenWhereItAnswers)
{
    auto screen = [this] { return ogManager()->getOutputGroup(SScreenGroupId(0)); };
    auto count = [](std::size_t n) { return std::to_string(n); };
    // The port address of output 0 (port type 0xB0) of the preview card.
    const Bytes port0 = {static_cast<uint8_t>(previewkit::kPreviewSlot), 0, 0xC1, 0, 0xB0, 0};
    Bytes guideSet0 = port0;
    guideSet0.resize(9, 0);  // two bytes not read, then the set id
    struct Row {
        const char* what;
        const char* command;
        // The whole frame: every byte after what the row's shorter frames hold is zero, as they
        // would read.
        Bytes whole;
        // The bytes up to and including the field naming the target.
        std::size_t target;
        bool answers;
        Probe probe;
    };
    const std::vector<Row> rows = {
        {"text display delete: screen, item, kind",
         "CHostToArmFrame103006",
         {0, 0, 0, 0, 0},
         3,
         true,
         [&] { return count(screen()->getOsd()->getOsds().size()) + " queued " + std::to_string(queued.load()); }},
        {"display clear: screen, kind",
         "CHostToArmFrame103007",
         {0, 0, 0, 0, 0},
         2,
         true,
         [&] { return count(screen()->getOsd()->getOsds().size()) + " queued " + std::to_string(queued.load()); }},
        {"background picture delete: screen, picture",
         "CHostToArmFrame104006",
         {0, 0, 0, 0, 0},
         2,
         true,
         [&] { return std::to_string(backgroundOperations.load()); }},
        {"quick-file delete: type, screen of the feature", "CHostToArmFrame000801", Bytes(24, 0), 2, false,
         [&] {
             return std::to_string(fs::exists(fs::path(screen()->getSaveDir()) / "quickFile" / "complexLayout.bin"));
         }},
        {"preset delete: screen, u16 id",
         "CHostToArmFrame100400",
         {0, 0, 0},
         3,
         true,
         [&] { return screen()->getPreset()->getPresetSceneName(0); }},
        {"preset list delete: screen, u16 count",
         "CHostToArmFrame100704",
         {0, 1, 0, 0, 0},
         3,
         true,
         [&] { return screen()->getPreset()->getPresetSceneName(0); }},
        {"scene group delete: screen, reserved, u16 group",
         "CHostToArmFrame100802",
         {0, 0, 0, 0, 0, 0},
         6,
         true,
         [&] {
             tagSOGPresetSceneGroup group;
             return std::to_string(screen()->getPreset()->getOgPresetScenesGroup()->GetOGPresetSceneGroup(0, group)) +
                    " " + count(group.scenes.size());
         }},
        {"scene list replaced by none: screen, reserved, group, u16 count",
         "CHostToArmFrame100806",
         {0, 0, 0, 0, 0, 0, 0, 0},
         8,
         true,
         [&] {
             tagSOGPresetSceneGroup group;
             screen()->getPreset()->getOgPresetScenesGroup()->GetOGPresetSceneGroup(0, group);
             return count(group.scenes.size());
         }},
        {"split-line set delete: screen, set",
         "CHostToArmFrame100b02",
         {0, 0},
         2,
         false,
         [&] { return count(screen()->getSplitLine()->GetCustomLayerSplitLines().size()); }},
        {"screen delete: screen",
         "CHostToArmFrame100c02",
         {0},
         1,
         false,
         [&] { return std::to_string(screen() != nullptr); }},
        {"layer clear: screen",
         "CHostToArmFrame102703",
         {0, 0, 0, 0},
         1,
         false,
         [&] { return count(screen()->getLayer()->getLayers().size()); }},
        {"preview layer clear: port address", "CHostToArmFrame006332", port0, 6, false,
         [&] { return count(display->getCurrLayers().size()); }},
        {"preview guide set remove: port address, set", "CHostToArmFrame006342", guideSet0, 9, false,
         [&] { return count(display->getCustomGuides().size()); }},
        {"preview scene clear: port address", "CHostToArmFrame006353", port0, 6, false,
         [&] { return count(display->getSceneIds().size()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_LE(row.target, row.whole.size());
        screenZero();
        previewPortZero();
        forget();
        const std::string before = row.probe();
        for (std::size_t length = 0; length < row.target; ++length) {
            SCOPED_TRACE(fmt::format("{} payload bytes", length));
            const std::optional<int> status =
                send(row.command, Bytes(row.whole.begin(), row.whole.begin() + static_cast<std::ptrdiff_t>(length)));
            if (row.answers) {
                EXPECT_EQ(status, std::optional<int>(10));
            } else {
                EXPECT_EQ(status, std::nullopt);
            }
            EXPECT_EQ(row.probe(), before);
            EXPECT_TRUE(pushes.names().empty());
            EXPECT_TRUE(saves.all().empty());
            EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(0)));
        }
        send(row.command, row.whole);
        EXPECT_NE(row.probe(), before) << "the whole frame must remove the target";
    }
}

}  // namespace shorttarget
