// The hub's vsync handling: recomputing every screen's current vsync, and the back board's
// measured vsync per screen, each changed screen pushed on its own.
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/og/vsync/CUpload0055.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/thread/CThreadManager.h"
#include "support/CapturedPushes.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class VsyncChange : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        hub = device()->getDeviceSimulatorHelper();
        engine = hub->getArmToFpgaFrame();
        ASSERT_NE(engine, nullptr);
        engine->setStepTraceForTesting(&steps);
    }
    void TearDown() override
    {
        engine->setStepTraceForTesting(nullptr);
        hub->SetOsdPowerOnDoneStatus(false);
        FrameModelTest::TearDown();
    }
    // A listed screen of a net-port card in `slot` whose vsync follows a configured rate.
    std::shared_ptr<COutputGroup> screenAt(uint8_t id, uint16_t slot, float rate)
    {
        auto* card = netportCard(slot, {{0, 0}});
        auto screen = card != nullptr ? listedScreenOf(id, {card}) : nullptr;
        if (screen != nullptr) {
            setRate(*screen, rate);
        }
        return screen;
    }
    static void setRate(COutputGroup& screen, float rate)
    {
        tagSOGVsyncInfo info = screen.getVsync()->GetVsyncInfo();
        info.vsync = from_frameInterval;
        info.frameInterval = rate;
        screen.getVsync()->setVsyncInfoForTesting(info);
    }
    // The screens of each 0x0055 push, one list per push call.
    static std::vector<std::vector<int>> vsyncPushes(const CapturedPushes& pushes)
    {
        std::vector<std::vector<int>> all;
        for (const auto& call : pushes.objects()) {
            std::vector<int> ids;
            for (const auto& object : call) {
                if (auto* push = dynamic_cast<CUpload0055*>(object.get())) {
                    for (SScreenGroupId id : push->getOutputGroups()) {
                        ids.push_back(id.getValue());
                    }
                }
            }
            all.push_back(ids);
        }
        return all;
    }
    std::size_t osdSends() const
    {
        return static_cast<std::size_t>(std::count(steps.begin(), steps.end(), "sendDisplayRelateFrames_ex {34}"));
    }

    CDeviceSimulatorHelper* hub = nullptr;
    CArmToFpgaFrame* engine = nullptr;
    std::vector<std::string> steps;
};

}  // namespace

TEST_F(VsyncChange, ChangedScreensGetTheirVsyncFramesOnlyAfterTheOsdPowerOn)
{
    auto first = screenAt(1, 4106, 50.0F);
    auto second = screenAt(2, 4107, 50.0F);
    ASSERT_TRUE(first && second);
    CThreadManager* threads = CCenterManager::getInstance()->getThreadManager();
    ASSERT_TRUE(threads == nullptr || threads->getActiveUploadDataThread() == nullptr);
    CapturedPushes pushes;

    hub->DealVsyncChange();
    EXPECT_EQ(first->getVsync()->GetVsyncInfo().curFrameInterval, 50.0F);
    EXPECT_EQ(osdSends(), 0u);
    // Without the upload thread there is nobody to push to.
    EXPECT_TRUE(pushes.objects().empty());

    hub->SetOsdPowerOnDoneStatus(true);
    hub->DealVsyncChange();
    EXPECT_EQ(osdSends(), 0u) << "nothing changed";
    setRate(*first, 60.0F);
    setRate(*second, 30.0F);
    hub->DealVsyncChange();
    EXPECT_EQ(osdSends(), 1u) << "both screens in one send";
    EXPECT_EQ(second->getVsync()->GetVsyncInfo().curFrameInterval, 30.0F);
}

TEST_F(VsyncChange, MeasuredVsyncPushesEachChangedScreenAlone)
{
    auto first = screenAt(0, 4106, 60.0F);
    auto second = screenAt(3, 4107, 60.0F);
    ASSERT_TRUE(first && second);
    CapturedPushes pushes;
    CDeviceSimulatorHelper::BP_EXTBoardOgSyncInfo info{};
    info[0] = 2083333;  // 60.00001 frames a second in 8-ns ticks
    info[3] = 2500000;  // 50

    EXPECT_TRUE(hub->DealVsyncChange(info));
    EXPECT_EQ(vsyncPushes(pushes), (std::vector<std::vector<int>>{{0}, {3}}));
    EXPECT_NEAR(second->getVsync()->GetVsyncInfo().backBoardFrameInterval, 50.0F, 1e-4);

    // A count a few ticks lower at the same rate is jitter; a higher one is news.
    pushes.clear();
    info[0] = 2083330;
    info[3] = 2500001;
    EXPECT_TRUE(hub->DealVsyncChange(info));
    EXPECT_EQ(vsyncPushes(pushes), (std::vector<std::vector<int>>{{3}}));
    EXPECT_NEAR(first->getVsync()->GetVsyncInfo().backBoardFrameInterval, 60.00001F, 1e-4);
}
