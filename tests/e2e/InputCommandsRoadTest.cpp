// The demo chassis' HDMI x4 input card through the whole program: its answers to a host's queries,
// a brightness a host sets (pushed, sent to the card, saved after a quiet second, kept through a
// restart) and an EDID a host sets (sent to the card, saved at once, answered).
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using pushframes::u16;

namespace {

constexpr uint16_t kInputSlot = 4096;
constexpr uint8_t kHdmi = 0x11;
constexpr std::size_t kPorts = 4;  // the demo card's chip lists four ports: two with a signal, two without

// The answer block of query `answerId` naming the HDMI card; empty when none comes.
Bytes cardAnswer(uint16_t port, uint16_t answerId)
{
    HostConnection host(port);
    const Bytes query = cardQueryFrame(answerId, 21, kInputSlot, kHdmi);
    Bytes data = answerOf(host, query);
    if (data.size() < 32 || u16(data, 4) != answerId || u16(data, 6) != data.size()) {
        return {};
    }
    return data;
}

using filetext::readFile;

// Whether the HDMI card's file somewhere under `root` holds `text`.
bool cardFileHolds(const fs::path& root, const std::string& text)
{
    const std::string name = "s" + std::to_string(kInputSlot) + "b" + std::to_string(kHdmi) + "param";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && readFile(it->path()).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// FPGA frames to the card with command byte `command`.
std::size_t framesTo(CChassisSimulator& sim, uint8_t command)
{
    const auto frames = sim.peer().frames();
    return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [command](const auto& f) {
        const std::size_t at = CFpgaLinkPeer::kHeaderSize;
        return f.bytes.size() > CChassisSimulator::kCommandOffset &&
               f.bytes[CChassisSimulator::kCommandOffset] == command &&
               (f.bytes[at + 1] | (f.bytes[at + 2] << 8)) == kInputSlot;
    }));
}

// An EDID frame to the card whose first timing is 1280 x 720: no port has that size at start.
bool isEdidOf1280x720(const CFpgaLinkPeer::Frame& f)
{
    constexpr std::size_t kEdidAt = CFpgaLinkPeer::kHeaderSize + 24;
    if (f.bytes.size() < kEdidAt + 62 || f.bytes[CChassisSimulator::kCommandOffset] != 0x69) {
        return false;
    }
    const std::size_t slot = f.bytes[CFpgaLinkPeer::kHeaderSize + 1] | (f.bytes[CFpgaLinkPeer::kHeaderSize + 2] << 8);
    const auto* edid = &f.bytes[kEdidAt];
    return slot == kInputSlot && (edid[56] | ((edid[58] & 0xF0) << 4)) == 1280 &&
           (edid[59] | ((edid[61] & 0xF0) << 4)) == 720;
}

uint16_t brightOfPort0(const Bytes& answer0007)
{
    return answer0007.size() >= 32 + 32 ? u16(answer0007, 32 + 6) : 0;
}

class InputCommandsRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.valid());
        m_port = m_service.startUntilReady(60s);
        ASSERT_NE(m_port, 0) << m_service.output();
        ASSERT_TRUE(waitFor([&] { return cardAnswer(m_port, 0x0001).size() == 32 + kPorts * 72; }))
            << m_service.output();
    }

    CChassisSimulator m_sim{demoChassis()};
    ScopedEnv m_link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())};
    ServiceProcess m_service;
    uint16_t m_port = 0;
};

}  // namespace

TEST_F(InputCommandsRoad, TheCardIsAnsweredAndABrightnessIsPushedSentSavedAndKeptThroughARestart)
{
    const Bytes names = cardAnswer(m_port, 0x0001);
    ASSERT_EQ(u16(names, 12), kPorts);
    EXPECT_EQ(Bytes(names.begin() + 32, names.begin() + 38), (Bytes{0x00, 0x10, kHdmi, 0, 17, 0}));

    const Bytes signal = cardAnswer(m_port, 0x0002);
    ASSERT_EQ(signal.size(), 32u + kPorts * 28);
    // Port 0 at 1920 x 1080, 60 Hz; ports 2 and 3 without signal.
    EXPECT_EQ(signal[32 + 6] & 0x01, 1);
    EXPECT_EQ(std::vector<int>({u16(signal, 32 + 13), u16(signal, 32 + 15), u16(signal, 32 + 21)}),
              std::vector<int>({1920, 1080, 6000}));
    EXPECT_EQ(signal[32 + 56 + 6], 0);
    EXPECT_EQ(signal[32 + 84 + 6], 0);

    const Bytes edid = cardAnswer(m_port, 0x0004);
    ASSERT_EQ(edid.size(), 32u + kPorts * 272);
    EXPECT_EQ(std::vector<int>({u16(edid, 32 + 6), u16(edid, 32 + 8), u16(edid, 32 + 10)}),
              std::vector<int>({6000, 1920, 1080}));

    const Bytes colour = cardAnswer(m_port, 0x0007);
    ASSERT_EQ(colour.size(), 32u + kPorts * 32);
    EXPECT_EQ(brightOfPort0(colour), 10000);

    const std::size_t brightFramesBefore = framesTo(m_sim, 0x80);
    {
        HostConnection host(m_port);
        ASSERT_TRUE(pushframes::subscribe(host, 5, 0x03));
        Bytes payload{uint8_t(kInputSlot), uint8_t(kInputSlot >> 8), kHdmi, 0, 17, 0, 0x88, 0x13};  // 5000
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x0440, 0x00, 0x0440, payload, 0x04)));
        // Pushed for that card, and no standard answer: every packet is an upload packet. Cards
        // that finish their start late are pushed whole (their 0x0007 among the rest, this card's
        // too, with the brightness it started with): the push looked for is this card's with the
        // new brightness.
        Bytes answer;
        for (int batch = 0; batch < 16 && answer.empty(); ++batch) {
            const auto pushed = pushframes::batchWith(host, 0x0007);
            ASSERT_TRUE(pushed.has_value()) << m_service.output();
            const Bytes marker = pushframes::answerMarker(0x0007);
            for (auto at = std::search(pushed->begin(), pushed->end(), marker.begin(), marker.end());
                 at != pushed->end(); at = std::search(at + 1, pushed->end(), marker.begin(), marker.end())) {
                const Bytes found = pushframes::answerIn(Bytes(at, pushed->end()), 0x0007);
                if (found.size() >= 34 && u16(found, 32) == kInputSlot && brightOfPort0(found) == 5000) {
                    answer = found;
                    break;
                }
            }
        }
        ASSERT_EQ(answer.size(), 32u + kPorts * 32);
        EXPECT_EQ(u16(answer, 32), kInputSlot);
        EXPECT_EQ(brightOfPort0(answer), 5000);
    }
    EXPECT_TRUE(waitFor([&] { return framesTo(m_sim, 0x80) > brightFramesBefore; })) << m_service.output();
    EXPECT_TRUE(waitFor([&] { return cardFileHolds(m_service.rootPath("/data"), "\"videoBC_bright\":5000"); }))
        << m_service.output();
    ASSERT_EQ(m_service.stop(), 0) << m_service.output();

    ASSERT_TRUE(m_service.start());
    m_port = m_service.waitListening();
    ASSERT_NE(m_port, 0) << m_service.output();
    EXPECT_TRUE(waitFor([&] { return brightOfPort0(cardAnswer(m_port, 0x0007)) == 5000; }, 60s)) << m_service.output();
    EXPECT_EQ(m_service.stop(), 0);
}

TEST_F(InputCommandsRoad, AnEdidIsSentToTheCardSavedAtOnceAndAnswered)
{
    {
        HostConnection host(m_port);
        Bytes payload(272, 0);
        payload[0] = uint8_t(kInputSlot);
        payload[1] = uint8_t(kInputSlot >> 8);
        payload[2] = kHdmi;
        payload[4] = 17;
        payload[5] = 2;  // the port without signal
        payload[6] = 0x70;
        payload[7] = 0x17;  // 60 Hz
        payload[8] = 0x00;
        payload[9] = 0x05;  // 1280
        payload[10] = 0xD0;
        payload[11] = 0x02;  // 720
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x0404, 0x00, 0x0404, payload, 0x04)));
        EXPECT_TRUE(pushframes::noAnswerWithin(host, 500ms));  // no standard answer
    }
    EXPECT_TRUE(m_sim.peer().waitForFrame(isEdidOf1280x720, 30s).has_value()) << m_service.output();
    EXPECT_TRUE(waitFor([&] { return cardFileHolds(m_service.rootPath("/data"), "\"videoEDID_width\":1280"); }, 5s))
        << m_service.output();
    const Bytes edid = cardAnswer(m_port, 0x0004);
    ASSERT_EQ(edid.size(), 32u + kPorts * 272);
    EXPECT_EQ(std::vector<int>({u16(edid, 32 + 2 * 272 + 8), u16(edid, 32 + 2 * 272 + 10)}),
              std::vector<int>({1280, 720}));
    EXPECT_EQ(m_service.stop(), 0);
}
