// Screen commands that delete or clear what their payload names, sent in a frame that ends before
// that name: the missing bytes would read as zeros and name screen 0 and its item 0.
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "tests/module/og/FeatureCommandKit.h"

#include <gtest/gtest.h>

namespace {

using namespace featurecmd;

class ScreenDeletesOfShortFrames : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        zero = newScreen(0, 1);
        ASSERT_NE(zero, nullptr);
        ASSERT_EQ(ogManager()->getOutputGroup(SScreenGroupId(0)), zero);
        ASSERT_TRUE(zero->getSplitLine()->NewCustomLayerSplitLineById(0));
        SOGLayerInfoData layer;
        layer.width = 640;
        layer.height = 480;
        zero->getLayer()->AddLayer(layer);
        ASSERT_EQ(zero->getLayer()->GetOGLayersInfo().size(), 1u);
        forget();
    }
    // Runs the command asking for an answer; the answers it returns.
    CBaseFrame::FrameList answersTo(uint16_t cmd, uint8_t sub, const Bytes& payload)
    {
        char name[40];
        std::snprintf(name, sizeof(name), "CHostToArmFrame%04x%02x", cmd, sub);
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        EXPECT_NE(handler, nullptr) << name;
        if (handler == nullptr) {
            return {};
        }
        hostframe_test::SHostFrame request;
        request.cmd = cmd;
        request.sub = sub;
        request.flags = 0x04;
        request.sn = kSequence;
        request.payload = payload;
        handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
        return handler->process();
    }

    std::shared_ptr<COutputGroup> zero;
};

}  // namespace

// These commands never answer: the refusal is silent too.
TEST_F(ScreenDeletesOfShortFrames, ChangeNothing)
{
    struct Case {
        const char* what;
        uint16_t cmd;
        uint8_t sub;
        Bytes payload;
    };
    const std::vector<Case> table = {
        {"delete a custom split-line set, only the screen byte", 0x100b, 0x02, Bytes{0}},
        {"delete a screen, no payload", 0x100c, 0x02, Bytes{}},
        {"clear the layers, no payload", 0x1027, 0x03, Bytes{}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(answersTo(c.cmd, c.sub, c.payload).empty());
        EXPECT_EQ(ogManager()->getOutputGroup(SScreenGroupId(0)), zero);
        EXPECT_EQ(zero->getSplitLine()->GetCustomLayerSplitLines().size(), 1u);
        EXPECT_EQ(zero->getLayer()->GetOGLayersInfo().size(), 1u);
        EXPECT_TRUE(pushes.names().empty());
    }
}
