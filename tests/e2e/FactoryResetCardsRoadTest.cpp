// The factory reset seen from the cards whose settings outlive the model reset: a fibre card's
// output mode, an HDBaseT input and an HDBaseT output card's work modes, the preview card's layer
// frame-rate mode and an IP card's joint configurations, each set away from its factory value by a
// host, then reset: what the hosts are pushed, the frames the cards' FPGAs get, the card files, and
// what a restart right after the reset finds.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisCards.h"
#include "support/DemoChassis.h"
#include "support/FakeGpio.h"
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
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

// The product of device id 39: its demo chassis has the preview card (slot 224) and an HDBaseT
// input card (4099); the fibre, HDBaseT output and IP cards are added in free slots.
constexpr uint16_t kFibreSlot = 4098;
constexpr uint8_t kFibreType = 0x92;
constexpr uint16_t kHdbtInSlot = 4099;
constexpr uint8_t kHdbtInType = 0x36;
constexpr uint16_t kHdbtOutSlot = 4100;
constexpr uint8_t kHdbtOutType = 0xA8;
constexpr uint16_t kIpSlot = 4105;
constexpr uint8_t kIpType = 0x24;
constexpr uint16_t kPreviewSlot = 224;
constexpr uint8_t kPreviewType = 0xC1;
constexpr uint16_t kResetSn = 0x5151;

// An IP card with one network port, at 127.0.0.2.
constexpr const char* kIpCardChips = R"([
  {"chipIdx": 0, "chipType": 1, "upgradeStatus": 5, "ipCard": {"dataLength": 528}},
  {"chipIdx": 1, "chipType": 1, "upgradeStatus": 5},
  {"chipIdx": 2, "chipType": 2, "upgradeStatus": 5},
  {"chipIdx": 3, "chipType": 2, "upgradeStatus": 5, "ipCard": {"ports": [
      {"chipPort": 0, "ip": "127.0.0.2", "mask": "255.0.0.0", "gateway": "127.0.0.1",
       "mac": "02:00:00:00:24:01"}]}}])";

uint16_t u16(const Bytes& b, std::size_t at)
{
    return uint16_t(b.at(at) | (b.at(at + 1) << 8));
}

// Answer `answerId` to a query naming the card (slot, type); empty when none comes.
Bytes cardAnswer(uint16_t port, uint16_t answerId, uint16_t slot, uint8_t type)
{
    HostConnection host(port);
    const Bytes query = cardQueryFrame(answerId, 9, slot, type);
    return pushframes::answerIn(answerOf(host, query), answerId);
}

// Byte 6 of the one 16-byte record of a 0x002d or 0x002e answer (count at 28, records from 32)
// naming (slot, type): the card's work mode.
std::optional<int> workModeIn(const Bytes& a, uint16_t slot, uint8_t type)
{
    if (a.size() < 48 || u16(a, 28) != 1 || u16(a, 32) != slot || a[34] != type) {
        return std::nullopt;
    }
    return a[38];
}

std::optional<int> workMode(uint16_t port, uint16_t answerId, uint16_t slot, uint8_t type)
{
    return workModeIn(cardAnswer(port, answerId, slot, type), slot, type);
}

// The fibre card's mode in a 0x00a5 answer: 8-byte records from 16, mode at record byte 4.
std::optional<int> fibreModeIn(const Bytes& a)
{
    for (std::size_t r = 16; r + 8 <= a.size(); r += 8) {
        if (u16(a, r) == kFibreSlot && a[r + 2] == kFibreType) {
            return a[r + 4];
        }
    }
    return std::nullopt;
}

// Header byte 15 of answer 0x009C: the preview card's global layer frame-rate mode.
std::optional<int> frameRateModeIn(const Bytes& a)
{
    return a.size() >= 32 ? std::optional<int>(a[15]) : std::nullopt;
}

// The joint configuration count of the IP card in a 0x0021 answer (record: slot, type, ..., n at 14).
std::optional<int> jointCountIn(const Bytes& a)
{
    if (a.size() < 48 || u16(a, 12) != 1 || u16(a, 32) != kIpSlot || a[34] != kIpType) {
        return std::nullopt;
    }
    return u16(a, 32 + 14);
}

// The card's parameter file under `root` (not the backup copies); empty when there is none.
std::string cardFile(const fs::path& root, uint16_t slot, uint8_t type)
{
    const std::string name = "s" + std::to_string(slot) + "b" + std::to_string(type) + "param";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && it->path().string().find("Backup") == std::string::npos) {
            return filetext::readFile(it->path());
        }
    }
    return {};
}

bool fileHolds(const fs::path& root, uint16_t slot, uint8_t type, const std::string& text)
{
    return cardFile(root, slot, type).find(text) != std::string::npos;
}

// A card list command of group 0x04 (element size 16 at 8, count 1 at 12, the card at 16-18) with
// `value` at element byte 7.
Bytes cardCommand(uint8_t sub, uint16_t slot, uint8_t type, uint8_t value, uint16_t sn)
{
    Bytes p(32, 0);
    p[8] = 16;
    p[12] = 1;
    p[16] = uint8_t(slot);
    p[17] = uint8_t(slot >> 8);
    p[18] = type;
    p[23] = value;
    return pushframes::hostFrame(0x040a, sub, sn, p);
}

// The FPGA frames the simulator received from index `from` on (link header taken off).
std::vector<Bytes> fpgaFramesFrom(CChassisSimulator& sim, std::size_t from)
{
    std::vector<Bytes> out;
    const auto frames = sim.peer().frames();
    for (std::size_t i = from; i < frames.size(); ++i) {
        const Bytes& f = frames[i].bytes;
        if (f.size() > CFpgaLinkPeer::kHeaderSize) {
            out.emplace_back(f.begin() + CFpgaLinkPeer::kHeaderSize, f.end());
        }
    }
    return out;
}

// Link-mode frames (command 0x56) as header bytes 0-13 and body bytes 0-6: start byte 1, slot,
// interval 1, board type, chip; then 0x56, body byte 1, 0, and the four mode bytes.
Bytes linkMode(uint16_t slot, uint8_t type, uint8_t chip, uint8_t body1, Bytes modes)
{
    Bytes f{1, uint8_t(slot), uint8_t(slot >> 8), 1, 0, 0, type, chip, 0, 0, 0, 0, 0, 0, 0x56, body1, 0};
    f.insert(f.end(), modes.begin(), modes.end());
    return f;
}

std::vector<Bytes> linkModesIn(const std::vector<Bytes>& frames, uint16_t slot)
{
    std::vector<Bytes> found;
    for (const Bytes& f : frames) {
        if (f.size() >= 23 && f[16] == 0x56 && u16(f, 1) == slot) {
            Bytes cut(f.begin(), f.begin() + 14);
            cut.insert(cut.end(), f.begin() + 16, f.begin() + 23);
            found.push_back(cut);
        }
    }
    return found;
}

// Payload byte 17 (the mode select) of the last preview/echo mode frame: command 0x95, kind 6 at
// payload byte 5, to slot 0x00E0, board type 0xC1, chip 0.
std::optional<int> lastModeSelect(const std::vector<Bytes>& frames)
{
    std::optional<int> select;
    for (const Bytes& f : frames) {
        if (f.size() >= 16 + 82 && u16(f, 1) == 0x00E0 && f[6] == 0xC1 && f[7] == 0 && f[16] == 0x95 &&
            f[16 + 5] == 6 && u16(f, 16 + 9) == 0x00E0) {
            select = f[16 + 17];
        }
    }
    return select;
}

// One pushed answer and the sequence number of the request it answers.
struct SPushed {
    uint16_t sn = 0;
    uint16_t id = 0;
    Bytes answer;
};

// The answers pushed from now on, each as its packet carries it (these answers fit one packet),
// until `done` holds for them or 30 s have passed.
template <typename Done>
std::vector<SPushed> pushesUntil(HostConnection& host, Done done)
{
    std::vector<SPushed> all;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done(all) && std::chrono::steady_clock::now() < until) {
        const std::optional<pushframes::Packet> p = pushframes::readPacket(host);
        if (!p) {
            break;
        }
        if (p->data.size() >= 8) {
            all.push_back({p->cmdId(), u16(p->data, 4), pushframes::answerIn(p->data, u16(p->data, 4))});
        }
    }
    return all;
}

}  // namespace

TEST(FactoryResetCardsRoad, CardModesAndIpCardsGoBackToFactoryOnTheCardsTheHostsTheFilesAndARestart)
{
    CChassis chassis = demoChassis(39);
    chassis.slots[kFibreSlot] = chassiscards::fibreCard();
    chassis.slots[kHdbtOutSlot] = chassiscards::hdbaseTOutputCard();
    chassis.slots[kIpSlot] = chassiscards::card(kIpType, kIpCardChips);
    // The demo chassis' HDMI card in slot 4097 is left out: nothing here needs it, and it can hold
    // the start-up's card step until that step gives up.
    chassis.slots.erase(4097);
    CChassisSimulator sim{chassis};
    ASSERT_TRUE(sim.valid());
    FakeGpio gpio({{83, 1}, {84, 1}, {85, 0}, {86, 1}});
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ScopedEnv noRealCommands("VORA_MACHINE_ACTIONS", std::nullopt);
    ServiceProcess service;
    uint16_t port = service.startUntilReady(90s);
    ASSERT_NE(port, 0) << service.output();
    const fs::path data = service.rootPath("/data");

    // Every card away from its factory setting, each confirmed before the reset.
    {
        HostConnection host(port);
        ASSERT_TRUE(waitFor([&] { return fibreModeIn(cardAnswer(port, 0x00a5, 0, 0)) == 0; }, 60s)) << service.output();
        ASSERT_TRUE(host.send(pushframes::hostFrame(
            0x0b36, 0x03, 0x0101, {uint8_t(kFibreSlot), uint8_t(kFibreSlot >> 8), kFibreType, 0, 2, 0, 0, 0})));
        ASSERT_TRUE(waitFor([&] { return workMode(port, 0x002d, kHdbtInSlot, kHdbtInType) == 0; }, 60s))
            << service.output();
        ASSERT_TRUE(host.send(cardCommand(0x02, kHdbtInSlot, kHdbtInType, 1, 0x0102)));
        ASSERT_TRUE(waitFor([&] { return workMode(port, 0x002e, kHdbtOutSlot, kHdbtOutType) == 0; }, 60s))
            << service.output();
        ASSERT_TRUE(host.send(cardCommand(0x03, kHdbtOutSlot, kHdbtOutType, 1, 0x0103)));
        Bytes rate(11, 0);
        rate[0] = uint8_t(kPreviewSlot);
        rate[2] = kPreviewType;
        rate[8] = 2;
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x0063, 0x14, 0x0104, rate)));
        ASSERT_TRUE(waitFor([&] { return jointCountIn(cardAnswer(port, 0x0021, kIpSlot, kIpType)) == 0; }, 60s))
            << service.output();
        const std::string name = "north";
        Bytes joint{uint8_t(kIpSlot), uint8_t(kIpSlot >> 8), kIpType, 0, 0, 0, 0, 0, uint8_t(name.size()), 0, 0, 0};
        joint.insert(joint.end(), name.begin(), name.end());
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x04e0, 0x06, 0x0105, joint)));
    }
    ASSERT_TRUE(waitFor([&] { return fibreModeIn(cardAnswer(port, 0x00a5, 0, 0)) == 2; })) << service.output();
    ASSERT_TRUE(waitFor([&] { return workMode(port, 0x002d, kHdbtInSlot, kHdbtInType) == 1; })) << service.output();
    ASSERT_TRUE(waitFor([&] { return workMode(port, 0x002e, kHdbtOutSlot, kHdbtOutType) == 1; })) << service.output();
    ASSERT_TRUE(waitFor([&] { return frameRateModeIn(cardAnswer(port, 0x009C, kPreviewSlot, kPreviewType)) == 2; }))
        << service.output();
    ASSERT_TRUE(waitFor([&] { return jointCountIn(cardAnswer(port, 0x0021, kIpSlot, kIpType)) == 1; }))
        << service.output();
    // The settings are in the card files too, so that the reset's own saves are what changes them.
    ASSERT_TRUE(waitFor([&] {
        return fileHolds(data, kHdbtInSlot, kHdbtInType, "\"boardWorkMode\":1") &&
               fileHolds(data, kHdbtOutSlot, kHdbtOutType, "\"HDBTOutworkmode\":1") &&
               fileHolds(data, kPreviewSlot, kPreviewType, "\"globalScreenGroupLayerFrameRate\":2") &&
               fileHolds(data, kIpSlot, kIpType, "\"north\"");
    })) << service.output();

    // The reset, keeping the network, the output EDID and the web users.
    const std::size_t before = sim.peer().frames().size();
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01));
    {
        HostConnection host(port);
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x0051, 0x00, kResetSn, {0x0D})));
    }
    // What the reset pushes for these cards, in order: the HDBaseT input card's mode, the output
    // card's mode, the preview card, the fibre modes, then the IP card's camera ids and joint
    // configurations. Pushes held back for the earlier requests come too; the reset's own carry its
    // sequence number.
    const auto step = [](const SPushed& p) -> int {
        if (p.sn != kResetSn) {
            return -1;
        }
        const Bytes& a = p.answer;
        switch (p.id) {
            case 0x002d: return workModeIn(a, kHdbtInSlot, kHdbtInType) == 0 ? 0 : -1;
            case 0x002e: return workModeIn(a, kHdbtOutSlot, kHdbtOutType) == 0 ? 1 : -1;
            case 0x009C: return frameRateModeIn(a) == 0 ? 2 : -1;
            case 0x00a5: return fibreModeIn(a) == 0 ? 3 : -1;
            // No camera is left: the id list is its 16-byte header alone.
            case 0x0086: return a.size() == 16 && u16(a, 12) == 0 ? 4 : -1;
            // The card's record, no configuration in use and none left.
            case 0x0021: return a.size() == 32 + 16 && jointCountIn(a) == 0 && u16(a, 32 + 12) == 0 ? 5 : -1;
            case 0x0029: return a.size() == 32 && u16(a, 12) == 0 ? 6 : -1;
            default: return -1;
        }
    };
    // The output card's timing in mode 0: 3840 x 2160 at 30.00 Hz, one 272-byte record. (A push
    // reads the card when it is sent, so the reset's earlier timing push of every video output card
    // may show it too.)
    const auto modeZeroTiming = [](const SPushed& p) {
        const Bytes& a = p.answer;
        return p.sn == kResetSn && p.id == 0x0096 && a.size() == 32 + 272 && u16(a, 32) == kHdbtOutSlot &&
               u16(a, 32 + 6) == 3000 && u16(a, 32 + 8) == 3840 && u16(a, 32 + 10) == 2160;
    };
    std::vector<int> order;
    bool timing = false;
    const std::vector<SPushed> pushed = pushesUntil(subscriber, [&](const std::vector<SPushed>& all) {
        order.clear();
        timing = false;
        for (const SPushed& p : all) {
            const int k = step(p);
            if (k >= 0 && std::find(order.begin(), order.end(), k) == order.end()) {
                order.push_back(k);
            }
            timing = timing || modeZeroTiming(p);
        }
        return order.size() == 7 && timing;
    });
    std::string seen;
    for (const SPushed& p : pushed) {
        if (p.sn == kResetSn) {
            seen += " " + std::to_string(p.id);
        }
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6})) << "the reset pushed (answer ids):" << seen;
    EXPECT_TRUE(timing) << "the reset pushed (answer ids):" << seen;

    // The cards' FPGAs are told: the fibre card's chip gets mode code 3 (mode 0), both chips of the
    // HDBaseT input card and the output card's chip 0 code 3 (modes 0 and 1 alike for the input
    // card); the preview card's mode frame selects frame-rate mode 0.
    EXPECT_TRUE(waitFor(
        [&] {
            const std::vector<Bytes> frames = fpgaFramesFrom(sim, before);
            const std::vector<Bytes> fibreModes = linkModesIn(frames, kFibreSlot);
            const std::vector<Bytes> inModes = linkModesIn(frames, kHdbtInSlot);
            const std::vector<Bytes> outModes = linkModesIn(frames, kHdbtOutSlot);
            return !fibreModes.empty() && fibreModes.back() == linkMode(kFibreSlot, kFibreType, 0, 0, {3, 3, 3, 3}) &&
                   std::count(inModes.begin(), inModes.end(), linkMode(kHdbtInSlot, kHdbtInType, 0, 1, {3, 3, 3, 3})) >=
                       1 &&
                   std::count(inModes.begin(), inModes.end(), linkMode(kHdbtInSlot, kHdbtInType, 1, 1, {3, 3, 3, 3})) >=
                       1 &&
                   !outModes.empty() && outModes.back() == linkMode(kHdbtOutSlot, kHdbtOutType, 0, 0, {3, 3, 3, 3}) &&
                   lastModeSelect(frames) == 0;
        },
        10s))
        << service.output();

    // The card files hold the factory settings.
    EXPECT_TRUE(waitFor([&] {
        return fileHolds(data, kHdbtInSlot, kHdbtInType, "\"boardWorkMode\":0") &&
               fileHolds(data, kHdbtOutSlot, kHdbtOutType, "\"HDBTOutworkmode\":0") &&
               fileHolds(data, kPreviewSlot, kPreviewType, "\"globalScreenGroupLayerFrameRate\":0") &&
               fileHolds(data, kFibreSlot, kFibreType, "\"fibermode\":0") &&
               !fileHolds(data, kIpSlot, kIpType, "\"north\"");
    })) << service.output();

    // A restart right after the reset starts from them.
    ASSERT_EQ(service.stop(), 0) << service.output();
    port = service.startUntilReady(90s);
    ASSERT_NE(port, 0) << service.output();
    EXPECT_TRUE(waitFor([&] { return workMode(port, 0x002d, kHdbtInSlot, kHdbtInType) == 0; }, 60s))
        << service.output();
    EXPECT_EQ(workMode(port, 0x002e, kHdbtOutSlot, kHdbtOutType), 0);
    EXPECT_EQ(frameRateModeIn(cardAnswer(port, 0x009C, kPreviewSlot, kPreviewType)), 0);
    EXPECT_EQ(fibreModeIn(cardAnswer(port, 0x00a5, 0, 0)), 0);
    EXPECT_EQ(jointCountIn(cardAnswer(port, 0x0021, kIpSlot, kIpType)), 0);
    EXPECT_EQ(service.stop(), 0);
}
