// Station logos through the whole program against the demo chassis' HDMI input card: a text logo a
// host sets and shows reaches every chip of the card between station-logo batch frames, is
// reported by 0x0015, and is sent again after a restart and after the card is pulled
// and plugged in; a PNG imported with 0x001c/0x12 is reported by 0x0006 and 0x002a.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/HostAnswers.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using chassisframes::framesBesidesBoardInfo;
using chassisframes::noScreenBatch;
using pushframes::u16;

namespace {

constexpr uint16_t kInputSlot = 4096;
constexpr uint8_t kHdmi = 0x11;
constexpr std::size_t kPorts = 4;  // the ports the demo card's chip lists, each with a logo item

// Little-endian like put16: the low half comes first, so the bytes 04 00 00 00 give 4.
uint32_t u32(const Bytes& b, std::size_t at)
{
    return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

// Overwrites two existing bytes, low one first: 255 becomes FF 00. The buffer must already be long
// enough, since at() throws past its end; callers size it first.
void put16(Bytes& b, std::size_t at, uint16_t value)
{
    b.at(at) = static_cast<uint8_t>(value);
    b.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// Ten bytes that open both payloads built here, so their own fields start at offset 10. Slot 4096
// (0x1000) goes out as 00 10, and the port sits at byte 5.
Bytes address(uint8_t port)
{
    return {uint8_t(kInputSlot), uint8_t(kInputSlot >> 8), kHdmi, 0, 17, port, 0, 0, 0, 0};
}

// The answer block of query `answerId` naming the HDMI card; empty when none comes.
Bytes cardAnswer(uint16_t port, uint16_t answerId, uint16_t headerId)
{
    // Each call opens its own connection, so polling never depends on one that sat idle between
    // tries.
    HostConnection host(port);
    const Bytes query = cardQueryFrame(answerId, 21, kInputSlot, kHdmi);
    Bytes data = answerOf(host, query);
    // The size test comes first so that both reads stay in range. A wrong id or a total that
    // differs from the bytes received also counts as no answer, which lets waitFor simply ask
    // again.
    if (data.size() < 28 || u16(data, 4) != headerId || u16(data, 6) != data.size()) {
        return {};
    }
    return data;
}

// What the card received from `from` on, as station-logo rounds: for every batch of kind 4, the
// chips of its hidden parameter frames, of its data packets and of its shown parameter frames.
struct SLogoRound {
    std::set<int> hidden;
    std::set<int> data;
    std::set<int> shown;
};
// Walks the frames in order: a round opens at 0x48 and closes at 0x49, and matching frames outside
// a batch are ignored. A round still being received is returned too, so callers may see it half
// filled.
std::vector<SLogoRound> logoRounds(CChassisSimulator& sim, std::size_t from)
{
    std::vector<SLogoRound> rounds;
    bool open = false;
    for (const Bytes& f : framesBesidesBoardInfo(sim, from)) {
        if (f == noScreenBatch(0x48, 4)) {
            // The round is added before `open` is set; the branches below rely on rounds.back()
            // existing.
            rounds.emplace_back();
            open = true;
        } else if (f == noScreenBatch(0x49, 4)) {
            open = false;
        } else if (open && (f[1] | (f[2] << 8)) == kInputSlot && f[6] == kHdmi && f[17] == 0x04) {
            // 0x65 marks a data packet, 0x66 a parameter frame whose byte 34 tells shown from
            // hidden. Sets keep a chip once, however many packets its picture takes.
            if (f[16] == 0x65) {
                rounds.back().data.insert(f[7]);
            } else if (f[16] == 0x66) {
                (f[34] != 0 ? rounds.back().shown : rounds.back().hidden).insert(f[7]);
            }
        }
    }
    return rounds;
}

// True once one round has the same chips in all three sets. Data for {0, 1} with shown only {0} is
// not enough yet, so callers poll. The test for empty data matters because three empty sets would
// also be equal.
bool hasShownTextRound(CChassisSimulator& sim, std::size_t from)
{
    for (const SLogoRound& r : logoRounds(sim, from)) {
        if (!r.data.empty() && r.hidden == r.data && r.shown == r.data) {
            return true;
        }
    }
    return false;
}

class StationLogoRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.valid());
        start();
    }
    // Also used for the restart, so the port is stored anew. Readiness means more than listening:
    // the card must answer with all its items, 32 + 4 * 358 = 1464 bytes, before a test sends
    // anything.
    void start()
    {
        m_port = m_service.startUntilReady(60s);
        ASSERT_NE(m_port, 0) << m_service.output();
        ASSERT_TRUE(waitFor([&] { return cardAnswer(m_port, 0x0006, 6).size() == 32 + kPorts * 358; }, 60s))
            << m_service.output();
    }

    // Order matters: the link setting needs the simulator's port, and destruction in reverse ends
    // the service before the simulator it talks to.
    CChassisSimulator m_sim{demoChassis()};
    ScopedEnv m_link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())};
    ServiceProcess m_service;
    uint16_t m_port = 0;
};

}  // namespace

TEST_F(StationLogoRoad, AShownTextLogoReachesTheCardIsReportedAndComesBack)
{
    Bytes payload = address(0);
    payload.resize(354, 0);
    payload[10] = 1;  // shown
    put16(payload, 11, 100);
    put16(payload, 13, 50);
    put16(payload, 15, 160);
    put16(payload, 17, 40);
    // The text block starts at 27 and its characters at 27 + 99 = 126. The zeros from the resize
    // follow "NEWS".
    const std::size_t block = 27;
    payload[block + 2] = 100;
    payload[block + 3] = 40;
    payload[block + 4] = 0x03;
    put16(payload, block + 69, 60);
    put16(payload, block + 71 + 2, 255);
    const std::string text = "NEWS";
    std::copy(text.begin(), text.end(), payload.begin() + block + 99);

    // Counted before sending, so that only rounds caused by this command can satisfy the wait.
    const std::size_t before = m_sim.peer().frames().size();
    {
        HostConnection host(m_port);
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x0420, 0x0a, 0x0420, payload, 0x04)));
        EXPECT_TRUE(host.silentFor(300ms)) << "accepted without an answer";
    }
    ASSERT_TRUE(waitFor([&] { return hasShownTextRound(m_sim, before); }, 60s)) << m_service.output();

    // The text answer with items of their own size (the fixed one outgrows one answer packet).
    ASSERT_TRUE(waitFor([&] {
        const Bytes a = cardAnswer(m_port, 0x0015, 5);
        return a.size() > 28 + 40 && a[28 + 14] == 1;
    }));
    const Bytes variable = cardAnswer(m_port, 0x0015, 5);
    EXPECT_EQ(u16(variable, 8), kPorts);
    // The font's length is the last field of the 40-byte item head and moves what follows. With a
    // length of 8 the text starts at 28 + 40 + 8 + 162 = 238, its own length four bytes earlier.
    const std::size_t fontLength = u32(variable, 28 + 36);
    const std::size_t textAt = 28 + 40 + fontLength + 162;
    ASSERT_GE(variable.size(), textAt + 4);
    EXPECT_EQ(u32(variable, textAt - 4), 4u);
    EXPECT_EQ(std::string(variable.begin() + static_cast<std::ptrdiff_t>(textAt),
                          variable.begin() + static_cast<std::ptrdiff_t>(textAt + 4)),
              "NEWS");

    // A restart sends the logo again.
    ASSERT_EQ(m_service.stop(), 0) << m_service.output();
    // Taken while the service is stopped: the first run's rounds are excluded and nothing sent at
    // power-on is missed.
    const std::size_t beforeRestart = m_sim.peer().frames().size();
    start();
    EXPECT_TRUE(waitFor([&] { return hasShownTextRound(m_sim, beforeRestart); }, 60s)) << m_service.output();

    // So does a pulled card that is plugged in again.
    const CChassis::SCard card = demoChassis().slots.at(kInputSlot);
    ASSERT_TRUE(m_sim.pullCard(kInputSlot));
    // The service must have noticed the pull before the card returns, or the plug-in might not
    // register as a change.
    ASSERT_TRUE(m_service.waitForOutput("CSubBoardSimulator::pullOut slot4096", 60s)) << m_service.output();
    const std::size_t beforePlug = m_sim.peer().frames().size();
    m_sim.plugCard(kInputSlot, card);
    EXPECT_TRUE(waitFor([&] { return hasShownTextRound(m_sim, beforePlug); }, 90s)) << m_service.output();
    EXPECT_EQ(m_service.stop(), 0);
}

TEST_F(StationLogoRoad, AnImportedPictureIsReportedWithItsName)
{
    const std::string file = m_service.rootPath("/data/local/web/upload/mark.png");
    fs::create_directories(fs::path(file).parent_path());
    std::vector<uint8_t> raw(16 * 8 * 4, 0xFF);
    // Zeroed first because libpng expects a null opaque pointer; the zero stride in the write call
    // means tightly packed rows.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 16;
    image.height = 8;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&image, file.c_str(), 0, raw.data(), 0, nullptr), 0);

    Bytes payload = address(1);
    // Bytes 10 to 13 hold the path length, of which only the low two are filled; the path and then
    // 24 bytes of settings follow.
    payload.resize(14, 0);
    payload[10] = static_cast<uint8_t>(file.size());
    payload[11] = static_cast<uint8_t>(file.size() >> 8);
    payload.insert(payload.end(), file.begin(), file.end());
    Bytes settings(24, 0);
    put16(settings, 10, 20);
    put16(settings, 12, 30);
    put16(settings, 14, 16);
    put16(settings, 16, 8);
    settings[22] = 80;
    payload.insert(payload.end(), settings.begin(), settings.end());
    {
        HostConnection host(m_port);
        const Bytes answer = answerOf(host, pushframes::hostFrame(0x001c, 0x12, 0x001c, payload, 0x04));
        ASSERT_GE(answer.size(), 14u);
        EXPECT_EQ(u16(answer, 12), 0) << "accepted";
    }
    ASSERT_TRUE(waitFor(
        [&] {
            // Port 1 is the second item, so its name starts at 32 + 358 + 28 = 418 and takes 8
            // bytes.
            const Bytes a = cardAnswer(m_port, 0x0006, 6);
            return a.size() == 32 + kPorts * 358 &&
                   std::string(a.begin() + 32 + 358 + 28, a.begin() + 32 + 358 + 36) == "mark.png";
        },
        60s))
        << m_service.output();
    const Bytes fixed = cardAnswer(m_port, 0x0006, 6);
    // The 80 put into settings[22] comes back just before the name.
    EXPECT_EQ(fixed[32 + 358 + 27], 80);
    const Bytes variable = cardAnswer(m_port, 0x002a, 0x2a);
    ASSERT_GE(variable.size(), 32u);
    EXPECT_EQ(u16(variable, 12), kPorts);
    // Items here vary in size, each led by a length that leaves out its own four bytes: a first
    // item of 100 puts the second at 136.
    const std::size_t second = 32 + u32(variable, 32) + 4;
    EXPECT_EQ(u32(variable, second + 46), 8u);
    EXPECT_EQ(std::string(variable.begin() + static_cast<std::ptrdiff_t>(second + 50),
                          variable.begin() + static_cast<std::ptrdiff_t>(second + 58)),
              "mark.png");
    // Offset 58 holds only for an 8-character name: 50 + 8.
    const uint32_t pathLength = u32(variable, second + 58);
    const std::string webPath(variable.begin() + static_cast<std::ptrdiff_t>(second + 62),
                              variable.begin() + static_cast<std::ptrdiff_t>(second + 62 + pathLength));
    EXPECT_EQ(fs::path(webPath).extension(), ".png");
    EXPECT_TRUE(fs::is_regular_file(webPath)) << webPath;
    EXPECT_EQ(m_service.stop(), 0);
}
