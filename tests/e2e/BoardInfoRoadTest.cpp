// The service against the chassis simulator on the loopback FPGA link: a
// board-information request reaches the simulator, and the simulator's answer
// comes back whole to the service, which joins its packets and hands them to
// the device hub.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Each wait below ends at its event (a line, an answer, a request); this bound is reached only
// when something failed, however loaded the machine.
constexpr auto kBound = sanitizer::stretched(std::chrono::milliseconds(300'000));
// The hub's line once the cards have started and their parameters were sent.
const std::string kCardsStarted = "SetDeviceParamReady, bReady=1";

// The service's board-information requests (command 0x09) the simulator got.
std::vector<Bytes> requestsSeen(CChassisSimulator& sim)
{
    std::vector<Bytes> requests;
    for (const auto& frame : sim.peer().frames()) {
        if (CChassisSimulator::isBoardInfoRequest(frame.bytes)) {
            requests.push_back(frame.bytes);
        }
    }
    return requests;
}

// Answer 0x0062 of the service: the slot records (12 bytes each, after the
// 32-byte answer header), read past the 8-byte 0x00F1 frame header.
struct SSlotRecord {
    uint8_t flags = 0;
    uint8_t boardType = 0;
};
std::map<uint16_t, SSlotRecord> subBoardList(HostConnection& host)
{
    std::map<uint16_t, SSlotRecord> slots;
    EXPECT_TRUE(host.send(queryFrame(0x0062, 0x00, 7)));
    const Bytes head = host.receive(8, kBound);
    if (head.size() != 8) {
        ADD_FAILURE() << "no answer to 0x0062";
        return slots;
    }
    const std::size_t total = std::size_t(head[3] | (head[4] << 8));
    const Bytes data = host.receive(total - 8, kBound);
    EXPECT_EQ(data.size(), total - 8);
    if (data.size() < 32 || data[4] != 0x62 || data[5] != 0x00) {
        ADD_FAILURE() << "not a 0x0062 answer";
        return slots;
    }
    for (std::size_t at = 32; at + 12 <= data.size() && at < 32 + 12 * std::size_t(data[12]); at += 12) {
        slots[uint16_t(data[at + 2] | (data[at + 3] << 8))] = SSlotRecord{data[at + 1], data[at + 4]};
    }
    return slots;
}

// Answer `answerId` (0x00F0 or 0x00F1) for one card: its 32-byte card block
// and the records that follow, past the frame and answer headers.
Bytes cardAnswer(HostConnection& host, uint16_t answerId, uint16_t slot, uint8_t boardType)
{
    const Bytes query = cardQueryFrame(answerId, 9, slot, boardType);
    EXPECT_TRUE(host.send(query));
    const Bytes head = host.receive(8, kBound);
    if (head.size() != 8) {
        ADD_FAILURE() << "no answer to " << answerId;
        return {};
    }
    const std::size_t total = std::size_t(head[3] | (head[4] << 8));
    const Bytes data = host.receive(total - 8, kBound);
    if (data.size() < 64 || data[4] != uint8_t(answerId) || data[12] != 1) {
        ADD_FAILURE() << "not a one-card answer " << answerId;
        return {};
    }
    return Bytes(data.begin() + 32, data.end());
}

uint16_t counterOf(const Bytes& request)
{
    return uint16_t(request.at(32 + 22) | (request.at(32 + 23) << 8));
}
}  // namespace

class BoardInfoRoad : public ::testing::Test {
protected:
    void startService(const char* logLevel)
    {
        ASSERT_TRUE(m_sim.valid());
        UdpTestPeer probe;
        ServiceProcess::Options options;
        options.args = {std::to_string(probe.port())};
        m_service = std::make_unique<ServiceProcess>(options);
        const std::filesystem::path settings = m_service->rootPath("/data/local/videoProcessor/paramConfig.json");
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings) << R"({"spdlog_level":")" << logLevel << R"("})";
        ASSERT_TRUE(m_service->start());
        ASSERT_NE(m_service->waitListening(kBound), 0) << m_service->output();
        ASSERT_TRUE(m_service->waitForOutput("createUdpSocket with port: ", kBound)) << m_service->output();
        std::smatch match;
        const std::string text = m_service->output();
        ASSERT_TRUE(std::regex_search(text, match, std::regex("createUdpSocket with port: ([0-9]+)")));
        m_udpPort = uint16_t(std::stoi(match[1].str()));
    }
    void TearDown() override
    {
        if (m_service) {
            EXPECT_EQ(m_service->stop(), 0);
        }
    }

    CChassisSimulator m_sim{demoChassis(35)};
    ScopedEnv m_link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())};
    std::unique_ptr<ServiceProcess> m_service;
    uint16_t m_udpPort = 0;
};

TEST_F(BoardInfoRoad, SimulatorsAnswerReachesTheHubWhole)
{
    startService("2");
    // A board-information request through the host's raw FPGA channel
    // (0x18, then the frame): the simulator answers whatever asks.
    Bytes datagram(1 + 25, 0);
    datagram[0] = 0x18;
    datagram[1] = 1;
    datagram[2] = 0xF1;
    datagram[7] = 0xF1;
    datagram[15] = 9;
    datagram[17] = 0x09;
    UdpTestPeer host;
    ASSERT_TRUE(host.sendTo(m_udpPort, datagram));
    ASSERT_TRUE(m_sim.waitForBoardInfoRequests(1, 10s)) << m_service->output();

    // The demo chassis of device 35 reports thirty-six chips: every packet of the
    // answer arrived and was joined into one answer for the hub.
    const std::size_t packets = CBoardInfoPacketBuilder::burst(m_sim.chassis().records()).size();
    ASSERT_EQ(packets, 36u);
    EXPECT_TRUE(m_service->waitForOutput("CFpgaToArmFrame0a first board information on channel 5: 36 packets"))
        << m_service->output();
    EXPECT_EQ(m_service->output().find("0a Frame Error"), std::string::npos);
}

// The device hub's one-second tick asks the FPGAs for their boards; every
// answer reaches the hub.
TEST_F(BoardInfoRoad, ServiceAsksEverySecondAndEveryAnswerReachesTheHub)
{
    startService("1");
    ASSERT_TRUE(m_sim.waitForBoardInfoRequests(4, 20s)) << m_service->output();
    const std::vector<Bytes> requests = requestsSeen(m_sim);
    ASSERT_GE(requests.size(), 4u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(counterOf(requests[i]), uint16_t(counterOf(requests[i - 1]) + 1));
    }
    // Answers to the first requests have been delivered by now.
    const std::string line =
        "CFpgaToArmFrame0a board information on channel 5: " + std::to_string(m_sim.chassis().records().size()) +
        " packets";
    EXPECT_TRUE(m_service->waitForOutput(line)) << m_service->output();
    const std::string text = m_service->output();
    std::size_t delivered = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++delivered;
    }
    EXPECT_GE(delivered, 2u);
}

// A host sees the simulator's cards in the sub-board list once they were
// reported four times, with their versions and temperatures; a card the simulator pulls is pushed to a subscribed
// host and is no longer valid there.
TEST_F(BoardInfoRoad, AHostSeesTheChassisCardsAndACardPulledGoes)
{
    startService("2");
    // The device model believes a card at its fourth report, and the cards start after that: the
    // host asks once they have started. (It connects afterwards: a silent host is let go after a
    // while.)
    ASSERT_TRUE(m_service->waitForOutput(kCardsStarted, kBound)) << m_service->output();
    HostConnection host(m_service->waitListening(kBound));
    auto slots = subBoardList(host);
    ASSERT_TRUE(slots.count(4096) && slots.count(4106)) << m_service->output();
    EXPECT_EQ(slots[4096].boardType, 0x11);
    EXPECT_EQ(slots[4096].flags & 0x01, 0x01);
    EXPECT_EQ(slots[4096].flags & 0x20, 0x00) << "an input card in an input slot is allowed there";
    EXPECT_EQ(slots[4106].boardType, 0x84);
    EXPECT_EQ(slots[4106].flags & 0x01, 0x01);
    // The other input cards of the demo chassis, each decoded by its own card class: a card only
    // counts as valid once its links are up and its records complete.
    for (const auto& [slot, type] : std::map<uint16_t, uint8_t>{
             {4097, 0x16}, {4098, 0x31}, {4099, 0x38}, {4100, 0x36}, {4101, 0x32}, {4102, 0x21}, {4103, 0x27}}) {
        EXPECT_EQ(slots[slot].boardType, type) << slot;
        EXPECT_EQ(slots[slot].flags & 0x01, 0x01) << slot;
        EXPECT_EQ(slots[slot].flags & 0x20, 0x00) << slot;
    }

    // The input card's first chip: its version in 0x00F0 (major at record byte 7,
    // minor at 8) and its temperature word 0xC210 (33.00 degrees) in 0x00F1.
    const Bytes versions = cardAnswer(host, 0x00F0, 4096, 0x11);
    ASSERT_GE(versions.size(), 32u + 48u);
    EXPECT_EQ(versions[2] | (versions[3] << 8), 4096);
    EXPECT_EQ(versions[6], 2);  // the card's two chips
    EXPECT_EQ(versions[32 + 7], 1);
    EXPECT_EQ(versions[32 + 8], 5);
    const Bytes temperatures = cardAnswer(host, 0x00F1, 4096, 0x11);
    ASSERT_GE(temperatures.size(), 32u + 16u);
    EXPECT_EQ(temperatures[6], 2);
    EXPECT_EQ(temperatures[32 + 2] & 0x01, 0x01);
    EXPECT_EQ(temperatures[32 + 4] | (temperatures[32 + 5] << 8), 3300);

    // A subscribed host is told: a pushed sub-board list shows the slot empty.
    HostConnection subscriber(m_service->waitListening(kBound));
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01));
    ASSERT_TRUE(m_sim.pullCard(4096));
    bool listPushed = false;
    const Bytes marker{0xAB, 0xAB, 0xAB, 0xAB, 0x62, 0x00};
    // Other pushes (the device's own each second) may come between: the list is looked for in
    // every batch until it comes.
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (!listPushed && std::chrono::steady_clock::now() < until) {
        // A batch's data is cut into packets anywhere: join it before looking.
        Bytes data;
        for (const auto& packet : pushframes::readBatch(subscriber)) {
            data.insert(data.end(), packet.data.begin(), packet.data.end());
        }
        for (auto at = std::search(data.begin(), data.end(), marker.begin(), marker.end()); at != data.end();
             at = std::search(at + 1, data.end(), marker.begin(), marker.end())) {
            const Bytes list(at, data.end());
            for (std::size_t r = 32; list.size() >= 32 && r + 12 <= list.size() && r < 32 + 12 * std::size_t(list[12]);
                 r += 12) {
                const uint16_t slot = uint16_t(list[r + 2] | (list[r + 3] << 8));
                listPushed = listPushed || (slot == 4096 && (list[r + 1] & 0x01) == 0);
            }
        }
    }
    EXPECT_TRUE(listPushed) << m_service->output();
    const std::size_t asked = requestsSeen(m_sim).size();
    ASSERT_TRUE(m_sim.waitForBoardInfoRequests(asked + 2, kBound)) << m_service->output();
    slots = subBoardList(host);
    EXPECT_EQ(slots[4096].flags & 0x01, 0x00);
    EXPECT_EQ(slots[4106].flags & 0x01, 0x01);
}
