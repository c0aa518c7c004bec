// A quick-file answer sent in pieces paced by its connection: its packets are numbered over the
// whole answer, the next piece waits until the last one has left (its frames freed and the
// connection's output low), an answer whose first piece is dropped is refused whole, and a host
// that leaves or takes nothing ends the answer.
#include "core/vprotocal/atf_frame/CAtfileFrame.h"
#include "support/FakeAnswerRoad.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <thread>

using namespace answerroad;
using State = CAtfilePacedAnswer::EState;

namespace {
constexpr std::size_t kPiece = CAtfilePacedAnswer::kPieceBytes;

Bytes pattern(std::size_t size)
{
    Bytes data(size);
    std::iota(data.begin(), data.end(), uint8_t{3});
    return data;
}

// Sends `data` piece by piece as the quick-file read does.
State sendAll(CAtfilePacedAnswer& answer, const Bytes& data)
{
    State state = State::Sending;
    for (std::size_t at = 0; at < data.size() && state == State::Sending; at += kPiece) {
        state = answer.sendPiece(data.data() + at, std::min(kPiece, data.size() - at));
    }
    return state == State::Sending ? answer.finish() : state;
}
}  // namespace

TEST(AtfilePacedAnswer, PacketsAreNumberedOverTheWholeAnswerAcrossItsPieces)
{
    // Two pieces and 27 bytes: 1,400-byte chunks, the last one of 27 bytes; every packet carries
    // the packet count and total = data length + 26 x count of the whole answer.
    const Bytes data = pattern(2 * kPiece + 27);
    const std::size_t count = 2 * kPiece / 1400 + 1;
    FakeAnswerRoad road;
    CAtfilePacedAnswer answer(static_cast<uint32_t>(data.size()), 0xBEEF, tagSInterface{}, road);
    EXPECT_EQ(sendAll(answer, data), State::Sending);

    EXPECT_EQ(road.pieces(), 3u);
    const std::vector<Bytes> packets = road.packets();
    ASSERT_EQ(packets.size(), count);
    Bytes joined;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes& packet = packets[i];
        const std::size_t chunk = i + 1 == count ? 27 : 1400;
        ASSERT_EQ(packet.size(), 26 + chunk) << i;
        EXPECT_EQ(le(packet, 0, 2), 0x00FBu);
        EXPECT_EQ(packet[2], 1);
        EXPECT_EQ(le(packet, 3, 2), 26 + chunk);
        EXPECT_EQ(le(packet, 8, 4), data.size() + 26 * count);
        EXPECT_EQ(le(packet, 12, 2), count);
        EXPECT_EQ(le(packet, 14, 2), i);
        EXPECT_EQ(le(packet, 16, 2), 0xBEEFu);
        joined.insert(joined.end(), packet.begin() + 26, packet.end());
    }
    EXPECT_EQ(joined, data);
}

TEST(AtfilePacedAnswer, TheNextPieceWaitsUntilTheLastHasLeftItsFramesAndItsConnection)
{
    const Bytes data = pattern(3 * kPiece);
    FakeAnswerRoad road;
    road.leaveAtOnce = false;
    CAtfilePacedAnswer answer(static_cast<uint32_t>(data.size()), 1, tagSInterface{}, road);
    auto sending = std::async(std::launch::async, [&] { return sendAll(answer, data); });

    ASSERT_TRUE(road.waitForPieces(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(road.pieces(), 1u) << "the first piece's frames are still held";

    // Its frames freed, but the connection still holds more than the low water mark.
    road.setWaiting(CAtfilePacedAnswer::kLowWater + 1);
    ASSERT_TRUE(road.leave());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(road.pieces(), 1u) << "the connection has not written the piece yet";

    road.setWaiting(CAtfilePacedAnswer::kLowWater);
    ASSERT_TRUE(road.waitForPieces(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(road.pieces(), 2u);
    ASSERT_TRUE(road.leave());
    ASSERT_TRUE(road.waitForPieces(3));
    ASSERT_TRUE(road.leave());
    EXPECT_EQ(sending.get(), State::Sending);
    EXPECT_LE(road.mostHeldBytes(), kPiece + 26 * (kPiece / 1400)) << "one piece at a time";
}

TEST(AtfilePacedAnswer, AnAnswerWhoseFirstPieceIsDroppedIsRefusedWhole)
{
    const Bytes data = pattern(2 * kPiece);
    FakeAnswerRoad road;
    road.dropPieces = true;
    CAtfilePacedAnswer answer(static_cast<uint32_t>(data.size()), 1, tagSInterface{}, road);
    EXPECT_EQ(sendAll(answer, data), State::Refused);
    road.dropPieces = false;
    EXPECT_EQ(answer.sendPiece(data.data(), kPiece), State::Refused) << "nothing more after a refusal";
    EXPECT_TRUE(road.packets().empty());
}

TEST(AtfilePacedAnswer, AHostThatLeavesOrTakesNothingEndsItsAnswer)
{
    const Bytes data = pattern(2 * kPiece);
    {
        FakeAnswerRoad road;
        CAtfilePacedAnswer answer(static_cast<uint32_t>(data.size()), 1, tagSInterface{}, road);
        ASSERT_EQ(answer.sendPiece(data.data(), kPiece), State::Sending);
        road.setWaiting(std::nullopt);
        EXPECT_EQ(answer.sendPiece(data.data() + kPiece, kPiece), State::Gone);
        EXPECT_EQ(road.pieces(), 1u);
        EXPECT_TRUE(road.closeReasons().empty());
    }
    {
        // The connection keeps the piece: nothing leaves for the stall limit, on the road's clock.
        FakeAnswerRoad road;
        road.pauseStep = std::chrono::milliseconds(100);
        CAtfilePacedAnswer answer(static_cast<uint32_t>(data.size()), 1, tagSInterface{}, road);
        ASSERT_EQ(answer.sendPiece(data.data(), kPiece), State::Sending);
        road.setWaiting(kPiece);
        EXPECT_EQ(answer.sendPiece(data.data() + kPiece, kPiece), State::Stalled);
        EXPECT_EQ(road.pieces(), 1u);
        EXPECT_GE(road.now() - std::chrono::steady_clock::time_point{}, CAtfilePacedAnswer::kRateWindow);
        ASSERT_EQ(road.closeReasons().size(), 1u) << "the host's connection is closed, not left with half an answer";
    }
    {
        // A slow host: a little leaves now and then, and the answer goes on past the stall limit.
        FakeAnswerRoad road;
        road.pauseStep = std::chrono::milliseconds(100);
        CAtfilePacedAnswer answer(static_cast<uint32_t>(data.size()), 1, tagSInterface{}, road);
        ASSERT_EQ(answer.sendPiece(data.data(), kPiece), State::Sending);
        std::size_t waiting = kPiece;
        road.setWaiting(waiting);
        std::thread drain([&] {
            while (waiting > CAtfilePacedAnswer::kLowWater) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                waiting -= std::min<std::size_t>(waiting, 4096);
                road.setWaiting(waiting);
            }
        });
        EXPECT_EQ(answer.sendPiece(data.data() + kPiece, kPiece), State::Sending);
        drain.join();
        EXPECT_TRUE(road.closeReasons().empty());
    }
}

TEST(AtfilePacedAnswer, AHostTakingLessThanTheLeastRateIsClosedAsStalled)
{
    // A least rate of 4,096 bytes a second; the road's clock moves 100 ms at each pause and the
    // host takes `perPause` bytes then. The second piece waits until at most 64 KiB are left.
    const Bytes data = pattern(2 * kPiece);
    struct SCase {
        std::size_t perPause;
        State expected;
    };
    const SCase cases[] = {
        {1, State::Stalled},     // a byte now and then, never nothing: 10 bytes a second
        {300, State::Stalled},   // 3,000 bytes a second
        {1000, State::Sending},  // 10,000 bytes a second: the whole piece, however long it takes
    };
    for (const SCase& c : cases) {
        FakeAnswerRoad road;
        road.pauseStep = std::chrono::milliseconds(100);
        CAtfilePacedAnswer answer(static_cast<uint32_t>(data.size()), 1, tagSInterface{}, road, 4096);
        ASSERT_EQ(answer.sendPiece(data.data(), kPiece), State::Sending);
        road.setWaiting(kPiece);
        road.onPause = [&](std::optional<std::size_t>& waiting) { *waiting -= std::min(*waiting, c.perPause); };
        EXPECT_EQ(answer.sendPiece(data.data() + kPiece, kPiece), c.expected) << c.perPause;
        EXPECT_EQ(road.closeReasons().size(), c.expected == State::Stalled ? 1u : 0u) << c.perPause;
    }
}
