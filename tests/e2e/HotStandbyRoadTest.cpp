// Hot standby in the whole program: the role and level commands push 0x0060 and 0x01B2 to a
// subscribed host and each survives a restart right after it.
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/LittleEndianBytes.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using lebytes::le;
using lebytes::put;
using namespace std::chrono_literals;
using pushframes::hostFrame;

// Answer 0x01B2 in the short form, after its 8-byte header.
Bytes ask01b2(HostConnection& host)
{
    if (!host.send(queryFrame(0x01B2, 0x00, 7))) {
        return {};
    }
    const Bytes head = host.receive(8);
    if (head.size() != 8 || le(head, 0, 2) != 0x00F1u) {
        return {};
    }
    return host.receive(le(head, 3, 2) - 8);
}

class HotStandbyRoad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.valid()); }

    // Starts (or starts again) the service on the same root; a subscribed host and a querying one.
    void startService()
    {
        ASSERT_TRUE(service.start());
        port = service.waitListening();
        ASSERT_NE(port, 0) << service.output();
        ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
        host.emplace(port);
        subscriber.emplace(port);
        ASSERT_TRUE(pushframes::subscribe(*subscriber, 2, 0x01)) << service.output();
    }
    void restart()
    {
        host.reset();
        subscriber.reset();
        ASSERT_EQ(service.stop(), 0) << service.output();
        startService();
    }

    CChassisSimulator sim{demoChassis()};
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    uint16_t port = 0;
    std::optional<HostConnection> host;
    std::optional<HostConnection> subscriber;
};

}  // namespace

TEST_F(HotStandbyRoad, RoleCommandIsPushedAndSurvivesARestart)
{
    startService();
    // Backup machine, function open.
    ASSERT_TRUE(host->send(hostFrame(0x0021, 0x01, 0x0501, {1, 0, 0, 0, 0})));
    const auto batch = pushframes::batchWith(*subscriber, 0x01B2);
    ASSERT_TRUE(batch.has_value()) << service.output();
    const Bytes state = pushframes::answerIn(*batch, 0x01B2);
    ASSERT_EQ(state.size(), 34u);
    EXPECT_EQ(state[11], 0);  // open
    EXPECT_EQ(state[12], 1);  // backup
    const Bytes info = pushframes::answerIn(*batch, 0x0060);
    ASSERT_FALSE(info.empty()) << "0x0060 goes with it";

    restart();
    const Bytes after = ask01b2(*host);
    ASSERT_EQ(after.size(), 34u) << service.output();
    EXPECT_EQ(after[11], 0);
    EXPECT_EQ(after[12], 1);
}

TEST_F(HotStandbyRoad, LevelCommandIsPushedAndSurvivesARestart)
{
    startService();
    Bytes level{1, 0, 0, 0, 0, 2, 0, 3, 0};
    level.resize(21, 0);
    level.insert(level.end(), {5, 0, 2, 0});
    ASSERT_TRUE(host->send(hostFrame(0x0021, 0x02, 0x0502, level)));
    const auto pushed = pushframes::pushed(*subscriber, 0x01B2);
    ASSERT_TRUE(pushed.has_value()) << service.output();
    const Bytes expectedTail{1, 0, 1, 20, 0, 0, 0, 2, 0, 3, 0};
    ASSERT_EQ(pushed->size(), 38u);
    EXPECT_EQ(Bytes(pushed->begin() + 11, pushed->begin() + 22), expectedTail);
    EXPECT_EQ(Bytes(pushed->begin() + 34, pushed->end()), (Bytes{5, 0, 2, 0}));

    restart();
    const Bytes after = ask01b2(*host);
    ASSERT_EQ(after.size(), 38u) << service.output();
    EXPECT_EQ(Bytes(after.begin() + 11, after.begin() + 22), expectedTail);
    EXPECT_EQ(Bytes(after.begin() + 34, after.end()), (Bytes{5, 0, 2, 0}));
}
