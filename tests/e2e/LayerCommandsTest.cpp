// The whole program over host TCP: the layer commands 0x1027 change the layers of a screen, send
// the layer frames to the chassis, push the layer ids (0x0033) and layers (0x0036) to a subscribed
// host, save the layer file, and answer nothing even when the request asks for an answer.
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/PushFrames.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using chassisframes::framesBesidesBoardInfo;
using chassisframes::noScreenBatch;
using pushframes::batchWith;
using pushframes::hostFrame;

constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint16_t kCardSlot = 4096;
constexpr uint8_t kCardType = 0x11;
const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

uint32_t le(const Bytes& bytes, std::size_t at, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(bytes.at(at + i)) << (8 * i);
    }
    return value;
}

void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    if (bytes.size() < at + width) {
        bytes.resize(at + width, 0);
    }
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

Bytes layerCommand(uint8_t sub, uint16_t sn, const Bytes& payload)
{
    return hostFrame(0x1027, sub, sn, payload, kAnswerWanted);
}

// A layer list of screen 0 with items of `itemLength` bytes.
Bytes list(uint32_t itemLength, const std::vector<Bytes>& items, uint8_t isLayerIdx = 0)
{
    Bytes bytes(24, 0);
    bytes[4] = isLayerIdx;
    put(bytes, 8, itemLength, 4);
    put(bytes, 20, static_cast<uint32_t>(items.size()), 4);
    for (const Bytes& item : items) {
        bytes.insert(bytes.end(), item.begin(), item.end());
    }
    return bytes;
}

// A full layer item showing port `port` of the demo's input card.
Bytes layerOn(uint8_t port, uint32_t width)
{
    Bytes item(132, 0);
    put(item, 44, kCardSlot, 2);
    item[46] = kCardType;
    item[49] = port;
    put(item, 80, width, 4);
    put(item, 84, width / 2, 4);
    return item;
}

// The ids of the answers a batch holds, in order.
std::vector<unsigned> answerIds(const Bytes& batch)
{
    std::vector<unsigned> ids;
    for (std::size_t at = 0; at + 8 <= batch.size();) {
        const auto length = le(batch, at + 6, 2);
        if (le(batch, at, 4) != 0xABABABAB || length < 8) {
            break;
        }
        ids.push_back(le(batch, at + 4, 2));
        at += length;
    }
    return ids;
}

// Waits (bounded) until the chassis got `wanted` (frames without link header) after the
// `from`-th frame.
bool chassisGets(CChassisSimulator& sim, std::size_t from, const std::function<bool(const Bytes&)>& wanted)
{
    for (int i = 0; i < 100; ++i) {
        const auto frames = framesBesidesBoardInfo(sim, from);
        if (std::any_of(frames.begin(), frames.end(), wanted)) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(LayerCommandsE2E, LayersChangedByTheHostReachTheChassisAndTheHostsAndAreSaved)
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    HostConnection host(port);
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01)) << service.output();

    // Screen 0 (its answer and its whole push are passed over).
    Bytes create(32, 0);
    put(create, 6, 6000, 2);
    put(create, 8, 1920, 4);
    put(create, 12, 1080, 4);
    ASSERT_TRUE(host.send(hostFrame(0x100c, 0x08, 0x0301, create, kAnswerWanted)));
    ASSERT_EQ(host.receive(36).size(), 36u) << service.output();
    ASSERT_TRUE(batchWith(subscriber, 0x004A).has_value()) << service.output();

    // Two layers on the demo's input card: both pushed, the layers sent inside their bracket.
    std::size_t before = sim.peer().frames().size();
    ASSERT_TRUE(host.send(layerCommand(0x01, 0x0302, list(132, {layerOn(0, 1234), layerOn(1, 800)}))));
    auto batch = batchWith(subscriber, 0x0036);
    ASSERT_TRUE(batch.has_value()) << service.output();
    EXPECT_EQ(answerIds(*batch), (std::vector<unsigned>{0x0033, 0x0036}));
    Bytes layers = pushframes::answerIn(*batch, 0x0036);
    ASSERT_EQ(layers.size(), 32u + 2 * 132) << service.output();
    EXPECT_EQ(le(layers, 20, 4), 2u);
    EXPECT_EQ(le(layers, 32 + 4, 4), 0u);
    EXPECT_EQ(le(layers, 32 + 132 + 4, 4), 1u);
    EXPECT_EQ(le(layers, 32 + 44, 2), kCardSlot);
    EXPECT_EQ(le(layers, 32 + 80, 4), 1234u);
    EXPECT_EQ(layers[32 + 132 + 49], 1);
    const auto batchStart = noScreenBatch(0x48), batchEnd = noScreenBatch(0x49);
    EXPECT_TRUE(chassisGets(sim, before, [&](const Bytes& f) { return f == batchStart; }));
    EXPECT_TRUE(chassisGets(sim, before, [&](const Bytes& f) { return f == batchEnd; }));
    EXPECT_TRUE(filetext::fileHolds(std::filesystem::path(service.rootPath(kGroups)) / "og0" / "oglayer.json",
                                    "\"width\":1234"));

    // The second layer moves to port 2 of the card: the card gets its picture settings.
    before = sim.peer().frames().size();
    Bytes switchPort(8, 0);
    put(switchPort, 1, 1, 4);
    put(switchPort, 5, kCardSlot, 2);
    switchPort[7] = 2;
    ASSERT_TRUE(host.send(layerCommand(0x31, 0x0303, switchPort)));
    batch = batchWith(subscriber, 0x0036);
    ASSERT_TRUE(batch.has_value()) << service.output();
    EXPECT_EQ(answerIds(*batch), (std::vector<unsigned>{0x0036}));
    layers = pushframes::answerIn(*batch, 0x0036);
    ASSERT_EQ(layers.size(), 32u + 2 * 132) << service.output();
    EXPECT_EQ(layers[32 + 132 + 49], 2);
    EXPECT_TRUE(chassisGets(sim, before, [](const Bytes& f) {
        return f.size() > 16 && le(f, 1, 2) == kCardSlot && f[6] == kCardType;
    })) << service.output();

    // The first layer is deleted by its position, then the screen cleared.
    ASSERT_TRUE(host.send(layerCommand(0x02, 0x0304, list(4, {Bytes(4, 0)}, 1))));
    batch = batchWith(subscriber, 0x0036);
    ASSERT_TRUE(batch.has_value()) << service.output();
    layers = pushframes::answerIn(*batch, 0x0036);
    ASSERT_EQ(layers.size(), 32u + 132) << service.output();
    EXPECT_EQ(le(layers, 32 + 4, 4), 1u);
    ASSERT_TRUE(host.send(layerCommand(0x03, 0x0305, Bytes(4, 0))));
    batch = batchWith(subscriber, 0x0033);
    ASSERT_TRUE(batch.has_value()) << service.output();
    EXPECT_EQ(answerIds(*batch), (std::vector<unsigned>{0x0033}));

    // None of the layer commands answered.
    const Bytes stray = host.receive(64, 500ms);
    EXPECT_TRUE(stray.empty()) << ::testing::PrintToString(stray);
    EXPECT_EQ(service.stop(), 0);
    if (HasFailure()) {
        ADD_FAILURE() << service.output();
    }
}

}  // namespace
