// A screen mapped onto net ports end to end: a host creates a net-port screen and adds two areas on
// the demo chassis' RJ45 x20 card; the card gets its area frame, a subscribed host the change
// counter and the areas; the areas are still answered after a restart right after that command;
// clearing them sends the card its clean-up frames and leaves no area.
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

constexpr uint16_t kNetportSlot = 4106;  // the demo chassis' RJ45 x20 card
constexpr uint8_t kRJ45x20 = 0x84;
constexpr uint8_t kNetPortScreen = 1;
constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint8_t kAreaCommand = 0x21;
constexpr uint8_t kGroupingCommand = 0x10;
const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

struct SArea {
    uint8_t port;
    uint32_t x, y, width, height;
};
const std::vector<SArea> kAreas = {{0, 0, 0, 960, 540}, {1, 960, 0, 960, 540}};

using lebytes::le;
using lebytes::put;
using netportroad::receiveFrame;

// 0x100c/0x08: a net-port screen of 1920 x 540 in one line of two ports.
Bytes createScreen()
{
    Bytes p(32, 0);
    p[0] = kNetPortScreen;
    put(p, 6, 6000, 2);
    put(p, 8, 1920, 4);
    put(p, 12, 540, 4);
    p[18] = 2;
    p[19] = 1;
    const std::string name = "Wall";
    put(p, 28, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    Bytes frame = hostFrame(0x100c, 0x08, 0x0301, p, kAnswerWanted);
    frame[10] = 1;  // UTF-8
    return frame;
}

// 0x10a8/0x06: the areas appended to screen `id`.
Bytes addAreas(uint8_t id)
{
    Bytes p(24 + 32 * kAreas.size(), 0);
    p[0] = id;
    put(p, 8, static_cast<uint32_t>(kAreas.size()), 4);
    put(p, 12, 32, 4);
    for (std::size_t k = 0; k < kAreas.size(); ++k) {
        const std::size_t at = 24 + 32 * k;
        put(p, at + 4, kNetportSlot, 2);
        p[at + 6] = kRJ45x20;
        p[at + 9] = kAreas[k].port;
        put(p, at + 16, kAreas[k].x, 4);
        put(p, at + 20, kAreas[k].y, 4);
        put(p, at + 24, kAreas[k].width, 4);
        put(p, at + 28, kAreas[k].height, 4);
    }
    return hostFrame(0x10a8, 0x06, 0x0302, p);
}

using netportroad::askAreas;

// The areas (port, x, y, width, height) of a 0x0035 answer, in record order.
std::vector<std::vector<uint32_t>> areasOf(const Bytes& answer)
{
    std::vector<std::vector<uint32_t>> areas;
    for (std::size_t o = 32; o + 36 <= answer.size(); o += 36) {
        EXPECT_EQ(le(answer, o + 8, 2), kNetportSlot);
        areas.push_back({answer[o + 13], le(answer, o + 20, 4), le(answer, o + 24, 4), le(answer, o + 28, 4),
                         le(answer, o + 32, 4)});
    }
    return areas;
}

std::vector<std::vector<uint32_t>> expectedAreas()
{
    std::vector<std::vector<uint32_t>> areas;
    for (const SArea& a : kAreas) {
        areas.push_back({a.port, a.x, a.y, a.width, a.height});
    }
    return areas;
}

// The area frames (command 0x21) the RJ45 card got from the `from`-th frame on, link header off.
std::vector<Bytes> areaFrames(CChassisSimulator& sim, std::size_t from)
{
    std::vector<Bytes> frames;
    for (const Bytes& f : chassisframes::framesBesidesBoardInfo(sim, from)) {
        if (f.size() > 18 && le(f, 1, 2) == kNetportSlot && f[16] == kAreaCommand) {
            frames.push_back(f);
        }
    }
    return frames;
}

// The ports' areas of an area frame in the card's port order: x, width, y, height each.
std::vector<std::vector<uint32_t>> entries(const Bytes& frame)
{
    std::vector<std::vector<uint32_t>> all;
    const std::size_t count = le(frame, 17, 2);
    for (std::size_t k = 0; k < count && frame.size() >= 16 + 8 + 10 * (k + 1); ++k) {
        const std::size_t at = 16 + 8 + 10 * k;
        all.push_back({le(frame, at + 2, 2), le(frame, at + 4, 2), le(frame, at + 6, 2), le(frame, at + 8, 2)});
    }
    return all;
}

// Whether the card got an area frame from the `from`-th frame on whose non-empty areas are `wanted`,
// in port order; none wanted: a frame of every port's area empty.
bool cardGotAreas(CChassisSimulator& sim, std::size_t from, const std::vector<std::vector<uint32_t>>& wanted)
{
    const std::vector<uint32_t> empty{0, 0, 0, 0};
    for (const Bytes& f : areaFrames(sim, from)) {
        const auto all = entries(f);
        std::vector<std::vector<uint32_t>> set;
        for (const auto& e : all) {
            if (e != empty) {
                set.push_back(e);
            }
        }
        if (all.size() == 20 && set == wanted) {
            return true;
        }
    }
    return false;
}

class OutputPortRoad : public netportroad::DemoChassisRoad {};

TEST_F(OutputPortRoad, AreasReachTheCardTheHostsARestartAndAreClearedAgain)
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
    ASSERT_EQ(le(created, 20, 2), 0u) << "the screen was made";
    const auto id = static_cast<uint8_t>(le(created, 16, 4));

    // The areas: the card's area frame, then the change counter and the areas pushed.
    std::size_t before = m_sim.peer().frames().size();
    ASSERT_TRUE(host.send(addAreas(id)));
    // The new screen's own state (its areas still empty) may reach the subscriber first.
    std::optional<Bytes> pushes;
    for (int batch = 0; batch < 10; ++batch) {
        pushes = pushframes::batchWith(subscriber, 0x0035);
        if (!pushes || !areasOf(pushframes::answerIn(*pushes, 0x0035)).empty()) {
            break;
        }
    }
    ASSERT_TRUE(pushes.has_value()) << service.output();
    const Bytes counter = pushframes::answerIn(*pushes, 0x0033);
    ASSERT_GE(counter.size(), 21u);
    EXPECT_EQ(counter[20], 8) << "the output-port change counter";
    const Bytes pushedAreas = pushframes::answerIn(*pushes, 0x0035);
    EXPECT_EQ(areasOf(pushedAreas), expectedAreas());
    EXPECT_TRUE(waitFor([&] {
        return cardGotAreas(m_sim, before, {{0, 960, 0, 540}, {960, 960, 0, 540}});
    })) << service.output();
    const fs::path screenDir = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id));
    EXPECT_TRUE(filetext::fileHolds(screenDir / "ogOutPort.json", R"("portInfo_videoIdx":1)")) << service.output();
    EXPECT_EQ(service.stop(), 0);

    // The command alone survives a restart.
    ServiceProcess restarted;
    fs::copy(service.rootPath("/data"), restarted.rootPath("/data"), fs::copy_options::recursive);
    HostConnection again(startReady(restarted));
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(areasOf(askAreas(again, id)), expectedAreas()) << restarted.output();

    // Cleared: the card's ports get empty areas and the card leaves its grouping; no area is left.
    before = m_sim.peer().frames().size();
    ASSERT_TRUE(again.send(hostFrame(0x10a8, 0x08, 0x0304, {id, 0, 0, 0})));
    EXPECT_TRUE(waitFor([&] { return cardGotAreas(m_sim, before, {}); })) << restarted.output();
    EXPECT_TRUE(waitFor([&] {
        for (const Bytes& f : chassisframes::framesBesidesBoardInfo(m_sim, before)) {
            if (f.size() > 17 && f[16] == kGroupingCommand && f[17] == 1) {
                return true;
            }
        }
        return false;
    })) << "the unbinding frame";
    EXPECT_TRUE(waitFor([&] { return areasOf(askAreas(again, id)).empty(); })) << restarted.output();
    EXPECT_TRUE(filetext::fileHolds(
        fs::path(restarted.rootPath(kGroups)) / ("og" + std::to_string(id)) / "ogOutPort.json", R"("portInfo":[])"))
        << restarted.output();
    EXPECT_EQ(restarted.stop(), 0);
}

}  // namespace
