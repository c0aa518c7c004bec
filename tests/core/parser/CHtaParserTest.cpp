/*
 * Exercises CHtaParser with hand-built host frames, together with CHtaBuilder, which joins
 * commands that arrive in several packets. The parser finds a recording handler for the test
 * command, asks whether it is ready and complete, lets it process the frame and gives the returned
 * frames to response; the tests then read the handler's records. Split packets wait in the builder
 * per sender until the command is whole, within limits on length, bytes, senders, age and memory.
 * The builder's state is process-wide, so it is released around each test and between table cases,
 * whereas the parser lives for one test.
 */
#include "core/interface/CObjectFactory.h"
#include "core/parser/CHtaBuilder.h"
#include "core/parser/CHtaParser.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

using namespace hostframe_test;

namespace {

// Records what the parser does with it; answers with the standard answer.
class CHostToArmFrame7f0101 : public CHostToArmBaseFrame {
public:
    explicit CHostToArmFrame7f0101(std::string name) : CHostToArmBaseFrame(std::move(name)) {}

    // One letter is added per call, so order shows both which steps ran and in what sequence:
    // "rcpaa" is ready, complete, processed and two answers, while "r" alone means that the frame
    // was given up at the first question.
    bool isReady() override
    {
        order.push_back('r');
        return ready;
    }
    bool isComplete() override
    {
        order.push_back('c');
        return complete;
    }
    FrameList localProcess() override
    {
        order.push_back('p');
        handled.push_back(frameBytes(*m_frame));
        // On the manual clock, processing takes exactly as long as cost says, so the timing test
        // needs no sleep; the default of 0 adds nothing.
        ManualClock::advance(cost);
        const uint8_t data[1] = {0x77};
        // The null entry beside the real answer checks that response is called for it too, which
        // gives the second 'a' in order.
        return {responseSuccess(ReturnStatus_Success, 5, data, 1, true), nullptr};
    }
    // Keeps the answers here instead of queueing them for output.
    void response(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        order.push_back('a');
        answers.push_back(frame);
    }

    bool ready = true;
    bool complete = true;
    std::chrono::milliseconds cost{0};
    std::string order;
    std::vector<std::vector<uint8_t>> handled;
    std::vector<std::shared_ptr<SFrameWrapper>> answers;
};
// The parser reaches this class through the factory by its name, which holds the command and
// sub-command in hex digits: 0x7F01 and 0x01 give 7f0101.
CObjectFactory::Register1<CHostToArmFrame7f0101> s_register("CHostToArmFrame7f0101");

constexpr uint16_t kCmd = 0x7F01;
constexpr uint8_t kSub = 0x01;

// Gives a distinct, non-null value for each small n: 0x1100 for 1, 0x1200 for 2. No bufferevent
// lives at these addresses, so they can serve as identities of connections but must not be
// dereferenced.
bufferevent* connection(uintptr_t n)
{
    return reinterpret_cast<bufferevent*>(0x1000 + n * 0x100);
}

class CHtaParserTest : public ::testing::Test {
protected:
    // Pending packets can outlive a parser, because they belong to the process-wide builder.
    // Releasing it on both sides keeps half a command from one test from being completed or
    // counted in another.
    void SetUp() override { CHtaBuilder::releaseInstance(); }
    void TearDown() override { CHtaBuilder::releaseInstance(); }

    // Asks the parser for its handler without processing a frame, so the records stay empty. The
    // reference remains valid after base is gone, as the parser keeps the object and uses it for
    // later frames; it must not be used beyond the life of m_parser.
    CHostToArmFrame7f0101& handler()
    {
        auto base = m_parser.getBaseFrame(makeFrame(plain().bytes()));
        auto* typed = dynamic_cast<CHostToArmFrame7f0101*>(base.get());
        EXPECT_NE(typed, nullptr);
        return *typed;
    }

    // The default flag 0x04 asks for an answer. With 0x00 the same request is processed but its
    // answers are null.
    static SHostFrame plain(uint8_t flags = 0x04)
    {
        SHostFrame f;
        f.cmd = kCmd;
        f.sub = kSub;
        f.flags = flags;
        return f;
    }

    CHtaParser m_parser;
};

}  // namespace

TEST_F(CHtaParserTest, DrivesTheHandlerAndSendsItsAnswers)
{
    auto& h = handler();
    SHostFrame f = plain();
    f.sn = 0x0102;
    m_parser.setInputFrame(makeFrame(f.bytes()));
    EXPECT_EQ(h.order, "rcpaa");  // every returned frame goes to response, the empty one too
    ASSERT_EQ(h.answers.size(), 2u);
    ASSERT_NE(h.answers[0], nullptr);
    EXPECT_EQ(h.answers[1], nullptr);
    // The answer has a layout of its own: the sequence number is at offset 8, where a request
    // carries it at 12, and the handler's one data byte, 0x77, is at offset 24.
    const auto answer = frameBytes(*h.answers[0]);
    EXPECT_EQ(le16(answer, 0), 0x00EF);
    EXPECT_EQ(le16(answer, 8), 0x0102);
    EXPECT_EQ(answer[24], 0x77);
}

TEST_F(CHtaParserTest, RequestWithoutAnswerWantedGetsNone)
{
    auto& h = handler();
    m_parser.setInputFrame(makeFrame(plain(0x00).bytes()));
    // The handler has run although no answer is wanted. It still returns its two entries, but the
    // one from responseSuccess is now null as well.
    ASSERT_EQ(h.handled.size(), 1u);
    for (const auto& answer : h.answers) {
        EXPECT_EQ(answer, nullptr);
    }
}

TEST_F(CHtaParserTest, NotReadyOrNotCompleteDropsTheFrameSilently)
{
    auto& h = handler();
    LogCapture log;
    h.ready = false;
    m_parser.setInputFrame(makeFrame(plain().bytes()));
    EXPECT_EQ(h.order, "r");  // completeness is not asked when not ready
    h.ready = true;
    h.complete = false;
    h.order.clear();
    m_parser.setInputFrame(makeFrame(plain().bytes()));
    EXPECT_EQ(h.order, "rc");
    EXPECT_TRUE(h.handled.empty());
    // The line with the processing time is absent too, since neither frame got as far as
    // localProcess.
    EXPECT_EQ(log.count("CHtaParser::process"), 0u);
}

TEST_F(CHtaParserTest, OneHandlerObjectPerCommandOnEveryHostChannel)
{
    auto& h = handler();
    for (auto channel : {FrameChannelType_HTA_LAN, FrameChannelType_HTA_RS232, FrameChannelType_FATA_RS232,
                         FrameChannelType_LATA_RS232}) {
        m_parser.setInputFrame(makeFrame(plain().bytes(), channel));
    }
    // The four channels feed the same object: its count reaches 4, and a fresh lookup still gives
    // the address of h.
    EXPECT_EQ(h.handled.size(), 4u);
    EXPECT_EQ(&handler(), &h);
}

TEST_F(CHtaParserTest, UnknownCommandIsLoggedEveryTime)
{
    LogCapture log;
    SHostFrame f;
    f.cmd = 0x7EFE;
    f.sub = 0x09;
    // A failed lookup is not remembered: the second frame searches again and logs both lines
    // again, hence the counts of 2.
    m_parser.setInputFrame(makeFrame(f.bytes()));
    m_parser.setInputFrame(makeFrame(f.bytes()));
    EXPECT_EQ(log.count(spdlog::level::err, "find className = CHostToArmFrame7efe09 failed"), 2u);
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to create frame: CHostToArmFrame7efe09"), 2u);
}

TEST_F(CHtaParserTest, ProcessingTimeIsLoggedWithTheCommandDigits)
{
    ManualClock clock;
    auto& h = handler();
    LogCapture log;
    // In this log text, sn stands before the command and sub-command digits, not the frame's
    // sequence number. 99 ms is logged at debug level and 150 ms at warn, so the change of level
    // lies somewhere between the two; the test does not pin the exact limit.
    h.cost = std::chrono::milliseconds(99);
    m_parser.setInputFrame(makeFrame(plain().bytes()));
    EXPECT_EQ(log.count(spdlog::level::debug, "CHtaParser::process sn=7f0101 time=99 ms"), 1u);
    h.cost = std::chrono::milliseconds(150);
    m_parser.setInputFrame(makeFrame(plain().bytes()));
    EXPECT_EQ(log.count(spdlog::level::warn, "CHtaParser::process sn=7f0101 time=150 ms"), 1u);
}

// --- multi-packet commands -------------------------------------------------

namespace {

// The packets as they go over the wire, beside the payload they must give when joined, so that a
// test can compare without undoing the split itself.
struct SSplit {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> payload;  // what the joined command carries
};

// Splits `payload` into `parts` packets of the test command with a sub-header
// of `subLength` bytes (at least 12).
SSplit split(std::size_t payloadLength, std::size_t parts, bool bitmap = false, uint16_t subLength = 16,
             uint16_t sn = 0x0A0B)
{
    SSplit result;
    result.payload.resize(payloadLength);
    for (std::size_t i = 0; i < payloadLength; ++i) {
        // Since 13 is odd, the pattern repeats only after 256 bytes, so a chunk that is lost,
        // swapped or moved by a few bytes shows up when the joined payload is compared.
        result.payload[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    const std::size_t header = bitmap ? 48 : 16;
    // The division rounds up: 100 bytes in 3 parts give chunks of 34, 34 and 32. The std::min
    // calls below cut the last chunk to what is left.
    const std::size_t chunk = (payloadLength + parts - 1) / parts;
    // Each packet carries the total, so it has to be summed up before the first one is written. It
    // counts the heads of all packets as well as the payload: with 100 bytes, 3 parts and a
    // 16-byte sub-header it is 3 * 32 + 100 = 196.
    uint32_t total = 0;
    for (std::size_t p = 0; p < parts; ++p) {
        const std::size_t begin = std::min(payloadLength, p * chunk);
        const std::size_t end = std::min(payloadLength, begin + chunk);
        total += static_cast<uint32_t>(header + subLength + (end - begin));
    }
    for (std::size_t p = 0; p < parts; ++p) {
        SHostFrame f;
        f.cmd = kCmd;
        f.sub = kSub;
        // 0x80 marks a packet of a split command and is expected to be gone after joining, 0x04
        // asks for an answer, and 0x01 announces the 32 bitmap bytes that move the sub-header from
        // offset 16 to 48.
        f.flags = 0x80 | 0x04 | (bitmap ? 0x01 : 0x00);
        f.bitmap[0] = 0x01;
        f.sn = sn;
        // Bytes not set below keep the filler 0xEE, which would show up in the comparison if part
        // of a sub-header got into the joined payload. The fields are little-endian: sub-header
        // length at 0, total at 4, packet count at 8 and the index, counted from 0, at 10.
        std::vector<uint8_t> sub(subLength, 0xEE);
        sub[0] = static_cast<uint8_t>(subLength);
        sub[1] = static_cast<uint8_t>(subLength >> 8);
        sub[4] = static_cast<uint8_t>(total);
        sub[5] = static_cast<uint8_t>(total >> 8);
        sub[6] = static_cast<uint8_t>(total >> 16);
        sub[7] = static_cast<uint8_t>(total >> 24);
        sub[8] = static_cast<uint8_t>(parts);
        sub[9] = static_cast<uint8_t>(parts >> 8);
        sub[10] = static_cast<uint8_t>(p);
        sub[11] = static_cast<uint8_t>(p >> 8);
        const std::size_t begin = std::min(payloadLength, p * chunk);
        const std::size_t end = std::min(payloadLength, begin + chunk);
        f.payload = sub;
        f.payload.insert(f.payload.end(), result.payload.begin() + begin, result.payload.begin() + end);
        result.packets.push_back(f.bytes());
    }
    return result;
}

// Overwrites the total in a finished packet, four little-endian bytes from offset header + 4. The
// default suits packets without a bitmap; with one, the sub-header starts at 48.
void setTotal(std::vector<uint8_t>& packet, uint32_t total, std::size_t header = 16)
{
    for (int i = 0; i < 4; ++i) {
        packet[header + 4 + i] = static_cast<uint8_t>(total >> (8 * i));
    }
}

constexpr uint32_t kNetwork = 0x0A000000;   // 10.0.0.0
constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

// A datagram of the UDP host channel's socket from `host`:`port`.
std::shared_ptr<SFrameWrapper> fromUdp(const std::vector<uint8_t>& packet, uint32_t host, uint16_t port)
{
    auto frame = makeFrame(packet, FrameChannelType_HTA_LAN);
    // Datagrams share one socket, so the handle is the same for all of them and senders differ
    // just by the address and port copied into peerAddress, both in network byte order.
    frame->interface.handle = 7;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    std::memcpy(frame->interface.peerAddress, &address, sizeof(address));
    return frame;
}

// A packet of the TCP connection of `handle` (its generation too) from `host`: a local program by
// default, a host of its own.
std::shared_ptr<SFrameWrapper> fromConnection(const std::vector<uint8_t>& packet, uintptr_t handle,
                                              uint32_t host = kLoopback)
{
    auto frame = fromUdp(packet, host, static_cast<uint16_t>(40000 + handle));
    // Takes back the UDP handle, as a connection is told by bev and generation instead. The
    // generation equals the handle number, which is why the tests close such a connection with
    // dropPending(connection(n), n).
    frame->interface.handle = 0;
    frame->interface.bev = connection(handle);
    frame->interface.generation = handle;
    return frame;
}

}  // namespace

TEST_F(CHtaParserTest, SplitCommandIsHandledOnceWhenComplete)
{
    auto& h = handler();
    const auto cmd = split(100, 3);
    for (const auto& packet : cmd.packets) {
        // Checked ahead of each packet, the last one included: nothing may be handled until the
        // third has arrived.
        EXPECT_TRUE(h.handled.empty());
        m_parser.setInputFrame(makeFrame(packet, FrameChannelType_HTA_LAN, connection(1)));
    }
    ASSERT_EQ(h.handled.size(), 1u);
    const auto& joined = h.handled[0];
    ASSERT_EQ(joined.size(), 16u + 100u);
    // The first header is kept but adjusted to the joined command: the length at offset 3 becomes
    // 16 + 100 = 116, and the split flag 0x80 is cleared so that the handler sees an ordinary
    // frame.
    EXPECT_EQ(le16(joined, 3), 116);
    EXPECT_EQ(joined[9] & 0x80, 0);
    EXPECT_EQ(joined[9] & 0x04, 0x04);  // the other flags stay
    EXPECT_EQ(le16(joined, 12), 0x0A0B);
    EXPECT_EQ(std::vector<uint8_t>(joined.begin() + 16, joined.end()), cmd.payload);
    EXPECT_EQ(h.getPayloadLen(), 100u);
}

TEST_F(CHtaParserTest, SplitCommandBehindAUnitBitmap)
{
    auto& h = handler();
    // The sub-header is 20 bytes long here, so the payload of each packet starts at 48 + 20 = 68.
    // Joining must take both lengths from the packet; an assumed 16 + 16 would leave head bytes in
    // the payload.
    const auto cmd = split(70, 2, true, 20);
    for (const auto& packet : cmd.packets) {
        m_parser.setInputFrame(makeFrame(packet, FrameChannelType_HTA_LAN, connection(1)));
    }
    ASSERT_EQ(h.handled.size(), 1u);
    const auto& joined = h.handled[0];
    ASSERT_EQ(joined.size(), 48u + 70u);
    EXPECT_EQ(joined[16], 0x01);  // the bitmap is part of the kept header
    EXPECT_EQ(std::vector<uint8_t>(joined.begin() + 48, joined.end()), cmd.payload);
}

TEST_F(CHtaParserTest, SinglePacketCommandLosesItsSubHeader)
{
    auto& h = handler();
    // A split command with packet count 1 is complete at once, yet it still has to pass through
    // the joining step, or the handler would find the sub-header in front of the payload.
    const auto cmd = split(20, 1);
    m_parser.setInputFrame(makeFrame(cmd.packets[0], FrameChannelType_HTA_LAN, connection(1)));
    ASSERT_EQ(h.handled.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(h.handled[0].begin() + 16, h.handled[0].end()), cmd.payload);
}

TEST_F(CHtaParserTest, MissingPacketRestartsTheCommand)
{
    auto& h = handler();
    const auto cmd = split(90, 3);
    m_parser.setInputFrame(makeFrame(cmd.packets[0], FrameChannelType_HTA_LAN, connection(1)));
    // Index 2 after index 0 breaks the sequence, so packet 0 is given up and nothing is joined. In
    // the resend, packet 0 in turn replaces the stray packet 2, which therefore cannot spoil the
    // second attempt.
    m_parser.setInputFrame(makeFrame(cmd.packets[2], FrameChannelType_HTA_LAN, connection(1)));
    EXPECT_TRUE(h.handled.empty());
    // Packet 2 now stands alone; a full resend completes normally.
    for (const auto& packet : cmd.packets) {
        m_parser.setInputFrame(makeFrame(packet, FrameChannelType_HTA_LAN, connection(1)));
    }
    ASSERT_EQ(h.handled.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(h.handled[0].begin() + 16, h.handled[0].end()), cmd.payload);
}

TEST_F(CHtaParserTest, PacketOfAnotherCommandRestartsTheCommand)
{
    auto& h = handler();
    const auto cmd = split(60, 2);
    // Sequence number, sizes and index are those of the awaited packet, so the sub-command byte is
    // the sole difference. The stranger ends the pending command, and the genuine packet 1 that
    // follows has no packet 0 left to join.
    auto stranger = split(60, 2).packets[1];
    stranger[2] = 0x02;  // another sub-command, same index
    m_parser.setInputFrame(makeFrame(cmd.packets[0], FrameChannelType_HTA_LAN, connection(1)));
    m_parser.setInputFrame(makeFrame(stranger, FrameChannelType_HTA_LAN, connection(1)));
    m_parser.setInputFrame(makeFrame(cmd.packets[1], FrameChannelType_HTA_LAN, connection(1)));
    EXPECT_TRUE(h.handled.empty());
}

TEST_F(CHtaParserTest, ConnectionsAreJoinedSeparately)
{
    auto& h = handler();
    const auto a = split(40, 2, false, 16, 0x1111);
    const auto b = split(50, 2, false, 16, 0x2222);
    // Both commands are open at once, and the one started second finishes first. The sequence
    // numbers and payloads checked below would expose a packet that went to the wrong connection.
    m_parser.setInputFrame(makeFrame(a.packets[0], FrameChannelType_HTA_LAN, connection(1)));
    m_parser.setInputFrame(makeFrame(b.packets[0], FrameChannelType_HTA_LAN, connection(2)));
    m_parser.setInputFrame(makeFrame(b.packets[1], FrameChannelType_HTA_LAN, connection(2)));
    m_parser.setInputFrame(makeFrame(a.packets[1], FrameChannelType_HTA_LAN, connection(1)));
    ASSERT_EQ(h.handled.size(), 2u);
    EXPECT_EQ(le16(h.handled[0], 12), 0x2222);
    EXPECT_EQ(std::vector<uint8_t>(h.handled[0].begin() + 16, h.handled[0].end()), b.payload);
    EXPECT_EQ(le16(h.handled[1], 12), 0x1111);
    EXPECT_EQ(std::vector<uint8_t>(h.handled[1].begin() + 16, h.handled[1].end()), a.payload);
}

TEST_F(CHtaParserTest, ClosedConnectionLeavesNoPendingPackets)
{
    auto& h = handler();
    const auto cmd = split(40, 2);
    // A connection is its handle and generation: handle 1 is used by generations 1 and 3.
    const auto from = [&](const std::vector<uint8_t>& packet, uintptr_t handle, uint64_t generation) {
        auto frame = makeFrame(packet, FrameChannelType_HTA_LAN, connection(handle));
        frame->interface.generation = generation;
        return frame;
    };
    // Two connections each hold a first packet. Closing one must leave the other alone: handle 2
    // still completes its command after the drop.
    m_parser.setInputFrame(from(cmd.packets[0], 1, 1));
    m_parser.setInputFrame(from(cmd.packets[0], 2, 2));
    CHtaBuilder::dropPending(connection(1), 1);
    // A new connection on the same handle cannot complete the old command.
    m_parser.setInputFrame(from(cmd.packets[1], 1, 3));
    EXPECT_TRUE(h.handled.empty());
    m_parser.setInputFrame(from(cmd.packets[1], 2, 2));
    EXPECT_EQ(h.handled.size(), 1u);

    // The late close notice of an earlier connection at the handle leaves the new one's packets.
    m_parser.setInputFrame(from(cmd.packets[0], 1, 3));
    CHtaBuilder::dropPending(connection(1), 1);
    m_parser.setInputFrame(from(cmd.packets[1], 1, 3));
    EXPECT_EQ(h.handled.size(), 2u);
}

TEST_F(CHtaParserTest, LengthErrorsDropTheCommand)
{
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> packets;
        const char* log;
    };
    // The two packets of 62 bytes make 124, but both claim 125. They agree with each other, so
    // just the comparison with the bytes received gives the error away.
    auto offByOne = split(60, 2).packets;
    const uint32_t realTotal = static_cast<uint32_t>(offByOne[0].size() + offByOne[1].size());
    setTotal(offByOne[0], realTotal + 1);
    setTotal(offByOne[1], realTotal + 1);
    // Sub-header lengths differ between the packets: every packet is cut at
    // the payload offset of the last one (16 + 60 here), which the first
    // packet (48 bytes, sub-header 12) does not reach.
    const auto first = split(40, 2, false, 12).packets[0];
    auto withLast = [&first](std::vector<uint8_t> last) {
        // The last packet gets the true sum of both sizes, while the first keeps its own total of
        // 96. The joined length is that sum less two payload offsets of 76, plus one header of 16:
        // sizes 48 and 176 give 224 - 152 + 16 = 88.
        const uint32_t total = static_cast<uint32_t>(first.size() + last.size());
        setTotal(last, total);
        return std::vector<std::vector<uint8_t>>{first, last};
    };
    const auto cutBeyondFirst = withLast(split(200, 2, false, 60).packets[1]);  // joined length 88
    const auto belowHeader = withLast(split(48, 2, false, 60).packets[1]);      // joined length 12
    // Sizes 48 and 80 give 128 - 152 + 16 = -8. Taken as an unsigned number this is huge, so the
    // case is expected to fail at the buffer limit and not as a length mismatch.
    const auto wrapped = withLast(split(8, 2, false, 60).packets[1]);           // joined length -8

    const Case cases[] = {
        {"total one byte off", offByOne, "channel:FrameChannelType_HTA_LAN data length mismatch"},
        {"first packet shorter than the payload offset", cutBeyondFirst,
         "channel:FrameChannelType_HTA_LAN data length mismatch"},
        {"joined length below the header", belowHeader, "channel:FrameChannelType_HTA_LAN data length mismatch"},
        {"joined length wraps", wrapped, "channel:FrameChannelType_HTA_LAN data over buffer"},
    };
    auto& h = handler();
    for (const auto& c : cases) {
        LogCapture log;
        for (const auto& packet : c.packets) {
            // The cases all use connection 3, so packets that an error left pending could disturb
            // the case that follows.
            m_parser.setInputFrame(makeFrame(packet, FrameChannelType_HTA_LAN, connection(3)));
        }
        EXPECT_TRUE(h.handled.empty()) << c.what;
        EXPECT_EQ(log.count(spdlog::level::err, c.log), 1u) << c.what;
    }
}

TEST_F(CHtaParserTest, JoinedCommandIsLimitedTo65000Bytes)
{
    auto& h = handler();
    // 65000 = 16 + 64984 payload bytes in two packets of at most 65535 bytes.
    const auto fits = split(64984, 2);
    for (const auto& packet : fits.packets) {
        m_parser.setInputFrame(makeFrame(packet, FrameChannelType_HTA_USB, connection(4)));
    }
    ASSERT_EQ(h.handled.size(), 1u);
    EXPECT_EQ(h.handled[0].size(), 65000u);
    EXPECT_EQ(le16(h.handled[0], 3), 65000);

    LogCapture log;
    // One payload byte more gives 65001 joined bytes. Neither packet is too long by itself, at
    // about 32,500 bytes; the limit applies to the joined command. The handled count of 1 below is
    // still that of the command that fitted.
    const auto tooLong = split(64985, 2);
    for (const auto& packet : tooLong.packets) {
        m_parser.setInputFrame(makeFrame(packet, FrameChannelType_HTA_USB, connection(4)));
    }
    EXPECT_EQ(h.handled.size(), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "channel:FrameChannelType_HTA_USB data over buffer"), 1u);
}

TEST_F(CHtaParserTest, ShortPacketsAreRejectedWithoutTouchingThePendingOnes)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
    };
    const auto cmd = split(40, 2);
    // Each case lies past an edge: one byte behind a 48-byte bitmap header; 31 bytes behind a
    // plain header, where other tests here get by with 32; and a sub-header length of 52 in a
    // packet with 36 bytes after its header.
    auto bitmap49 = split(40, 2, true).packets[0];
    bitmap49.resize(49);
    auto noSubHeader = cmd.packets[1];
    noSubHeader.resize(16 + 31);
    auto subPastEnd = cmd.packets[1];
    subPastEnd[16] = static_cast<uint8_t>(subPastEnd.size());  // s reaches beyond the packet
    const Case cases[] = {
        {"bitmap packet of 49 bytes", bitmap49},
        {"31 bytes behind the header", noSubHeader},
        {"sub-header runs past the packet", subPastEnd},
    };
    auto& h = handler();
    m_parser.setInputFrame(makeFrame(cmd.packets[0], FrameChannelType_HTA_LAN, connection(5)));
    for (const auto& c : cases) {
        LogCapture log;
        m_parser.setInputFrame(makeFrame(c.packet, FrameChannelType_HTA_LAN, connection(5)));
        EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF:  core/parser/htaParser:"), 2u) << c.what;
    }
    EXPECT_TRUE(h.handled.empty());
    // Packet 0 has outlived the three rejections, so the good packet 1 completes the command. If a
    // rejected packet cleared the pending ones, this would stay at 0.
    m_parser.setInputFrame(makeFrame(cmd.packets[1], FrameChannelType_HTA_LAN, connection(5)));
    EXPECT_EQ(h.handled.size(), 1u);
}

// What senders can make the reassembler hold is bounded in bytes, in senders
// and in age; each bound drops the command it stops, with a log.
TEST_F(CHtaParserTest, PendingPacketsAreBounded)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::function<void(CHtaParser&)> feed;
        std::size_t handled;         // commands joined and handled
        std::size_t pendingSenders;  // left waiting afterwards
        const char* log;             // logged once
    };
    auto send = [](CHtaParser& parser, const std::vector<uint8_t>& packet, uintptr_t sender) {
        parser.setInputFrame(makeFrame(packet, FrameChannelType_HTA_LAN, connection(sender)));
    };
    // Packets of one command that carry nothing but their heads, more of
    // them than the bytes bound holds; the count says one more will come.
    auto heads = [](std::size_t count) {
        // No payload and a 32-byte sub-header give packets of 48 bytes. As the count field says
        // count + 1, the command cannot become complete, and the bytes bound has to end it.
        auto cmd = split(0, 1, false, 32);
        std::vector<std::vector<uint8_t>> packets;
        for (std::size_t i = 0; i < count; ++i) {
            auto packet = cmd.packets[0];
            packet[16 + 8] = static_cast<uint8_t>(count + 1);
            packet[16 + 9] = static_cast<uint8_t>((count + 1) >> 8);
            packet[16 + 10] = static_cast<uint8_t>(i);
            packet[16 + 11] = static_cast<uint8_t>(i >> 8);
            packets.push_back(packet);
        }
        return packets;
    };
    // With the bound of 131070 bytes, the division gives 2730 packets, which take 131040 bytes.
    // The one added makes 131088 and passes the bound with the very last packet, so no sender is
    // left pending afterwards.
    const std::size_t headsOverBound = CHtaBuilder::kMaxPendingBytes / 48 + 1;
    const Case cases[] = {
        {"a split command beyond the bytes bound",
         [&](CHtaParser& parser) {
             for (const auto& packet : heads(headsOverBound)) {
                 send(parser, packet, 1);
             }
         },
         0, 0, "split command dropped: more than 131070 bytes pending"},
        {"the largest command still fits, split into packets of 48 payload bytes",
         [&](CHtaParser& parser) {
             // 64984 bytes in 1354 parts round up to chunks of 48. With their heads the packets
             // take 1354 * 48 + 64984 = 129976 bytes, still below 131070, so the cost of small
             // packets does not shut out the largest command.
             for (const auto& packet : split(CHtaBuilder::kMaxJoinedLength - 16, 1354, false, 32).packets) {
                 send(parser, packet, 1);
             }
         },
         1, 0, nullptr},
        {"one UDP host more than the senders bound pushes out the one that waited longest",
         [&](CHtaParser& parser) {
             const auto cmd = split(40, 2);
             const uint32_t last = CHtaBuilder::kMaxPendingUdpSenders + 1;
             for (uint32_t host = 1; host <= last; ++host) {
                 parser.setInputFrame(fromUdp(cmd.packets[0], kNetwork + host, 5000));
                 // The step of 1 ms gives the hosts different ages, so that host 1 is clearly the
                 // one that has waited longest.
                 ManualClock::advance(1ms);
             }
             // Completing this command takes one sender off the list. The packet of host 1 that
             // follows then waits as a new sender, which brings the count back to the bound.
             parser.setInputFrame(fromUdp(cmd.packets[1], kNetwork + last, 5000));  // joined
             parser.setInputFrame(fromUdp(cmd.packets[1], kNetwork + 1, 5000));     // its first packet is gone
         },
         1, CHtaBuilder::kMaxPendingUdpSenders, "senders have split commands pending"},
        {"a command whose next packet comes after the time-out",
         [&](CHtaParser& parser) {
             const auto cmd = split(40, 2);
             send(parser, cmd.packets[0], 1);
             // Exactly the time-out is already too late, while 1 ms less, in the next case, is
             // still in time. The late packet stays pending by itself, hence the one sender left.
             ManualClock::advance(CHtaBuilder::kPendingTimeout);
             send(parser, cmd.packets[1], 1);
         },
         0, 1, "split command dropped: 1 packets, no further packet for 10 s"},
        {"a command whose next packet comes just before the time-out",
         [&](CHtaParser& parser) {
             const auto cmd = split(40, 2);
             send(parser, cmd.packets[0], 1);
             ManualClock::advance(CHtaBuilder::kPendingTimeout - 1ms);
             send(parser, cmd.packets[1], 1);
         },
         1, 0, nullptr},
        {"an expired sender is dropped when any other sender's packet comes",
         [&](CHtaParser& parser) {
             const auto cmd = split(40, 2);
             send(parser, cmd.packets[0], 1);
             ManualClock::advance(CHtaBuilder::kPendingTimeout);
             // The one sender left is sender 2, whose first packet has just come; sender 1 sent
             // nothing more and is gone all the same.
             send(parser, cmd.packets[0], 2);
         },
         0, 1, "split command dropped: 1 packets, no further packet for 10 s"},
    };
    ManualClock clock;
    auto& h = handler();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Parser and handler are shared by the cases, so pending packets and handled commands are
        // emptied by hand to let each case count from zero.
        CHtaBuilder::releaseInstance();
        h.handled.clear();
        LogCapture log;
        c.feed(m_parser);
        EXPECT_EQ(h.handled.size(), c.handled);
        EXPECT_EQ(CHtaBuilder::pendingSenders(), c.pendingSenders);
        // With no sender left the right side is 0, so this also checks that a joined or dropped
        // command gives its bytes back.
        EXPECT_LE(CHtaBuilder::pendingBytes(), c.pendingSenders * CHtaBuilder::kMaxPendingBytes);
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u);
        } else {
            EXPECT_EQ(log.count("split command dropped"), 0u);
        }
    }
}

// A split command belongs to its sender: whatever other senders start, host
// A's command is joined, unless A's own kind fills its own bound.
TEST_F(CHtaParserTest, SplitCommandsOfOthersNeverPushOutAHostsCommand)
{
    using namespace std::chrono_literals;
    // hostA and other dress a packet up as coming from some sender. other also gets a running
    // number, which it turns into a different connection, address or port for each call.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<SFrameWrapper>(const std::vector<uint8_t>&)> hostA;
        std::function<std::shared_ptr<SFrameWrapper>(const std::vector<uint8_t>&, uint32_t)> other;
        uint32_t others;
    };
    // Twice the UDP bound, so the UDP senders of a case overrun that bound by themselves. In the
    // mixed cases numbers below many become connections and the rest UDP senders, which makes 2 *
    // many in all.
    const uint32_t many = 2 * CHtaBuilder::kMaxPendingUdpSenders;
    const auto fromLine = [](const std::vector<uint8_t>& packet) {
        auto frame = makeFrame(packet, FrameChannelType_HTA_RS232);
        frame->interface.handle = 9;
        return frame;
    };
    const Case cases[] = {
        {"TCP connections, then UDP senders, beside a connection",
         [](const auto& packet) { return fromConnection(packet, 1); },
         [many](const auto& packet, uint32_t i) {
             return i < many ? fromConnection(packet, 100 + i) : fromUdp(packet, kNetwork + i, 5000);
         },
         2 * many},
        {"UDP senders of another host, each from a port of its own, beside a UDP host",
         [](const auto& packet) { return fromUdp(packet, kNetwork + 1, 5000); },
         [](const auto& packet, uint32_t i) { return fromUdp(packet, kNetwork + 2, uint16_t(6000 + i)); }, many},
        {"TCP connections and UDP senders beside a serial line", fromLine,
         [many](const auto& packet, uint32_t i) {
             return i < many ? fromConnection(packet, 100 + i) : fromUdp(packet, kLoopback, uint16_t(6000 + i));
         },
         2 * many},
    };
    ManualClock clock;
    auto& h = handler();
    const auto a = split(40, 2, false, 16, 0x0A0A);
    const auto others = split(40, 2, false, 16, 0x0B0B);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CHtaBuilder::releaseInstance();
        h.handled.clear();
        // Host A starts first, so its command is the oldest throughout, and a rule that simply
        // dropped the longest waiting sender would hit it. The others send just their first
        // packets, so the single handled command must be A's.
        m_parser.setInputFrame(c.hostA(a.packets[0]));
        for (uint32_t i = 0; i < c.others; ++i) {
            ManualClock::advance(1ms);
            m_parser.setInputFrame(c.other(others.packets[0], i));
        }
        EXPECT_LE(CHtaBuilder::pendingSenders(true), CHtaBuilder::kMaxPendingUdpSenders);
        m_parser.setInputFrame(c.hostA(a.packets[1]));
        ASSERT_EQ(h.handled.size(), 1u);
        EXPECT_EQ(le16(h.handled[0], 12), 0x0A0A);
        EXPECT_EQ(std::vector<uint8_t>(h.handled[0].begin() + 16, h.handled[0].end()), a.payload);
    }

    // Local programs are hosts of their own: the one that waited longest goes.
    CHtaBuilder::releaseInstance();
    h.handled.clear();
    for (uint16_t port = 1; port <= CHtaBuilder::kMaxPendingUdpSenders + 1; ++port) {
        ManualClock::advance(1ms);
        m_parser.setInputFrame(fromUdp(a.packets[0], kLoopback, port));
    }
    m_parser.setInputFrame(fromUdp(a.packets[1], kLoopback, 2));
    EXPECT_EQ(h.handled.size(), 1u);
    m_parser.setInputFrame(fromUdp(a.packets[1], kLoopback, 1));  // its first packet is gone
    EXPECT_EQ(h.handled.size(), 1u);
}

// A held packet counts what it takes in memory, not its length on the wire: 2,000 packets of 48
// bytes take far more than their 96,000 bytes, and the count covers what the allocator handed out.
TEST_F(CHtaParserTest, HeldPacketsCountTheMemoryTheyTake)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no counts of its own";
#endif
    constexpr std::size_t kPackets = 2000;
    const auto packets = split(kPackets * 0, kPackets, false, 32).packets;  // 48 bytes each
    ASSERT_EQ(packets[0].size(), 48u);
    // Creates the builder before the first reading, so that its own allocation is not taken for
    // memory of the packets.
    CHtaBuilder::getInstance();
    const std::size_t before = mallinfo2().uordblks;
    // Stops one packet short, so 1999 packets stay held and the command is not joined while it is
    // measured.
    for (std::size_t i = 0; i + 1 < kPackets; ++i) {
        m_parser.setInputFrame(fromConnection(packets[i], 1));
    }
    const std::size_t taken = mallinfo2().uordblks - before;
    const std::size_t counted = CHtaBuilder::heldMemory();
    // 5 * 48 * 1999 is 479760 bytes, against 95952 on the wire. Bounds on wire bytes alone would
    // therefore say little about the memory in use.
    EXPECT_GT(taken, 5 * 48 * (kPackets - 1)) << "a packet costs far more than its bytes";
    EXPECT_GE(counted, taken);
    // The count may lie up to a quarter above what was taken but not below it, since a count that
    // is too low would let the real use grow past the memory bounds.
    EXPECT_LE(counted, taken + taken / 4);

    CHtaBuilder::dropPending(connection(1), 1);
    EXPECT_EQ(CHtaBuilder::heldMemory(), 0u);
}

// Past a host's share, that host's own oldest command goes; past the total, the oldest command of
// the host that holds the most, and so past what the commands waiting for their turn leave of the
// bound held packets share with them. The others keep theirs and complete them; a serial line's
// command is never pushed out by another host. Every packet here costs one unit `c`; one line says
// so.
TEST_F(CHtaParserTest, PastTheMemoryBoundsTheOldestCommandOfTheHostHoldingMostGoes)
{
    using namespace std::chrono_literals;
    constexpr uint32_t kNetworkHostA = kNetwork + 1;
    const auto cmd = split(3 * 40, 3, false, 16, 0x0C0C);
    // The packets are 16 + 16 + 40 = 72 bytes each and so cost the same. This lets the table give
    // bounds and holdings as numbers of packets; the assertion stops the test if the costs ever
    // differ.
    const std::size_t c = CHtaBuilder::heldPacketCost(cmd.packets[0].size());
    ASSERT_EQ(CHtaBuilder::heldPacketCost(cmd.packets[2].size()), c);
    const auto line = [](const std::vector<uint8_t>& packet) {
        auto frame = makeFrame(packet, FrameChannelType_FATA_RS232);
        frame->interface.handle = 9;
        return frame;
    };
    using Sender = std::function<std::shared_ptr<SFrameWrapper>(const std::vector<uint8_t>&)>;
    const Sender local1 = [](const auto& p) { return fromConnection(p, 1); };
    const Sender local2 = [](const auto& p) { return fromConnection(p, 2); };
    const Sender local5 = [](const auto& p) { return fromConnection(p, 5); };
    // Host A (one address of the network) by two connections and a UDP port.
    const Sender a3 = [](const auto& p) { return fromConnection(p, 3, kNetworkHostA); };
    const Sender a4 = [](const auto& p) { return fromConnection(p, 4, kNetworkHostA); };
    const Sender aUdp = [](const auto& p) { return fromUdp(p, kNetworkHostA, 5000); };
    const Sender fromLine = line;

    // A step either feeds one packet of cmd from sender or, when closes is set, closes that
    // connection; sender and packet are then not used.
    struct Step {
        Sender sender;
        std::size_t packet;
        std::size_t closes = 0;  // a connection closing instead (its handle)
    };
    struct Case {
        const char* what;
        std::size_t share;  // in packets
        std::size_t total;
        std::vector<Step> fill;      // the last step passes a bound
        const char* line;            // what is logged, once
        std::vector<Step> complete;  // the others' last packets: each completes a command
        Sender loser;                // its next packets complete nothing
        std::size_t waiting = 0;     // commands waiting for their turn, in units
        std::size_t together = 0;    // the bound held and waiting share, in units (0: none)
    };
    // In the first case the ninth packet passes the total of 8. Host A holds 3 units, 1 by a3 and
    // 2 by a4, and each local program 2, so a3's older command goes and 8 remain. In the second,
    // host A reaches 2 + 1 + 2 = 5 with a share of 4 and loses its oldest, that of aUdp. In the
    // third, the serial line holds 2 units but is spared; local1, which comes to 2 with the last
    // packet, goes rather than local2 with 1.
    const Case cases[] = {
        {"past the total: host A holds the most, its oldest command goes",
         100,
         8,
         {{a3, 0}, {local1, 0}, {local1, 1}, {a4, 0}, {a4, 1}, {local2, 0}, {local2, 1}, {local5, 0}, {local5, 1}},
         "split commands hold",
         {{nullptr, 0, 5}, {local1, 2}, {a4, 2}, {local2, 2}},
         a3},
        {"past its share: host A loses its own oldest, the local program keeps its command",
         4,
         100,
         {{aUdp, 0}, {aUdp, 1}, {a4, 0}, {local1, 0}, {local1, 1}, {a3, 0}, {a3, 1}},
         "its host holds",
         {{local1, 2}, {a3, 2}, {a4, 1}, {a4, 2}},
         aUdp},
        {"past the total beside a serial line: the line that holds the most keeps its command",
         100,
         4,
         {{fromLine, 0}, {fromLine, 1}, {local1, 0}, {local2, 0}, {local1, 1}},
         "split commands hold",
         {{fromLine, 2}, {local2, 1}, {local2, 2}},
         local1},
        {"past what the waiting commands leave: host A holds the most, its oldest command goes",
         100,
         100,
         {{a3, 0}, {local1, 0}, {local1, 1}, {a4, 0}, {a4, 1}, {local2, 0}, {local2, 1}, {local5, 0}, {local5, 1}},
         "split commands hold",
         {{nullptr, 0, 5}, {local1, 2}, {a4, 2}, {local2, 2}},
         a3,
         92,
         100},
    };
    ManualClock clock;
    auto& h = handler();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        CHtaBuilder::releaseInstance();
        // A case without a bound of its own takes the program's. The last case sets 100 units with
        // 92 waiting, which leaves 8 for held packets: the same limit as the total in the first
        // case, reached by another way, so the same command has to go.
        const std::size_t together = k.together != 0 ? k.together * c : CHtaBuilder::kMaxHeldAndQueuedMemory;
        CHtaBuilder::setHeldMemoryLimitsForTesting(k.share * c, k.total * c, together);
        const std::size_t waiting = k.waiting * c;
        // The value is captured by copy, because the builder may call the function after this pass
        // of the loop has ended.
        CHtaBuilder::setQueuedMemory([waiting] { return waiting; });
        h.handled.clear();
        LogCapture log;
        for (const auto& step : k.fill) {
            ManualClock::advance(1ms);
            m_parser.setInputFrame(step.sender(cmd.packets[step.packet]));
            EXPECT_LE(CHtaBuilder::heldMemory(), k.total * c);
            // Checked after each packet, not just at the end. In the last case the right side is
            // 100 units, as 92 + 1 is less; the second term would matter if the waiting commands
            // alone filled the bound, and would then allow one held packet.
            EXPECT_LE(CHtaBuilder::heldMemory() + waiting, std::max(together, waiting + c));
        }
        // The bound is passed once, by the last step of fill, and dropping one command must be
        // enough to get back under it. A second drop would mean that a host lost more than
        // necessary.
        EXPECT_EQ(log.count(spdlog::level::warn, k.line), 1u);
        EXPECT_EQ(log.count("split command dropped"), 1u);
        for (const auto& step : k.complete) {
            if (step.closes != 0) {
                CHtaBuilder::dropPending(connection(step.closes), step.closes);
                continue;
            }
            m_parser.setInputFrame(step.sender(cmd.packets[step.packet]));
        }
        // A command is finished by its packet with index 2, so those steps give the number
        // expected: 3 in the first case, where the closing connection adds none.
        const std::size_t completed = std::count_if(k.complete.begin(), k.complete.end(), [](const Step& step) {
            return step.closes == 0 && step.packet == 2;
        });
        ASSERT_EQ(h.handled.size(), completed);
        for (const auto& joined : h.handled) {
            EXPECT_EQ(std::vector<uint8_t>(joined.begin() + 16, joined.end()), cmd.payload);
        }
        // If packet 0 of the loser were still held, these two packets would complete its command
        // and raise the count.
        m_parser.setInputFrame(k.loser(cmd.packets[1]));
        m_parser.setInputFrame(k.loser(cmd.packets[2]));
        EXPECT_EQ(h.handled.size(), completed) << "the loser's first packet is gone";
    }
    // Replaces the function of the last case, which reports 92 units as waiting, with an empty
    // one.
    CHtaBuilder::setQueuedMemory({});
}

// With the program's own bounds: one address of the network holds at most 4 MiB of split
// commands however many connections it opens, all hosts together at most 32 MiB; connections that
// close give all of it back.
TEST_F(CHtaParserTest, HeldPacketsStayWithinFourMiBPerHostAndThirtyTwoInAll)
{
    // Just the first packets are sent below. No command becomes complete, so it does not matter
    // that the joined payload would be far beyond 65000 bytes.
    const auto big = split(2 * 64900, 2);  // a first packet of 64,932 bytes
    LogCapture log;
    // 100 packets of 64932 bytes make 6493200 bytes. 4 MiB is 4194304, which is room for 64 of
    // them at the very most, so this one address must run into its share.
    for (uintptr_t n = 1; n <= 100; ++n) {
        m_parser.setInputFrame(fromConnection(big.packets[0], n, kNetwork + 1));
    }
    EXPECT_LE(CHtaBuilder::heldMemory(), 4u << 20);
    // The lower limit keeps the test from passing when far too much is dropped: the use must end
    // less than two packet costs below the bound.
    EXPECT_GT(CHtaBuilder::heldMemory(), (4u << 20) - 2 * CHtaBuilder::heldPacketCost(big.packets[0].size()));
    for (uintptr_t n = 101; n <= 700; ++n) {
        m_parser.setInputFrame(fromConnection(big.packets[0], n));
    }
    EXPECT_LE(CHtaBuilder::heldMemory(), 32u << 20);
    EXPECT_GT(CHtaBuilder::heldMemory(), (32u << 20) - 2 * CHtaBuilder::heldPacketCost(big.packets[0].size()));
    // At least 36 commands of the first hundred connections alone are dropped, yet the log has one
    // line for each bound and not one for each command.
    EXPECT_EQ(log.count("split command dropped"), 2u) << "one line for each bound";

    // This includes connections whose command was dropped before. Closing those must not take
    // their memory off the count a second time, or the sum would not end at exactly 0.
    for (uintptr_t n = 1; n <= 700; ++n) {
        CHtaBuilder::dropPending(connection(n), n);
    }
    EXPECT_EQ(CHtaBuilder::heldMemory(), 0u);
    EXPECT_EQ(CHtaBuilder::pendingSenders(), 0u);
}

// Host frames arrive on the main loop thread and on the UDP thread at once.
TEST_F(CHtaParserTest, TwoThreadsFeedingSplitCommands)
{
    auto& h = handler();
    constexpr int kCommands = 200;
    // n sets both the payload length, 61 or 62 bytes, and the connection, 11 or 12. The size of a
    // joined command thus tells which thread sent it, and a mixture of both would not reach the
    // right counts.
    auto feed = [this](uintptr_t n) {
        for (int i = 0; i < kCommands; ++i) {
            for (const auto& packet : split(60 + n, 3).packets) {
                m_parser.setInputFrame(makeFrame(packet, FrameChannelType_HTA_LAN, connection(10 + n)));
            }
        }
    };
    std::thread a(feed, 1);
    std::thread b(feed, 2);
    // handled is a plain vector filled through the one shared handler, so it is read after both
    // threads have ended. While they run, the test relies on the parser to let one command at a
    // time into the handler.
    a.join();
    b.join();
    ASSERT_EQ(h.handled.size(), 2u * kCommands);
    std::size_t sizes[2] = {0, 0};
    for (const auto& joined : h.handled) {
        ASSERT_TRUE(joined.size() == 16 + 61 || joined.size() == 16 + 62);
        // A joined size of 77 gives index 0 and 78 gives index 1; the assertion above keeps other
        // sizes from reaching past the array.
        ++sizes[joined.size() - 16 - 61];
    }
    EXPECT_EQ(sizes[0], static_cast<std::size_t>(kCommands));
    EXPECT_EQ(sizes[1], static_cast<std::size_t>(kCommands));
}
