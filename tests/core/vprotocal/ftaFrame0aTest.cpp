// Board-information answers (FPGA command 0x0A) through a parser, as the
// event loop delivers them: bursts joined per channel and handed on once
// complete, broken bursts dropped, damaged packets kept as their header, and
// the bounds on an answer whose final packet never comes.
#include "core/parser/CAbstractParser.h"
#include "core/vprotocal/fta_frame/CFpgaToArmFrame0a.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "runtime/app/CCenterManager.h"
#include "sim/CBoardInfoPacketBuilder.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hostframe_test::LogCapture;
using hostframe_test::ManualClock;

namespace {
using B = CBoardInfoPacketBuilder;
using Bytes = B::Bytes;

// Takes the device hub's place as receiver and keeps every hand-over as a list of its own, so
// answers.size() counts the answers and answers[i].size() the packets in one. The lists hold the
// same shared wrappers the handler passed on, which lets a test compare them by pointer.
class Recorder : public IFrame0AUpdate {
public:
    void Frame0AUpdateData(const std::list<std::shared_ptr<SFrameWrapper>>& frames) override
    {
        answers.push_back(frames);
    }
    std::vector<std::list<std::shared_ptr<SFrameWrapper>>> answers;
};

// Slots run from 1 to the number of cards. The tests count on burst() making one packet per card,
// so chassis(3) gives a burst of three and chassis(1) a single packet that is its own final one.
std::vector<B::SRecord> chassis(std::size_t cards)
{
    std::vector<B::SRecord> records;
    for (std::size_t i = 0; i < cards; ++i) {
        B::SRecord r;
        r.slot = static_cast<uint16_t>(i + 1);
        r.boardType = 0x24;
        r.majorVersion = 1;
        records.push_back(r);
    }
    return records;
}

// Copies exactly bufferSize bytes, so comparing the results checks the frame's length as well as
// its contents.
Bytes bytesOf(const SFrameWrapper& w)
{
    return Bytes(w.data.get(), w.data.get() + w.bufferSize);
}

// A fresh parser, so that each test gets a handler of its own, created by
// name as the program creates it; the recorder replaces the device hub.
class Frame0aTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The centre manager names the hub as the receiver of new handlers.
        CCenterManager::getInstance();
        // The probe only lets the parser pick the handler for this kind of frame. It is not put
        // through setInputFrame, as feed() does with the packets under test.
        auto probe = packet(B::burst(chassis(1))[0]);
        m_handler = std::dynamic_pointer_cast<CFpgaToArmFrame0a>(m_parser.getBaseFrame(probe));
        ASSERT_TRUE(m_handler) << "no handler registered as CFpgaToArmFrame0a";
        // The handler attaches the hub first.
        const auto receivers = m_handler->copyReceivers();
        // Fatal on purpose: the lines below dereference receivers.begin().
        ASSERT_EQ(receivers.size(), 1u);
        EXPECT_EQ(receivers.begin()->second,
                  static_cast<IFrame0AUpdate*>(CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()));
        // The hub must go before any packet is fed, or the tests' answers would reach it too.
        // Afterwards the recorder is the only receiver.
        m_handler->DetachReceiver(receivers.begin()->second);
        m_handler->AttachReceiver(&m_recorder, ExecutionPriority_High);
    }

    static std::shared_ptr<SFrameWrapper> packet(const Bytes& bytes,
                                                 EFrameChannelType channel = FrameChannelType_FTA_LAN)
    {
        auto w = std::make_shared<SFrameWrapper>();
        w->channelType = channel;
        w->setData(bytes.data(), bytes.size());
        return w;
    }
    // Returns the wrapper it fed, so that a test can check that this very object, not just equal
    // bytes, was handed on.
    std::shared_ptr<SFrameWrapper> feed(const Bytes& bytes, EFrameChannelType channel = FrameChannelType_FTA_LAN)
    {
        auto w = packet(bytes, channel);
        m_parser.setInputFrame(w);
        return w;
    }

    CAbstractParser m_parser;
    std::shared_ptr<CFpgaToArmFrame0a> m_handler;
    Recorder m_recorder;
};
}  // namespace

TEST_F(Frame0aTest, AnswerIsHandedOnOnceCompleteWithItsPacketsInOrder)
{
    std::vector<std::shared_ptr<SFrameWrapper>> sent;
    for (const Bytes& p : B::burst(chassis(3))) {
        // Checked before each packet, the last included, so an answer handed on after two of its
        // three packets would fail here.
        EXPECT_TRUE(m_recorder.answers.empty());
        sent.push_back(feed(p));
    }
    ASSERT_EQ(m_recorder.answers.size(), 1u);
    // Compares shared pointers: the same wrapper objects must come out, in the order they were
    // fed.
    EXPECT_EQ(std::vector<std::shared_ptr<SFrameWrapper>>(m_recorder.answers[0].begin(), m_recorder.answers[0].end()),
              sent);
    EXPECT_EQ(m_handler->pendingPackets(FrameChannelType_FTA_LAN), 0u);

    // A one-packet answer goes at once.
    feed(B::burst(chassis(1))[0]);
    ASSERT_EQ(m_recorder.answers.size(), 2u);
    EXPECT_EQ(m_recorder.answers[1].size(), 1u);
}

TEST_F(Frame0aTest, BurstWithAPacketMissingOrOutOfOrderIsDropped)
{
    const std::vector<Bytes> burst = B::burst(chassis(3));
    feed(burst[0]);
    feed(burst[2]);  // packet 1 lost: two packets for a count of 3
    EXPECT_TRUE(m_recorder.answers.empty());
    EXPECT_EQ(m_handler->pendingPackets(FrameChannelType_FTA_LAN), 0u);

    // Here the number of packets is right when index 2 ends the burst, so only the order can get
    // it dropped. The case above had the order right but a packet too few.
    feed(burst[1]);
    feed(burst[0]);
    feed(burst[2]);  // three packets, indexes 1, 0, 2
    EXPECT_TRUE(m_recorder.answers.empty());

    // The next whole answer goes through.
    for (const Bytes& p : burst) {
        // Also shows that nothing of the two dropped bursts is left: a leftover packet would make
        // this answer longer than three or get it dropped as well.
        feed(p);
    }
    ASSERT_EQ(m_recorder.answers.size(), 1u);
    EXPECT_EQ(m_recorder.answers[0].size(), 3u);
}

TEST_F(Frame0aTest, ChannelsAreJoinedApart)
{
    const std::vector<Bytes> lan = B::burst(chassis(2));
    const std::vector<Bytes> spi = B::burst(chassis(3));
    // The bursts are interleaved as LAN 0, SPI 0, SPI 1, LAN 1. With one shared queue the last LAN
    // packet would be the fourth in line for a count of 2; joined apart, it completes the LAN
    // answer while two SPI packets still wait.
    feed(lan[0], FrameChannelType_FTA_LAN);
    feed(spi[0], FrameChannelType_FTA_SPI);
    feed(spi[1], FrameChannelType_FTA_SPI);
    feed(lan[1], FrameChannelType_FTA_LAN);
    ASSERT_EQ(m_recorder.answers.size(), 1u);
    EXPECT_EQ(m_recorder.answers[0].size(), 2u);
    EXPECT_EQ(m_recorder.answers[0].front()->channelType, FrameChannelType_FTA_LAN);
    feed(spi[2], FrameChannelType_FTA_SPI);
    ASSERT_EQ(m_recorder.answers.size(), 2u);
    EXPECT_EQ(m_recorder.answers[1].size(), 3u);
    EXPECT_EQ(m_recorder.answers[1].back()->channelType, FrameChannelType_FTA_SPI);
}

TEST_F(Frame0aTest, LengthRulesKeepGoodPacketsWholeAndDamagedOnesAsTheirHeader)
{
    const Bytes record = B::record(chassis(1)[0]);
    const Bytes good = B::packet({record}, 1, 0);
    struct Case {
        const char* name;
        Bytes bytes;
        bool whole;       // handed on as received
        const char* log;  // expected error line, for damaged packets
    };
    // Offset 22 holds the length of all records and offset 24 the first record's own length. A
    // record here takes 32 bytes, so a second one starts at 24 + 32 = 56.
    Bytes zeroRecords = good;
    B::putU16(zeroRecords, 22, 0);
    // 3433 bytes would also run past the 56 received, yet the expected line is the one for the
    // maximum, so that check has to come first. The same goes for the record length of 3457 below.
    Bytes overMax = good;
    B::putU16(overMax, 22, 3433);
    Bytes pastEnd = good;
    B::putU16(pastEnd, 22, 40);  // 24 + 40 > 56 received
    Bytes zeroRecord = B::packet({record, record}, 1, 0);
    B::putU16(zeroRecord, 24 + 32, 0);
    // Only 32 bytes remain for the second record, so 33 is one too many. The first record has been
    // accepted by then, hence boardInfoCnt=1 in the log.
    Bytes recordTooLong = B::packet({record, record}, 1, 0);
    B::putU16(recordTooLong, 24 + 32, 33);
    Bytes recordOverMax = good;
    B::putU16(recordOverMax, 24, 3457);
    Bytes tail = good;  // bytes beyond the records are not records
    tail.resize(good.size() + 8, 0xEE);
    const std::vector<Case> cases = {
        {"one record", good, true, nullptr},
        {"two records", B::packet({record, record}, 1, 0), true, nullptr},
        {"bytes after the records", tail, true, nullptr},
        {"records length 0", zeroRecords, false, "Fpga Frame len over, len = 0"},
        {"records length 3433", overMax, false, "Fpga Frame len over, len = 3433"},
        {"records past the end", pastEnd, false, "Fpga Frame len over received, len = 40, received = 56"},
        {"record length 0", zeroRecord, false, "Fpga Frame each board len error, boardInfoCnt=1"},
        {"record past the rest", recordTooLong, false, "Fpga Frame each board len error, boardInfoCnt=1"},
        {"record length 3457", recordOverMax, false, "Fpga Frame each board len over, len = 3457"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_recorder.answers.clear();
        // A fresh capture for each case, so the counts below take in only this packet's lines.
        LogCapture log;
        feed(c.bytes);
        ASSERT_EQ(m_recorder.answers.size(), 1u);
        ASSERT_EQ(m_recorder.answers[0].size(), 1u);
        const SFrameWrapper& delivered = *m_recorder.answers[0].front();
        if (c.whole) {
            EXPECT_EQ(bytesOf(delivered), c.bytes);
            EXPECT_EQ(log.count(spdlog::level::err, "Fpga Frame"), 0u);
        } else {
            // A damaged packet is still delivered, cut to its 24-byte header with the records
            // length set to 0, so the receiver finds no records in it but the answer is still
            // completed.
            Bytes header(c.bytes.begin(), c.bytes.begin() + 24);
            header[22] = header[23] = 0;
            EXPECT_EQ(bytesOf(delivered), header);
            EXPECT_EQ(log.count(spdlog::level::err, c.log), 1u);
            // Board 36 is the 0x24 set in chassis().
            EXPECT_EQ(log.count(spdlog::level::err, "0a Frame Error slot1 board36"), 1u);
        }
    }
}

TEST_F(Frame0aTest, PacketsUnderFiftySixBytesAreDropped)
{
    const Bytes good = B::burst(chassis(1))[0];
    // 56 is the 24-byte header plus one 32-byte record. One byte less and nothing is handed on,
    // not even the header, unlike the damaged packets of the test above.
    ASSERT_EQ(good.size(), 56u);
    LogCapture log;
    feed(Bytes(good.begin(), good.begin() + 55));
    EXPECT_TRUE(m_recorder.answers.empty());
    EXPECT_EQ(log.count(spdlog::level::err, "bufferSize error, fw->bufferSize = 55"), 1u);
    feed(good);
    EXPECT_EQ(m_recorder.answers.size(), 1u);
}

TEST_F(Frame0aTest, AnAnswerWhoseFinalPacketNeverComesIsBounded)
{
    ManualClock clock;
    LogCapture log;
    // A sender that never sends a final packet: at most one answer's worth is kept.
    const Bytes first = B::burst(chassis(2))[0];
    // Each packet is index 0 of a count of 2, so none is final. The 256th makes the handler drop
    // the whole queue, with a single log line for all of them.
    for (int i = 0; i < 256; ++i) {
        feed(first);
    }
    EXPECT_EQ(m_handler->pendingPackets(FrameChannelType_FTA_LAN), 0u);
    EXPECT_EQ(log.count(spdlog::level::err, "dropped: 256 packets"), 1u);

    // Nor is a started answer kept for ever.
    feed(first);
    // Moves the manual clock instead of sleeping. The packet fed next finds the first one overdue,
    // and as nothing is pending afterwards, that late packet is not kept as the start of a new
    // answer either.
    ManualClock::advance(std::chrono::seconds(11));
    feed(first);
    EXPECT_EQ(m_handler->pendingPackets(FrameChannelType_FTA_LAN), 0u);
    EXPECT_EQ(log.count(spdlog::level::err, "final packet overdue"), 1u);
    EXPECT_TRUE(m_recorder.answers.empty());
}
