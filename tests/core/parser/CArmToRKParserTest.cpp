/*
 * Feeds the same FPGA frame bytes to two parsers and shows, by a counter in a handler registered
 * under the frame's class name, that each parser keeps and reuses a handler object of its own. The
 * counter rises in localProcess, so it tells how many frames one object has processed. A second
 * part puts the same localProcess override on two receiving-card classes and compares what process
 * returns for them.
 */
#include "core/interface/CObjectFactory.h"
#include "core/parser/CArmToRKParser.h"
#include "core/parser/CFtaParser.h"
#include "core/vprotocal/fta_frame/CFpgaToArmBaseFrame.h"
#include "core/vprotocal/rta_frame/CRcvCardToArmBaseFrame.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/core/vprotocal/FtaFrameTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ftaframe_test;
using hostframe_test::LogCapture;

namespace {

// Counts the frames each handler object gets.
class CFpgaToArmFrame7b : public CFpgaToArmBaseFrame {
public:
    explicit CFpgaToArmFrame7b(std::string name) : CFpgaToArmBaseFrame(std::move(name)) {}
    int handled = 0;

protected:
    FrameList localProcess() override
    {
        ++handled;
        return {};
    }
};
// The factory finds the class by this string, so it must match the name the parsers build from
// command byte 0x7b; otherwise the lookups below would give null.
CObjectFactory::Register1<CFpgaToArmFrame7b> s_register("CFpgaToArmFrame7b");

// RK frames are named like FPGA frames, but the RK parser keeps handler
// objects of its own.
TEST(CArmToRKParser, HandlesFpgaFramesWithItsOwnHandlerObjects)
{
    CArmToRKParser rk;
    CFtaParser fta(3600 * 1000);
    rk.setInputFrame(wrap(fpgaBytes(40, 0x7b, 0), FrameChannelType_IIC7));
    rk.setInputFrame(wrap(fpgaBytes(40, 0x7b, 0), FrameChannelType_IIC7));
    fta.setInputFrame(wrap(fpgaBytes(40, 0x7b, 0), FrameChannelType_FTA_LAN));

    // Looking a handler up does not process the frame: the counts below stay at 2 and 1, the
    // number of setInputFrame calls on each parser.
    auto rkHandler = rk.getBaseFrame(wrap(fpgaBytes(40, 0x7b, 0), FrameChannelType_IIC7));
    auto ftaHandler = fta.getBaseFrame(wrap(fpgaBytes(40, 0x7b, 0), FrameChannelType_FTA_LAN));
    ASSERT_NE(rkHandler, nullptr);
    ASSERT_NE(ftaHandler, nullptr);
    EXPECT_NE(rkHandler, ftaHandler);
    EXPECT_EQ(dynamic_cast<CFpgaToArmFrame7b&>(*rkHandler).handled, 2);
    EXPECT_EQ(dynamic_cast<CFpgaToArmFrame7b&>(*ftaHandler).handled, 1);
    EXPECT_EQ(CArmToRKParser::getInstance(), CArmToRKParser::getInstance());
}

TEST(CArmToRKParser, ShortFrameIsDroppedUnderTheEmptyName)
{
    CArmToRKParser rk;
    LogCapture log;
    rk.setInputFrame(wrap(fpgaBytes(16, 0, 0), FrameChannelType_IIC7));
    EXPECT_EQ(log.count(spdlog::level::err, "find className = CFpgaToArmFrame00 failed"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to create frame: CFpgaToArmFrame00"), 1u);
}

// A receiving-card frame with work of its own, on both bases.
template <typename Base>
class WithWork : public Base {
public:
    WithWork() : Base("CRcvCardToArmFrame08") {}

protected:
    CBaseFrame::FrameList localProcess() override { return {std::make_shared<SFrameWrapper>()}; }
};

TEST(CRcvCardToArmFrame, BaseRunsItsWorkButFrame08DoesNothing)
{
    WithWork<CRcvCardToArmBaseFrame> base;
    base.setFrameWrapper(wrap({1, 2, 3}));
    EXPECT_TRUE(base.isReady());
    EXPECT_TRUE(base.isComplete());
    EXPECT_EQ(base.process().size(), 1u);
    EXPECT_EQ(base.getFrameWrapper()->bufferSize, 3u);

    // The override returns one frame here as well, so the empty result shows that process of
    // CRcvCardToArmFrame08 does not hand on what localProcess returns.
    WithWork<CRcvCardToArmFrame08> frame08;
    EXPECT_TRUE(frame08.process().empty());

    auto created = CObjectFactory::createSharedPtrObject<CRcvCardToArmBaseFrame>("CRcvCardToArmFrame08");
    ASSERT_NE(created, nullptr);
    EXPECT_NE(dynamic_cast<CRcvCardToArmFrame08*>(created.get()), nullptr);
}

}  // namespace
