// A subtitle that is switched on when the device starts is sent again: a host maps a screen onto
// the demo chassis' RJ45 x20 card, an enabled subtitle is seeded in the screen's files, and at the
// next start the card gets the subtitle's picture packets and its switched-on parameters, the back
// board their copies; the same again after another restart.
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
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using pushframes::hostFrame;

constexpr uint16_t kNetportSlot = 4106;  // the demo chassis' RJ45 x20 card
constexpr uint8_t kRJ45x20 = 0x84;
constexpr uint16_t kBackSlot = 0x00F1;
const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

using lebytes::le;
using lebytes::put;
using netportroad::receiveFrame;

// 0x100c/0x08: a net-port screen of 1920 x 540.
Bytes createScreen()
{
    Bytes p(32, 0);
    p[0] = 1;
    put(p, 6, 6000, 2);
    put(p, 8, 1920, 4);
    put(p, 12, 540, 4);
    p[18] = 1;
    p[19] = 1;
    return hostFrame(0x100c, 0x08, 0x0301, p, 0x04);
}

// 0x10a8/0x06: port 0 of the RJ45 card shows the whole screen.
Bytes addArea(uint8_t id)
{
    Bytes p(24 + 32, 0);
    p[0] = id;
    put(p, 8, 1, 4);
    put(p, 12, 32, 4);
    put(p, 24 + 4, kNetportSlot, 2);
    p[24 + 6] = kRJ45x20;
    put(p, 24 + 24, 1920, 4);
    put(p, 24 + 28, 540, 4);
    return hostFrame(0x10a8, 0x06, 0x0302, p);
}

// What the subtitle frames from the `from`-th frame on hold.
struct SSubtitleFrames {
    std::size_t picturePackets = 0;  // 0x65/0x02 to the card
    std::size_t cardOn = 0;          // 0x66/0x02 to the card, switched on
    std::size_t backOn = 0;          // their copies to the back board
};

SSubtitleFrames subtitleFrames(CChassisSimulator& sim, std::size_t from)
{
    SSubtitleFrames seen;
    for (const Bytes& f : chassisframes::framesBesidesBoardInfo(sim, from)) {
        if (f.size() < 35 || f[17] != 0x02) {
            continue;
        }
        const uint32_t slot = le(f, 1, 2);
        if (f[16] == 0x65 && slot == kNetportSlot && f.size() == 1334) {
            ++seen.picturePackets;
        } else if (f[16] == 0x66 && f.size() == 99 && f[34] == 1) {
            seen.cardOn += slot == kNetportSlot && f[6] == kRJ45x20 ? 1 : 0;
            seen.backOn += slot == kBackSlot && f[6] == 0xF1 ? 1 : 0;
        }
    }
    return seen;
}

class OsdPowerOn : public netportroad::DemoChassisRoad {};

TEST_F(OsdPowerOn, AnEnabledSubtitleReachesTheCardAtEveryStart)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    uint8_t id = 0;
    {
        HostConnection host(port);
        ASSERT_TRUE(host.send(createScreen()));
        const Bytes created = receiveFrame(host);
        ASSERT_EQ(created.size(), 36u) << service.output();
        ASSERT_EQ(le(created, 20, 2), 0u) << "the screen was made";
        id = static_cast<uint8_t>(le(created, 16, 4));
        ASSERT_TRUE(host.send(addArea(id)));
    }
    const fs::path screenDir = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id));
    ASSERT_TRUE(filetext::fileHolds(screenDir / "ogOutPort.json", R"("portInfo_boardslot":4106)")) << service.output();
    ASSERT_EQ(service.stop(), 0) << service.output();
    EXPECT_EQ(subtitleFrames(m_sim, 0).cardOn, 0u) << "nothing shown yet";

    filetext::writeFile(screenDir / "ogOsdSubtitle.json", R"({"og_osd_ids":[0]})");
    filetext::writeFile(screenDir / "osdSubtitle" / "osdSubtitle_id0.json",
                        R"({"id":0,"enable":1,"type":0,"name":"news","display":{"x":0,"y":0,"width":960,"height":80},)"
                        R"("textParam":{"fontSize":80,"content":"Breaking news","faceName":"none.ttf"}})");

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::size_t before = m_sim.peer().frames().size();
        startReady(service);
        ASSERT_FALSE(HasFailure());
        SSubtitleFrames seen;
        EXPECT_TRUE(waitFor([&] {
            seen = subtitleFrames(m_sim, before);
            return seen.picturePackets > 0 && seen.cardOn > 0 && seen.backOn > 0;
        })) << service.output();
        EXPECT_TRUE(service.waitForOutput("end process osd groupIdx=" + std::to_string(id), 20s)) << service.output();
        ASSERT_EQ(service.stop(), 0) << service.output();
    }
    // The stops saved the subtitle back.
    EXPECT_TRUE(filetext::fileHolds(screenDir / "osdSubtitle" / "osdSubtitle_id0.json", "Breaking news"));
}

}  // namespace
