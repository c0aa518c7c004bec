// The back board's serdes parameter image over TCP: an image of another size is refused, an
// accepted one lands in the simulated back board's flash and is answered once the board's check
// passed; the read-back then fetches it from the flash, and answer 0x01D1 returns it.
#include "sim/CChassisSimulator.h"
#include "support/HostAnswers.h"
#include "support/ProductRoad.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using pushframes::u16;

// Pins 83..86 = 0, 1, 1, 1: hardware id 7, the Moraine (35) whose back board has PCB id 2.
constexpr uint8_t kStrapping = 0x7;
constexpr uint8_t kDeviceId = 35;
constexpr uint8_t kPcbId = 2;
constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint8_t kLargeAnswer = 0x40;

Bytes serdesImage(uint8_t blocks)
{
    Bytes image(512 * std::size_t{blocks} + 512);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    image[9] = kDeviceId;
    image[12] = kPcbId;
    image[16] = blocks;
    image[17] = 0x00;
    image[18] = 0x02;
    const auto crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), image.data(), uInt(image.size() - 4)));
    for (std::size_t i = 0; i < 4; ++i) {
        image[image.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    return image;
}

// The status of the standard answer to `request`; -1 when none comes.
int statusOf(HostConnection& host, const Bytes& request, std::chrono::seconds timeout)
{
    if (!host.send(request)) {
        return -1;
    }
    const Bytes answer = host.receive(36, timeout);
    if (answer.size() != 36 || u16(answer, 0) != 0x00EF) {
        return -1;
    }
    return u16(answer, 20);
}

// Answer 0x01D1 in its large form, its packets joined; empty when it does not come whole.
Bytes query01d1(HostConnection& host)
{
    if (!host.send(queryFrame(0x01D1, kLargeAnswer, 0x01D1))) {
        return {};
    }
    Bytes data;
    std::size_t packets = 1;
    for (std::size_t i = 0; i < packets; ++i) {
        const Bytes head = host.receive(26);
        if (head.size() != 26 || u16(head, 0) != 0x00F9) {
            return {};
        }
        packets = u16(head, 12);
        const Bytes body = host.receive(u16(head, 3) - 26u);
        data.insert(data.end(), body.begin(), body.end());
    }
    return data;
}

class SerdesParamsRoad : public ProductRoad {
protected:
    SerdesParamsRoad() : ProductRoad(kDeviceId, kStrapping) {}
};
}  // namespace

TEST_F(SerdesParamsRoad, AnImportedImageIsCheckedReadBackAndAnswered)
{
    const uint16_t port = startService();
    ASSERT_NE(port, 0) << m_service.output();
    HostConnection host(port);

    // Only images of four blocks are taken.
    EXPECT_EQ(statusOf(host, pushframes::hostFrame(0x2003, 0x00, 1, serdesImage(3), kAnswerWanted), 10s), 10)
        << m_service.output();
    EXPECT_EQ(m_sim.backBoardFlash().checks(), 0u);

    // Before any read-back the answer holds no image.
    const Bytes empty = query01d1(host);
    ASSERT_EQ(empty.size(), 8u) << m_service.output();
    EXPECT_EQ(u16(empty, 6), 8u);

    const Bytes image = serdesImage(4);
    EXPECT_EQ(statusOf(host, pushframes::hostFrame(0x2003, 0x00, 2, image, kAnswerWanted), 10s), 0)
        << m_service.output();
    EXPECT_EQ(m_sim.backBoardFlash().checks(), 1u);
    EXPECT_EQ(m_sim.backBoardFlash().read(0, image.size()), image);

    ASSERT_TRUE(host.send(pushframes::hostFrame(0x2003, 0x01, 3, {}, kAnswerWanted)));
    Bytes answer;
    EXPECT_TRUE(waitFor(
        [&] {
            answer = query01d1(host);
            return answer.size() > 8;
        },
        10s))
        << m_service.output();
    ASSERT_EQ(answer.size(), 8u + image.size()) << m_service.output();
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8),
              (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0xD1, 0x01, uint8_t(answer.size()), uint8_t(answer.size() >> 8)}));
    EXPECT_EQ(Bytes(answer.begin() + 8, answer.end()), image);
    EXPECT_TRUE(m_service.waitForOutput("CFpgaToArmFrame9e::process end2560")) << m_service.output();
    EXPECT_EQ(m_service.stop(), 0);
}
