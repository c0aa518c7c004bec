// Hot standby in the whole program: the role and level commands push 0x0060 and 0x01B2 to a
// subscribed host and each survives a restart right after it; a layer command sends each screen's
// hot-standby record (0x43) to the back board after the screen's layers.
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

TEST_F(HotStandbyRoad, LayerSendCarriesEachScreensRecordAfterItsLayers)
{
    startService();
    // A net-port screen whose one area is port 0 of the demo chassis' net-port card: a layer send
    // reaches the screen through the output cards it names.
    Bytes create(32, 0);
    create[0] = 1;
    put(create, 6, 6000, 2);
    put(create, 8, 1920, 4);
    put(create, 12, 1080, 4);
    create[18] = 1;
    create[19] = 1;
    ASSERT_TRUE(host->send(hostFrame(0x100c, 0x08, 0x0601, create, 0x04)));
    ASSERT_EQ(host->receive(36).size(), 36u) << service.output();
    ASSERT_TRUE(pushframes::batchWith(*subscriber, 0x004A).has_value()) << service.output();
    Bytes area(24 + 32, 0);
    put(area, 8, 1, 4);
    put(area, 12, 32, 4);
    put(area, 24 + 4, 4106, 2);
    area[24 + 6] = 0x84;
    put(area, 24 + 24, 1920, 4);
    put(area, 24 + 28, 1080, 4);
    ASSERT_TRUE(host->send(hostFrame(0x10a8, 0x06, 0x0603, area)));
    ASSERT_TRUE(pushframes::batchWith(*subscriber, 0x0035).has_value()) << service.output();

    const std::size_t before = sim.peer().frames().size();
    Bytes list(24, 0);
    put(list, 8, 132, 4);
    put(list, 20, 1, 4);
    Bytes item(132, 0);
    put(item, 44, 4096, 2);
    item[46] = 0x11;
    put(item, 80, 1920, 4);
    put(item, 84, 1080, 4);
    list.insert(list.end(), item.begin(), item.end());
    ASSERT_TRUE(host->send(hostFrame(0x1027, 0x01, 0x0602, list)));
    ASSERT_TRUE(pushframes::batchWith(*subscriber, 0x0036).has_value()) << service.output();

    // The record of screen 0: valid, not standing by (the function is closed), inside the batch
    // that carries the layers, after them.
    const auto toBackBoard = [](uint8_t command) {
        return [command](const Bytes& f) { return f.size() > 16 && f[6] == 0xF1 && f[16] == command; };
    };
    // A record of the screen change before (its delayed re-send) may come first: the one looked at
    // is the first that follows the opening of a batch.
    const auto recordInBatch = [&](const std::vector<Bytes>& all) {
        const auto opened = std::find_if(all.begin(), all.end(), toBackBoard(0x48));
        return opened == all.end() ? all.end() : std::find_if(opened, all.end(), toBackBoard(0x43));
    };
    std::vector<Bytes> frames;
    bool seen = false;
    // Until the batch that holds the record has closed: its last frames may still be on their way.
    const auto deadline = std::chrono::steady_clock::now() + sanitizer::stretched(10s);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        frames = chassisframes::framesBesidesBoardInfo(sim, before);
        const auto found = recordInBatch(frames);
        seen = found != frames.cend() && std::find_if(found, frames.cend(), toBackBoard(0x49)) != frames.cend();
    }
    ASSERT_TRUE(seen) << service.output() << chassisframes::headsText(frames);
    const auto record = recordInBatch(frames);
    EXPECT_EQ((*record)[4], 1);
    EXPECT_EQ((*record)[5], 0);
    EXPECT_EQ(le(*record, 1, 2), 0xF1u);
    EXPECT_EQ((*record)[19], 0);
    // The batch the record closes: the last opening ahead of it.
    const auto start = std::find_if(std::make_reverse_iterator(record), frames.crend(), toBackBoard(0x48)).base() - 1;
    // The layers' video exchange (the back board's crossbar, 0x11) goes ahead of the record (the
    // wait above saw the batch close after it).
    EXPECT_NE(std::find_if(start + 1, record, toBackBoard(0x11)), record) << chassisframes::headsText(frames);
}
