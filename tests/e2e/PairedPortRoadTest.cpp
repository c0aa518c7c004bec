// A host chooses the DisplayPort of the first pair of the demo chassis' HDMI 2.0 / DP 1.2 card:
// a subscribed host is pushed the card's answer 0x002c, the card file is written at once and the
// choice is there again after a restart. A card plugged into the running chassis reaches a
// subscribed host as its whole state, answer after answer, in order.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kPairedSlot = 4101;
constexpr uint8_t kPairedType = 0x32;
constexpr uint16_t kSequence = 0x0A01;

// Port index -> select flag, from the entries of a 0x002c answer for the paired card.
using Choice = std::map<int, bool>;

Choice choiceIn(const Bytes& answer)
{
    Choice choice;
    if (answer.size() < 32) {
        return choice;
    }
    const std::size_t count = answer[28] | (answer[29] << 8);
    for (std::size_t i = 0; i < count && 32 + 32 * (i + 1) <= answer.size(); ++i) {
        const std::size_t at = 32 + 32 * i;
        if ((answer[at] | (answer[at + 1] << 8)) == kPairedSlot && answer[at + 2] == kPairedType) {
            choice[answer[at + 5]] = answer[at + 6] == 1;
        }
    }
    return choice;
}

// The card's choice as answer 0x002c gives it to a query.
Choice queriedChoice(uint16_t port)
{
    HostConnection host(port);
    const Bytes query = cardQueryFrame(0x002C, 11, kPairedSlot, kPairedType);
    return choiceIn(answerOf(host, query));
}

using filetext::readFile;

void collectPorts(const nlohmann::json& j, Choice& out)
{
    if (j.is_object()) {
        const auto idx = j.find("videoIdx");
        const auto active = j.find("video_select_active");
        if (idx != j.end() && active != j.end() && idx->is_number() && active->is_boolean()) {
            out[idx->get<int>()] = active->get<bool>();
        }
    }
    if (j.is_structured()) {
        for (const auto& item : j) {
            collectPorts(item, out);
        }
    }
}

// The select flags the paired card's file holds.
Choice savedChoice(const fs::path& root)
{
    const std::string name = "s" + std::to_string(kPairedSlot) + "b" + std::to_string(kPairedType) + "param";
    Choice choice;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name) {
            const nlohmann::json j = nlohmann::json::parse(readFile(it->path()), nullptr, false);
            collectPorts(j, choice);
        }
    }
    return choice;
}

// The choice of the next pushed 0x002c that names the paired card (other pushes passed over).
Choice pushedChoice(HostConnection& host)
{
    const Bytes marker = pushframes::answerMarker(0x002c);
    for (int batch = 0; batch < 16; ++batch) {
        const auto packets = pushframes::readBatch(host);
        if (packets.empty()) {
            return {};
        }
        Bytes data;
        for (const auto& packet : packets) {
            data.insert(data.end(), packet.data.begin(), packet.data.end());
        }
        for (auto at = std::search(data.begin(), data.end(), marker.begin(), marker.end()); at != data.end();
             at = std::search(at + 1, data.end(), marker.begin(), marker.end())) {
            const Choice choice = choiceIn(pushframes::answerIn(Bytes(at, data.end()), 0x002c));
            if (!choice.empty()) {
                return choice;
            }
        }
    }
    return {};
}

Bytes activeVideoCommand(uint8_t videoIdx)
{
    hostframe_test::SHostFrame command;
    command.cmd = 0x040a;
    command.sub = 0x01;
    command.sn = kSequence;
    command.payload.assign(32, 0);
    command.payload[8] = 16;  // entry size
    command.payload[12] = 1;  // one entry
    command.payload[16] = uint8_t(kPairedSlot);
    command.payload[17] = uint8_t(kPairedSlot >> 8);
    command.payload[18] = kPairedType;
    command.payload[21] = videoIdx;
    command.payload[22] = 1;  // active
    return command.bytes();
}

}  // namespace

TEST(PairedPortRoad, AChoiceIsPushedSavedAtOnceAndKeptThroughARestart)
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    uint16_t port = service.startUntilReady(60s);
    ASSERT_NE(port, 0) << service.output();
    const Choice atStart{{0, true}, {1, false}, {2, true}, {3, false}};
    ASSERT_TRUE(waitFor([&] { return queriedChoice(port) == atStart; })) << service.output();

    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01));
    HostConnection host(port);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.send(activeVideoCommand(1)));

    const Choice chosen{{0, false}, {1, true}, {2, true}, {3, false}};
    EXPECT_EQ(pushedChoice(subscriber), chosen) << service.output();
    // Saved at once, not after the quiet time of deferred saves.
    EXPECT_TRUE(waitFor([&] { return savedChoice(service.rootPath("/data")) == chosen; }, 5s)) << service.output();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
    // No standard answer: the host learns the result from the push alone.
    EXPECT_TRUE(host.receive(8, 500ms).empty());
    ASSERT_EQ(service.stop(), 0) << service.output();

    ASSERT_TRUE(service.start());
    port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    EXPECT_TRUE(waitFor([&] { return queriedChoice(port) == chosen; }, 60s)) << service.output();
    EXPECT_EQ(service.stop(), 0);
}

TEST(PairedPortRoad, APluggedCardReachesASubscribedHostAsItsBundleInOrder)
{
    constexpr uint16_t kSlot = 4096;
    CChassis chassis = demoChassis();
    ASSERT_TRUE(chassis.slots.count(kSlot));
    const CChassis::SCard card = chassis.slots.at(kSlot);
    chassis.slots.erase(kSlot);
    CChassisSimulator sim{chassis};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    UdpTestPeer probe;
    ServiceProcess::Options options;
    options.args = {std::to_string(probe.port())};
    ServiceProcess service(options);
    const uint16_t port = service.startUntilReady(90s);
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(pushframes::subscribe(host, 2, 0x01));

    sim.plugCard(kSlot, card);
    // The answers of the card push in the order they come: the sub-board list and temperatures,
    // then the card's 17 answers, then the station-logo state.
    const std::vector<uint16_t> bundle{0x0062, 0x00f1, 0x0063, 0x0001, 0x0026, 0x0002, 0x0003, 0x0004,
                                       0x0007, 0x0008, 0x000c, 0x0027, 0x000d, 0x0020, 0x0021, 0x0029,
                                       0x0023, 0x0024, 0x002c, 0x0005, 0x0006, 0x002a};
    const Bytes heartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
    std::vector<uint16_t> ids;
    std::vector<Bytes> answers;
    bool found = false;
    std::size_t at = 0;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    auto lastBeat = std::chrono::steady_clock::time_point{};
    while (!found && std::chrono::steady_clock::now() < deadline) {
        if (std::chrono::steady_clock::now() - lastBeat > 3s) {
            ASSERT_TRUE(host.send(heartbeat));
            lastBeat = std::chrono::steady_clock::now();
        }
        Bytes head = host.receive(8, 1s);
        if (head.size() != 8) {
            continue;
        }
        if (head[0] == 0x99 && head[1] == 0x99) {
            continue;
        }
        ASSERT_EQ(pushframes::u16(head, 0), 0x00F8);
        const Bytes rest = host.receive(pushframes::u16(head, 3) - 8);
        ASSERT_EQ(rest.size(), pushframes::u16(head, 3) - 8u);
        const Bytes data(rest.begin() + 24, rest.end());
        // The first packet of an answer begins with its marker and id.
        if (pushframes::u16(rest, 22 - 8) == 0 && data.size() >= 8 && data[0] == 0xAB) {
            ids.push_back(pushframes::u16(data, 4));
            answers.push_back(data);
            // Cards that finish their start late are pushed the same way: the run must be the
            // plugged card's.
            const auto run =
                std::search(ids.begin() + static_cast<std::ptrdiff_t>(at), ids.end(), bundle.begin(), bundle.end());
            if (run != ids.end()) {
                at = static_cast<std::size_t>(run - ids.begin());
                found = answers[at + 3].size() >= 34 && pushframes::u16(answers[at + 3], 32) == kSlot;
                at += bundle.size();
            }
        }
    }
    ASSERT_TRUE(found) << service.output();
    at -= bundle.size();
    // The card's names and signal answers in the run name the plugged card.
    const Bytes& names = answers[at + 3];
    ASSERT_GE(names.size(), 32u + 72);
    EXPECT_EQ(pushframes::u16(names, 32), kSlot);
    const Bytes& signal = answers[at + 5];
    ASSERT_GE(signal.size(), 32u + 28);
    EXPECT_EQ(pushframes::u16(signal, 32), kSlot);
    EXPECT_EQ(service.stop(60s), 0) << service.output();
}
