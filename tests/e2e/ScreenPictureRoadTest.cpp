// Screen colour, real-time controls, split lines and 3D through the whole program: on a screen
// mapped onto the demo chassis' RJ45 x20 card, a colour and a real-time command reach the card as
// frames and a subscribed host as pushes; the colour survives a restart right after its command
// while the freeze does not; the screen split lines and a seeded og3D.json survive a restart, the
// output-port split lines do not.
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using pushframes::hostFrame;

const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

using lebytes::le;
using lebytes::put;
using netportroad::addArea;
using netportroad::ask;
using netportroad::cardGotFrames;
using netportroad::createScreen;
using netportroad::receiveFrame;

class ScreenPictureRoad : public ::testing::Test {
protected:
    ScreenPictureRoad() : m_link("VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())) {}

    uint16_t startReady(ServiceProcess& service)
    {
        EXPECT_TRUE(m_sim.valid());
        EXPECT_TRUE(service.start());
        const uint16_t port = service.waitListening();
        EXPECT_NE(port, 0) << service.output();
        EXPECT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 90s)) << service.output();
        return port;
    }
    // A service started on a copy of `before`'s data folder.
    static void copyData(ServiceProcess& before, ServiceProcess& after)
    {
        fs::copy(before.rootPath("/data"), after.rootPath("/data"), fs::copy_options::recursive);
    }

    CChassisSimulator m_sim{demoChassis()};
    ScopedEnv m_link;
};

TEST_F(ScreenPictureRoad, ColourAndRealTimeReachCardAndHostsAndOnlySavedSettingsSurviveRestarts)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01)) << service.output();
    ASSERT_TRUE(host.send(createScreen()));
    const Bytes created = receiveFrame(host);
    ASSERT_EQ(created.size(), 36u) << service.output();
    const auto id = static_cast<uint8_t>(le(created, 16, 4));
    ASSERT_TRUE(host.send(addArea(id)));
    ASSERT_TRUE(pushframes::batchWith(subscriber, 0x0035).has_value()) << service.output();

    // Brightness 8000: the card's frames and the 0x003D push.
    std::size_t before = m_sim.peer().frames().size();
    ASSERT_TRUE(host.send(hostFrame(0x1050, 0x00, 0x0310, {id, 0x40, 0x1F})));
    const std::optional<Bytes> colour = pushframes::pushed(subscriber, 0x003D);
    ASSERT_TRUE(colour.has_value()) << service.output();
    ASSERT_GE(colour->size(), 32u + 56);
    EXPECT_EQ((*colour)[32], id);
    EXPECT_EQ(le(*colour, 33, 2), 8000u);
    EXPECT_TRUE(waitFor([&] { return cardGotFrames(m_sim, before); })) << service.output();

    // Freeze: the card's frames and the 0x004B push.
    before = m_sim.peer().frames().size();
    ASSERT_TRUE(host.send(hostFrame(0x1011, 0x00, 0x0311, {id, 1})));
    const std::optional<Bytes> realTime = pushframes::pushed(subscriber, 0x004B);
    ASSERT_TRUE(realTime.has_value()) << service.output();
    ASSERT_GE(realTime->size(), 32u + 18);
    EXPECT_EQ((*realTime)[34], 1) << "frozen";
    EXPECT_TRUE(waitFor([&] { return cardGotFrames(m_sim, before); })) << service.output();
    EXPECT_EQ(service.stop(), 0);

    // The colour survives; the freeze does not.
    ServiceProcess second;
    copyData(service, second);
    HostConnection again(startReady(second));
    ASSERT_FALSE(HasFailure());
    const Bytes colourAfter = ask(again, 0x003D, id);
    ASSERT_GE(colourAfter.size(), 32u + 56) << second.output();
    EXPECT_EQ(le(colourAfter, 33, 2), 8000u);
    const Bytes realTimeAfter = ask(again, 0x004B, id);
    ASSERT_GE(realTimeAfter.size(), 32u + 18) << second.output();
    EXPECT_EQ(realTimeAfter[34], 0);

    // Port split lines, then screen split lines (the last command before the restart).
    ASSERT_TRUE(again.send(hostFrame(0x100d, 0x02, 0x0312, {id, 1, 0, 0x05, 0x00})));
    ASSERT_TRUE(again.send(hostFrame(0x100a, 0x00, 0x0313, {id, 2, 1, 100, 0, 200, 0})));
    const fs::path screenDir = fs::path(second.rootPath(kGroups)) / ("og" + std::to_string(id));
    EXPECT_TRUE(waitFor([&] {
        return filetext::fileHolds(screenDir / "ogSplitLine.json", R"("OGSplitLine_vPosition":[100,200])");
    })) << second.output();
    EXPECT_EQ(second.stop(), 0);

    // A seeded 3D file: 3D on with a 3D source, its restore vsync and no right-eye inputs.
    ServiceProcess third;
    copyData(second, third);
    const fs::path thirdDir = fs::path(third.rootPath(kGroups)) / ("og" + std::to_string(id));
    filetext::writeFile(thirdDir / "og3D.json",
                        R"({"OG3DInfo":{"OG3DInfo_enable":1,"OG3DInfo_sourceFormat":1,"OG3DInfo_delayTime":5000,)"
                        R"("OG3DInfo_phase":1,"OG3DInfo_mode":1,"OG3DInfo_rowStart":0,"OG3DInfo_lineStart":0,)"
                        R"("restoreVsync":{"valid":true,"src":1,"frameInterval":50.0}},"OG_Right_InSource":null})");
    HostConnection last(startReady(third));
    ASSERT_FALSE(HasFailure());
    const Bytes lines = ask(last, 0x0049, id);
    ASSERT_GE(lines.size(), 32u + 136) << third.output();
    EXPECT_EQ(lines[32 + 3], 2) << "two vertical screen lines";
    EXPECT_EQ(le(lines, 32 + 72, 2), 100u);
    const Bytes portLines = ask(last, 0x004D, id);
    ASSERT_GE(portLines.size(), 32u + 136) << third.output();
    EXPECT_EQ(portLines[32 + 2], 0) << "no port lines after a restart";
    const Bytes threeD = ask(last, 0x0053, id);
    ASSERT_GE(threeD.size(), 32u + 17) << third.output();
    EXPECT_EQ(threeD[32 + 1], 1);
    EXPECT_EQ(le(threeD, 32 + 3, 4), 5000u);
    EXPECT_EQ(threeD[32 + 12], 1);
    EXPECT_EQ(threeD[32 + 16], 0);
    EXPECT_EQ(third.stop(), 0);
}

}  // namespace
