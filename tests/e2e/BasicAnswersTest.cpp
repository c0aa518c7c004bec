// The device basic answers through the query command over TCP against the
// real service, on a device without cards: every value the cards would give
// is 0, the rest is fixed by the product and the debug settings.
#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "support/FakeGpio.h"
#include "support/FileText.h"
#include "support/QueryFrame.h"
#include "support/ServiceProcess.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using filetext::writeFile;
using Bytes = std::vector<uint8_t>;

void put(Bytes& bytes, std::size_t offset, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        bytes.at(offset + i) = uint8_t(value >> (8 * i));
    }
}

uint32_t le(const Bytes& bytes, std::size_t offset, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= uint32_t(bytes.at(offset + i)) << (8 * i);
    }
    return value;
}

Bytes subHeader(uint16_t id, uint16_t length)
{
    Bytes bytes(length, 0);
    put(bytes, 0, 0xABABABAB, 4);
    put(bytes, 4, id, 2);
    put(bytes, 6, length, 2);
    return bytes;
}

// Asks for `answerId` in the short form and returns the answer after the
// 8-byte 0x00F1 header, checked.
Bytes ask(HostConnection& host, uint16_t answerId, std::size_t length)
{
    EXPECT_TRUE(host.send(queryFrame(answerId, 0x00, 7)));
    const Bytes frame = host.receive(8 + length);
    EXPECT_EQ(frame.size(), 8 + length);
    if (frame.size() != 8 + length) {
        return {};
    }
    EXPECT_EQ(le(frame, 0, 2), 0x00F1u);
    EXPECT_EQ(le(frame, 3, 2), 8 + length);
    return Bytes(frame.begin() + 8, frame.end());
}

// The function support bytes of a fresh device, as the capability words read them.
constexpr uint32_t kSupport0 = 0x480DFFAD;
constexpr uint32_t kSupport5 = 0xC42090F0;
constexpr uint32_t kSupport9 = 0x0075BFFA;
constexpr uint32_t kSupport13 = 0x00000BEE;

// Answer 0x0060 of a device without cards or login, with the basic data of a fresh device; it is
// still starting.
Bytes expected0060(uint8_t deviceId, uint16_t maxNetports, uint32_t word6, uint16_t down, uint16_t up)
{
    Bytes bytes = subHeader(0x0060, 300);
    put(bytes, 30, maxNetports, 2);
    // The default login account; the password field after it stays zeros.
    const std::string account = "907380";
    std::copy(account.begin(), account.end(), bytes.begin() + 58);
    bytes[15] = 0xFF;
    bytes[16] = deviceId;
    bytes[18] = 1;
    put(bytes, 19, 0x0010, 2);  // the real-time flags' bit 4, set from the start
    put(bytes, 23, CDetect0060::capabilityWord1(kSupport0, 0), 4);
    // The product's screen limit, and 16 layers for each screen.
    const uint8_t maxScreens = deviceId == 39 ? 20 : deviceId == 41 ? 5 : 10;
    bytes[28] = maxScreens;
    // The main board takes 96 layers.
    bytes[29] = 96;
    put(bytes, 292, maxScreens * 16u, 2);
    bytes[33] = 40;
    bytes[34] = 9;
    bytes[35] = 9;
    put(bytes, 36, 2000, 2);
    put(bytes, 52, CDetect0060::capabilityWord2(kSupport5, deviceId), 4);
    const std::string name = "Processor";
    std::copy(name.begin(), name.end(), bytes.begin() + 106);
    put(bytes, 185, 0x10A0, 2);
    put(bytes, 203, CDetect0060::capabilityWord3(kSupport9, deviceId), 4);
    bytes[207] = 3;
    put(bytes, 244, CDetect0060::capabilityWord4(kSupport13), 4);
    put(bytes, 254, 0x000A, 2);
    put(bytes, 258, down + 200u, 2);
    put(bytes, 260, up, 2);
    put(bytes, 282, 0x0C2E2DA7, 4);
    put(bytes, 286, word6, 4);
    put(bytes, 248, 1u << DeviceWorkStatus_Starting, 4);
    return bytes;
}

// Checks the clock fields against the test's clock and copies them into `expected`.
void expectClockBetween(const Bytes& answer, Bytes& expected, std::time_t before, std::time_t after)
{
    std::tm tm{};
    tm.tm_year = int(le(answer, 189, 2)) - 1900;
    tm.tm_mon = answer[191] - 1;
    tm.tm_mday = answer[192];
    tm.tm_hour = answer[193];
    tm.tm_min = answer[194];
    tm.tm_sec = answer[195];
    tm.tm_isdst = -1;
    const std::time_t stamped = std::mktime(&tm);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    std::copy(answer.begin() + 189, answer.begin() + 196, expected.begin() + 189);
}

}  // namespace

TEST(BasicAnswers, AnswersOfADeviceWithoutCards)
{
    ServiceProcess service;
    writeFile(service.rootPath("/data/local/videoProcessor/paramConfig.json"), R"({"calibrateDownInterval":"50"})");
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    // Without cards the start-up checks never let the parameters become ready: the start-up
    // operation keeps the device starting.
    ASSERT_TRUE(service.waitForOutput("CWorkerManager::process class:15CDeviceStarting start")) << service.output();

    // No strapping pins to read: the product is Moraine (35).
    const std::time_t before = std::time(nullptr);
    const Bytes basic = ask(host, 0x0060, 300);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(basic.size(), 300u);
    Bytes expected = expected0060(35, 400, 0x01000798, 100, 1000);
    expectClockBetween(basic, expected, before, after);
    EXPECT_EQ(basic, expected);

    // The factory-default host setting, stored; no interface can be read here, so the stored
    // address, mask, gateway and port stand in for the live ones.
    Bytes network = subHeader(0x0061, 160);
    const Bytes stored = {0, 192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 1, 0x0F, 0x27};
    std::copy(stored.begin(), stored.end(), network.begin() + 32);
    std::copy(stored.begin() + 1, stored.end(), network.begin() + 65);
    put(network, 141, 9999, 2);
    EXPECT_EQ(ask(host, 0x0061, 160), network);

    Bytes status = subHeader(0x0065, 248);
    status[16] = 35;
    status[18] = 1;
    EXPECT_EQ(ask(host, 0x0065, 248), status);

    // The monitoring answer samples this machine, and its first second may not have passed: its
    // fixed parts are checked, found through the storage entry count (two at start, one once
    // sampled). The device temperature's fixed 30.00 degrees and the two initial fans.
    EXPECT_TRUE(host.send(queryFrame(0x0089, 0x00, 7)));
    const Bytes head = host.receive(8);
    ASSERT_EQ(head.size(), 8u);
    const Bytes monitoring = host.receive(le(head, 3, 2) - 8);
    ASSERT_GT(monitoring.size(), 94u);
    EXPECT_EQ(le(monitoring, 6, 2), monitoring.size());
    EXPECT_EQ(le(monitoring, 8, 4), monitoring.size() - 8);
    EXPECT_EQ(monitoring[36], 1);
    EXPECT_EQ(le(monitoring, 37, 2), 3000u);
    const std::size_t fansAt = 73 + 4 * std::size_t{monitoring[72]} + 16;
    ASSERT_GT(monitoring.size(), fansAt);
    EXPECT_EQ(monitoring[fansAt], 2);

    // The large form carries the same answer in one 0x00F9 packet.
    ASSERT_TRUE(host.send(queryFrame(0x0065, 0x40, 0x4321)));
    const Bytes packet = host.receive(26 + 248);
    ASSERT_EQ(packet.size(), 26u + 248u);
    EXPECT_EQ(le(packet, 0, 2), 0x00F9u);
    EXPECT_EQ(le(packet, 8, 4), 26u + 248u);
    EXPECT_EQ(le(packet, 16, 2), 0x4321u);
    EXPECT_EQ(Bytes(packet.begin() + 26, packet.end()), status);

    EXPECT_TRUE(service.waitForOutput("calibrateDownInterval=100"));
    EXPECT_EQ(service.stop(), 0);
}

TEST(BasicAnswers, ProductFromTheStrappingPinsShapesAnswer0060)
{
    // Hardware id 9 (pins 83..86 = 1, 0, 0, 1) is Larkin (41).
    FakeGpio gpio({{83, 1}, {84, 0}, {85, 0}, {86, 1}});
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(service.waitForOutput("CWorkerManager::process class:15CDeviceStarting start")) << service.output();

    const std::time_t before = std::time(nullptr);
    const Bytes basic = ask(host, 0x0060, 300);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(basic.size(), 300u);
    // No settings file: both calibration intervals are 1000.
    Bytes expected = expected0060(41, 200, 0x01000298, 1000, 1000);
    expectClockBetween(basic, expected, before, after);
    EXPECT_EQ(basic, expected);

    Bytes status = subHeader(0x0065, 248);
    status[16] = 41;
    status[18] = 1;
    EXPECT_EQ(ask(host, 0x0065, 248), status);
    EXPECT_EQ(service.stop(), 0);
}
