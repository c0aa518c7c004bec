// Source, clip, input-group, receiving-card layout and output-EDID commands through the whole
// program: each is answered as the hosts expect, reaches the card where it has one, and is still
// there after a restart right after that command alone.
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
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
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using pushframes::hostFrame;
using pushframes::u16;

constexpr uint16_t kInputSlot = 4096;  // the demo chassis' HDMI x4 card
constexpr uint8_t kHdmi = 0x11;
constexpr std::size_t kHdmiPorts = 4;    // the ports its chip lists
constexpr uint16_t kNetportSlot = 4106;  // its RJ45 x20 card; net port 0 is the card's port 0
constexpr uint8_t kRJ45x20 = 0x84;
constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint8_t kLayoutCommand = 0x8A;

// Stores the low bytes of the value, lowest first, and grows the buffer with zeros when it is too
// short: put(p, 6, 11, 4) on six bytes appends 0B 00 00 00. The width must not exceed 4, since a
// uint32_t cannot be shifted by 32 bits or more.
void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    if (bytes.size() < at + width) {
        bytes.resize(at + width);
    }
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

Bytes utf8Frame(uint16_t cmd, uint8_t sub, uint16_t sn, const Bytes& payload)
{
    Bytes frame = hostFrame(cmd, sub, sn, payload, kAnswerWanted);
    // Byte 10 is overwritten in the finished frame. The commands here that carry a name are built
    // this way; the others use hostFrame directly.
    frame[10] = 1;
    return frame;
}

// One whole short frame, header included; empty on time-out.
Bytes receiveFrame(HostConnection& host)
{
    Bytes frame = host.receive(8);
    if (frame.size() != 8) {
        return {};
    }
    // The length counts the whole frame, low byte first, including the eight bytes already read:
    // 24 leaves 16 to receive.
    const std::size_t length = frame[3] | (frame[4] << 8);
    const Bytes rest = length > 8 ? host.receive(length - 8) : Bytes{};
    frame.insert(frame.end(), rest.begin(), rest.end());
    return frame;
}

// (status, value) of the standard answer to `request`; (-1, -1) when none comes.
std::pair<int, int> answered(HostConnection& host, const Bytes& request)
{
    if (!host.send(request)) {
        return {-1, -1};
    }
    const Bytes a = receiveFrame(host);
    // 24 bytes cover both fields read below, at 16 and 20. A 16-bit field can never yield -1, so a
    // failure is not mistaken for an answer.
    if (a.size() < 24 || u16(a, 0) != 0x00EF) {
        return {-1, -1};
    }
    return {u16(a, 20), static_cast<int>(u16(a, 16))};
}

// The answer block of query `answerId`, naming the card (slot, type) when `slot` is not zero.
Bytes query(uint16_t port, uint16_t answerId, uint16_t slot = 0, uint8_t type = 0)
{
    HostConnection host(port);
    const Bytes q = slot != 0 ? cardQueryFrame(answerId, 31, slot, type) : queryFrame(answerId, 0x00, 31);
    return pushframes::answerIn(answerOf(host, q), answerId);
}

bool holds(const Bytes& data, const std::string& text)
{
    return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

// Runs the service against a simulated chassis. The member order matters: the simulator must exist
// before its port goes into the environment variable, and the service is destroyed before both of
// them. A fatal failure in SetUp keeps the test body from running.
class SourceGroupLayoutRoad : public ::testing::Test {
protected:
    void SetUp() override { startReady(); }
    void TearDown() override { EXPECT_EQ(m_service.stop(), 0) << m_service.output(); }

    void startReady()
    {
        ASSERT_TRUE(m_sim.valid());
        m_port = m_service.startUntilReady(90s);
        ASSERT_NE(m_port, 0) << m_service.output();
        // Being ready is not enough for the tests. The query is repeated until the input card's
        // answer has its full size, 32 + 4 * 72 = 320 bytes, so the commands find all four ports
        // listed.
        ASSERT_TRUE(
            waitFor([&] { return query(m_port, 0x0001, kInputSlot, kHdmi).size() == 32 + kHdmiPorts * 72; }, 60s))
            << m_service.output();
    }
    void restart()
    {
        // The same service object is started again while the simulator keeps running. startReady
        // stores the port anew, so connections opened before this call are of no use afterwards
        // and queries must read m_port again.
        ASSERT_EQ(m_service.stop(), 0) << m_service.output();
        startReady();
    }

    CChassisSimulator m_sim{demoChassis()};
    ScopedEnv m_link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())};
    ServiceProcess m_service;
    uint16_t m_port = 0;
};

}  // namespace

TEST_F(SourceGroupLayoutRoad, ASourceRenamedByLengthKeepsItsNameThroughARestart)
{
    const std::string name = "Camera Left";
    Bytes p = {static_cast<uint8_t>(kInputSlot), static_cast<uint8_t>(kInputSlot >> 8), kHdmi, 0, 17, 1};
    // The name's length follows the six address bytes and the text follows the length: 11 at
    // offset 6, "Camera Left" from offset 10, 21 bytes in all.
    put(p, 6, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    {
        HostConnection host(m_port);
        ASSERT_TRUE(host.send(utf8Frame(0x0409, 0x00, 41, p)));
        EXPECT_TRUE(host.silentFor(300ms)) << "a rename is not answered";
    }
    // With no answer to wait for, seeing the new name in a query is the sign that the command took
    // effect, so the restart cannot overtake it.
    ASSERT_TRUE(waitFor([&] { return holds(query(m_port, 0x0001, kInputSlot, kHdmi), name); }));
    restart();
    EXPECT_TRUE(holds(query(m_port, 0x0001, kInputSlot, kHdmi), name)) << m_service.output();
}

TEST_F(SourceGroupLayoutRoad, AnAddedClipIsAnsweredWithItsIdAndKeptThroughARestart)
{
    const std::string name = "Zoom";
    Bytes p = {static_cast<uint8_t>(kInputSlot), static_cast<uint8_t>(kInputSlot >> 8), kHdmi, 0, 17, 0};
    // The fixed part is 36 bytes, zero where nothing is set. Its last field, at 32, is the name's
    // length, so the text has to be appended after the resize and starts at offset 36.
    p.resize(36, 0);
    p[6] = 1;
    put(p, 8, 100, 4);
    put(p, 12, 50, 4);
    put(p, 16, 640, 4);
    put(p, 20, 360, 4);
    put(p, 32, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    {
        HostConnection host(m_port);
        EXPECT_EQ(answered(host, utf8Frame(0x0407, 0x07, 42, p)), std::make_pair(0, 1)) << m_service.output();
    }
    restart();
    const Bytes clips = query(m_port, 0x0027, kInputSlot, kHdmi);
    EXPECT_TRUE(holds(clips, name)) << m_service.output();
}

TEST_F(SourceGroupLayoutRoad, ANewInputGroupIsAnsweredWithItsIdAndKeptThroughARestart)
{
    const std::string name = "Stage inputs";
    Bytes p;
    put(p, 0, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    // This block comes after a name of variable length, so it is built on its own instead of with
    // fixed payload offsets. Here the name takes 12 bytes after its 4-byte length, which puts
    // block[4] at payload offset 20.
    Bytes block(12, 0);
    block[4] = 1;
    p.insert(p.end(), block.begin(), block.end());
    const Bytes member = {static_cast<uint8_t>(kInputSlot), static_cast<uint8_t>(kInputSlot >> 8), kHdmi, 0, 17, 2};
    p.insert(p.end(), member.begin(), member.end());
    {
        HostConnection host(m_port);
        EXPECT_EQ(answered(host, utf8Frame(0x005f, 0x05, 43, p)), std::make_pair(0, 1)) << m_service.output();
    }
    restart();
    const Bytes ids = query(m_port, 0x0083);
    ASSERT_GE(ids.size(), 17u) << m_service.output();
    EXPECT_EQ(ids[12], 1);
    EXPECT_EQ(ids[16], 1);
}

TEST_F(SourceGroupLayoutRoad, ALayoutReachesTheNetportCardAndIsKeptThroughARestart)
{
    HostConnection host(m_port);
    // A net-port screen whose area lies on net port 0, so that the card takes layouts.
    Bytes screen(32, 0);
    screen[0] = 1;
    put(screen, 6, 6000, 2);
    put(screen, 8, 1920, 4);
    put(screen, 12, 540, 4);
    screen[18] = 2;
    screen[19] = 1;
    const std::string wall = "Wall";
    put(screen, 28, static_cast<uint32_t>(wall.size()), 4);
    screen.insert(screen.end(), wall.begin(), wall.end());
    const auto [status, id] = answered(host, utf8Frame(0x100c, 0x08, 44, screen));
    ASSERT_EQ(status, 0) << m_service.output();
    // A 24-byte head and one 32-byte entry; offsets written as 24 + n lie in the entry. The screen
    // id comes from the answer above, so that command must succeed first. The area is 960 wide,
    // half of the screen's 1920.
    Bytes areas(24 + 32, 0);
    areas[0] = static_cast<uint8_t>(id);
    put(areas, 8, 1, 4);
    put(areas, 12, 32, 4);
    put(areas, 24 + 4, kNetportSlot, 2);
    areas[24 + 6] = kRJ45x20;
    put(areas, 24 + 24, 960, 4);
    put(areas, 24 + 28, 540, 4);
    // No answer is asked for here. The layout below goes over the same TCP connection, so its
    // bytes arrive after these.
    ASSERT_TRUE(host.send(hostFrame(0x10a8, 0x06, 45, areas)));

    // Ten bytes of head with the card count 2 at offset 5, then five 16-bit words for each card,
    // appended because put writes at the current end: 0 to 4 for the first card, 128 to 132 for
    // the second, 30 bytes in all.
    Bytes layout(10, 0);
    layout[4] = 1;
    put(layout, 5, 2, 2);
    for (uint16_t card = 0; card < 2; ++card) {
        for (uint16_t word = 0; word < 5; ++word) {
            put(layout, layout.size(), static_cast<uint16_t>(128 * card + word), 2);
        }
    }
    // Taken before the layout is sent, so frames from start-up and from the screen commands are
    // not counted as its effect.
    const std::size_t before = m_sim.peer().frames().size();
    EXPECT_EQ(answered(host, hostFrame(0x0b33, 0x00, 46, layout, kAnswerWanted)), std::make_pair(0, 0))
        << m_service.output();
    EXPECT_TRUE(waitFor([&] {
        std::size_t layouts = 0;
        for (const Bytes& f : chassisframes::framesBesidesBoardInfo(m_sim, before)) {
            layouts += f.size() > 16 && u16(f, 1) == kNetportSlot && f[16] == kLayoutCommand ? 1 : 0;
        }
        return layouts >= 3;  // off, the port's layout, on
    })) << m_service.output();
    restart();
    EXPECT_TRUE(waitFor([&] {
        // The file is looked up by name wherever it lies under the data folder. The name holds the
        // card's slot, 4106, and its type, 132 (0x84); the expected count 2 is the one sent in the
        // layout.
        for (const auto& entry : fs::recursive_directory_iterator(m_service.rootPath("/data"))) {
            if (entry.path().filename() == "s4106b132param" &&
                filetext::fileHolds(entry.path(), R"("netportComplexLayout_rcvCardCnt":2)")) {
                return true;
            }
        }
        return false;
    })) << m_service.output();
}

TEST_F(SourceGroupLayoutRoad, TheDeviceOutputEdidIsPushedAndKeptThroughARestart)
{
    Bytes p(269, 0);
    put(p, 3, 5000, 2);
    put(p, 5, 2560, 2);
    put(p, 7, 1440, 2);
    {
        HostConnection subscriber(m_port);
        // Subscribing comes first so that the push cannot be missed, and on a second connection so
        // that the push does not break the silence checked on the sender's.
        ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01));
        HostConnection host(m_port);
        ASSERT_TRUE(host.send(hostFrame(0x0065, 0x00, 47, p, kAnswerWanted)));
        EXPECT_TRUE(host.silentFor(300ms)) << "the EDID is not answered";
        const std::optional<Bytes> pushed = pushframes::pushed(subscriber, 0x006b);
        ASSERT_TRUE(pushed.has_value()) << m_service.output();
        EXPECT_EQ(u16(*pushed, 38), 2560);
    }
    restart();
    const Bytes edid = query(m_port, 0x006b);
    // The answer is 33 bytes longer than the 269 sent, and each value sits 33 bytes further on: 3
    // becomes 36, 5 becomes 38 and 7 becomes 40.
    ASSERT_EQ(edid.size(), 302u) << m_service.output();
    EXPECT_EQ(u16(edid, 36), 5000);
    EXPECT_EQ(u16(edid, 38), 2560);
    EXPECT_EQ(u16(edid, 40), 1440);
}
