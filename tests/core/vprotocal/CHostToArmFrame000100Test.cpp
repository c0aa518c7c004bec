/*
 * Exercises the handler that answers a host query: it reads an answer id from the request, has the
 * object factory build the class named after that id, and frames what the class writes. Most tests
 * build a request with query(), pass it through QueryCommand::run() and compare the returned
 * frames byte by byte. The factory builds the answer object inside run(), so test and answer meet
 * in the one SeenByAnswer behind seen(): a test sets length and cost beforehand, and CDetect7e02
 * records there what it was handed. That state outlives a test, so the fixture resets it.
 */
#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame000100.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

using namespace hostframe_test;

namespace {
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kTestId = 0x7e02;
// No class named CDetect7e0f may be registered in this test program, because the empty-answer test
// relies on that lookup failing.
constexpr uint16_t kUnknownId = 0x7e0f;

// What the last CDetect7e02 saw and how long an answer it writes.
struct SeenByAnswer {
    // Like cost, this is an input that the test sets before run(); the other fields are written by
    // doDetect().
    uint32_t length = 0;
    uint32_t capacity = 0;
    // Only compared with an address or with null. A null after run() shows that
    // CDetect7e02::doDetect() was not called since the last reset.
    CHostToArmFrame000100* query = nullptr;
    std::size_t requestLength = 0;
    uint32_t requestParameter = 0;  // payload bytes 8-11
    std::string debug;
    std::chrono::milliseconds cost{0};
};
SeenByAnswer& seen()
{
    static SeenByAnswer value;
    return value;
}

// Writes `length` bytes, byte i = i mod 251, and records what it was handed.
class CDetect7e02 : public IDataToHost {
public:
    // The name comes from outside, so CUpload7e02 can inherit this constructor and still report
    // its own class name.
    explicit CDetect7e02(std::string name) : IDataToHost(std::move(name)) { m_answerId = kTestId; }
    uint32_t doDetect() override
    {
        SeenByAnswer& s = seen();
        s.capacity = getCapacity();
        s.query = getHostToArmFrame000100();
        s.requestLength = getDetectData() != nullptr ? getDetectData()->length() : 0;
        s.requestParameter = getDetectData() != nullptr ? getDetectData()->u32(8) : 0;
        s.debug = getFrameWrapper() ? getFrameWrapper()->debug : "";
        // The clock moves inside doDetect(), so the cost falls within the time the handler
        // measures, without any real waiting.
        ManualClock::advance(s.cost);
        uint32_t written = 0;
        // Stops at the first byte putU8() refuses. With length 1600 and a capacity of 1536, bytes
        // 0 to 1535 are written and the loop ends there.
        while (written < s.length && putU8(written, static_cast<uint8_t>(written % 251))) {
            ++written;
        }
        // Claims the whole length even when it did not fit.
        return s.length;
    }
};
// Registered at file scope, so the entry exists before a test runs. The string must equal
// detectClassName(kTestId), or the handler would not find the class.
CObjectFactory::Register1<CDetect7e02> s_register("CDetect7e02");

// An answer id whose high byte is 0: what a request cut inside its answer id reads.
constexpr uint16_t kLowId = 0x00fe;
// Does not touch seen(), so a query answered by this class leaves seen().query null, just like one
// for which no class was built.
class CDetect00fe : public IDataToHost {
public:
    explicit CDetect00fe(std::string name) : IDataToHost(std::move(name)) { m_answerId = kLowId; }
    uint32_t doDetect() override { return putU8(0, 0xFE) ? 1 : 0; }
};
CObjectFactory::Register1<CDetect00fe> s_registerLow("CDetect00fe");

// Its push twin, as a handler creates it after a change.
class CUpload7e02 : public CDetect7e02 {
public:
    using CDetect7e02::CDetect7e02;
};

// Builds a request with a 20-byte payload, 36 bytes in all when no bitmap is present. The id goes
// low byte first into payload bytes 6-7, and bytes 8-11 hold 0x12345678 in the same order, so a
// wrong offset or byte order shows up in requestParameter.
SHostFrame query(uint16_t id, uint8_t flags, uint16_t sn = 0x3456)
{
    SHostFrame f;
    f.cmd = 0x0001;
    f.sub = 0x00;
    f.flags = flags;
    f.sn = sn;
    f.payload.assign(20, 0);
    f.payload[6] = static_cast<uint8_t>(id);
    f.payload[7] = static_cast<uint8_t>(id >> 8);
    f.payload[8] = 0x78;
    f.payload[9] = 0x56;
    f.payload[10] = 0x34;
    f.payload[11] = 0x12;
    return f;
}

// Selects the answer format: with this flag the answer comes in numbered packets with 26 header
// bytes and a capacity of 65000; without it, in one frame with 8 header bytes and a capacity of
// 1536.
constexpr uint8_t kLarge = 0x40;
constexpr uint8_t kAnswerWanted = 0x04;
bufferevent* const kConnection = reinterpret_cast<bufferevent*>(0x5000);

class QueryCommand : public ::testing::Test {
protected:
    // seen() is static, so without this reset a query pointer or cost from an earlier test would
    // leak into the next one.
    QueryCommand() { seen() = SeenByAnswer{}; }

    // Sends one request through the handler. The wrapper must be set before the handler is asked
    // whether it is ready and complete. Several tests call this repeatedly on the same m_handler,
    // so nothing of an earlier request may show in a later answer.
    CBaseFrame::FrameList run(const Bytes& request, EFrameChannelType channel = FrameChannelType_HTA_LAN)
    {
        m_request = makeFrame(request, channel, kConnection);
        m_handler.setFrameWrapper(m_request);
        EXPECT_TRUE(m_handler.isReady());
        EXPECT_TRUE(m_handler.isComplete());
        return m_handler.process();
    }

    ManualClock m_clock;
    CHostToArmFrame000100 m_handler{"CHostToArmFrame000100"};
    // Kept after run() because the handler changes this wrapper's buffer, and because a push
    // object created later takes its source and sequence number from it.
    std::shared_ptr<SFrameWrapper> m_request;
};

// Checks count bytes of the frame, starting at `at`, against the pattern starting at answer byte
// `from`. The pattern repeats every 251 bytes, which does not divide 1400, so swapped packets are
// noticed: answer byte 1400 is 145 and byte 2800 is 39. A failed ASSERT leaves only this function,
// and the calling test goes on.
void expectAnswerBytes(const Bytes& frame, std::size_t at, std::size_t from, std::size_t count)
{
    ASSERT_GE(frame.size(), at + count);
    for (std::size_t k = 0; k < count; ++k) {
        ASSERT_EQ(frame[at + k], (from + k) % 251) << "answer byte " << from + k;
    }
}
}  // namespace

TEST_F(QueryCommand, ShortAnswerFrame)
{
    seen().length = 300;
    const auto frames = run(query(kTestId, 0).bytes(), FrameChannelType_HTA_RS232);
    ASSERT_EQ(frames.size(), 1u);
    const Bytes f = frameBytes(*frames[0]);
    ASSERT_EQ(f.size(), 308u);
    // Bytes 3-4 hold the whole frame length, low byte first: 300 + 8 = 308 = 0x0134.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{0xF1, 0x00, 0x00, 0x34, 0x01, 0, 0, 0}));
    expectAnswerBytes(f, 8, 0, 300);
    // Goes back where the request came from, named after the answer class.
    EXPECT_EQ(frames[0]->interface.bev, kConnection);
    EXPECT_EQ(frames[0]->channelType, FrameChannelType_HTA_RS232);
    EXPECT_EQ(frames[0]->debug, "CDetect7e02");
    // What the answer class was handed.
    EXPECT_EQ(seen().capacity, 1536u);
    EXPECT_EQ(seen().query, &m_handler);
    EXPECT_EQ(seen().requestParameter, 0x12345678u);
    // The request is held in 8234 bytes whatever its own length, and its payload starts at offset
    // 16, so the answer class sees 8218 bytes even though the host sent 36.
    EXPECT_EQ(seen().requestLength, 8234u - 16);
}

TEST_F(QueryCommand, ShortAnswerIsLimitedToItsBuffer)
{
    LogCapture log;
    seen().length = 1600;
    const auto frames = run(query(kTestId, 0).bytes());
    ASSERT_EQ(frames.size(), 1u);
    const Bytes f = frameBytes(*frames[0]);
    // The answer claims 1600 bytes, but only the 1536 that fit are sent, and the length field
    // counts those plus the 8 header bytes.
    ASSERT_EQ(f.size(), 1536u + 8);
    EXPECT_EQ(le16(f, 3), 1544);
    expectAnswerBytes(f, 8, 0, 1536);
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF: T module/base/detectAnswer/detectAnswer:"), 1u);
}

struct PacketCase {
    // Answer length in bytes, followed by the data bytes expected in each packet, headers not
    // counted.
    uint32_t length;
    std::vector<std::size_t> dataSizes;
};

class QueryPackets : public QueryCommand, public ::testing::WithParamInterface<PacketCase> {};

TEST_P(QueryPackets, LargeAnswerComesInNumberedPackets)
{
    const PacketCase c = GetParam();
    seen().length = c.length;
    const auto frames = run(query(kTestId, kLarge, 0xBEEF).bytes());
    EXPECT_EQ(seen().capacity, 65000u);
    ASSERT_EQ(frames.size(), c.dataSizes.size());
    const std::size_t count = frames.size();
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const Bytes f = frameBytes(*frames[i]);
        ASSERT_EQ(f.size(), c.dataSizes[i] + 26);
        EXPECT_EQ(le16(f, 0), 0x00F9);
        EXPECT_EQ(f[2], 0x01);
        EXPECT_EQ(le16(f, 3), f.size());
        EXPECT_EQ(Bytes(f.begin() + 5, f.begin() + 8), (Bytes{0, 0, 0}));
        // The total covers the headers of all packets: for 2801 answer bytes in three packets it
        // is 2801 + 3 * 26 = 2879, and each packet repeats it.
        EXPECT_EQ(le32(f, 8), c.length + 26 * count);
        EXPECT_EQ(le16(f, 12), count);
        EXPECT_EQ(le16(f, 14), i);
        EXPECT_EQ(le16(f, 16), 0xBEEF);
        EXPECT_EQ(Bytes(f.begin() + 18, f.begin() + 26), Bytes(8, 0));
        expectAnswerBytes(f, 26, offset, c.dataSizes[i]);
        EXPECT_EQ(frames[i]->debug, "CDetect7e02");
        offset += c.dataSizes[i];
    }
}

// The lengths sit at the edges of the 1400-byte split: an empty answer still gives one packet,
// 1400 bytes fill exactly one, and 2801 leave a single byte for the third.
INSTANTIATE_TEST_SUITE_P(Lengths, QueryPackets,
                         ::testing::Values(PacketCase{300, {300}}, PacketCase{0, {0}}, PacketCase{1400, {1400}},
                                           PacketCase{2801, {1400, 1400, 1}}));

TEST_F(QueryCommand, UnknownOrMissingAnswerIdGivesTheEmptyAnswer)
{
    struct Case {
        Bytes request;
        uint8_t flags;
        Bytes expected;
    };
    SHostFrame tooShort = query(kTestId, 0);
    tooShort.payload.resize(6);  // ends before the answer id: asks for answer 0
    SHostFrame tooShortLarge = query(kTestId, kLarge, 0x0102);
    tooShortLarge.payload.resize(6);
    Bytes emptyPacket(26, 0);
    emptyPacket[0] = 0xF9;
    emptyPacket[2] = 0x01;
    emptyPacket[3] = 26;
    emptyPacket[8] = 26;
    emptyPacket[12] = 1;
    // Copied before the sequence number is written, since the two large requests differ only
    // there: 0x3456 is the default of query(), 0x0102 belongs to the shortened one.
    Bytes emptyPacketUnknown = emptyPacket;
    emptyPacketUnknown[16] = 0x56;
    emptyPacketUnknown[17] = 0x34;
    emptyPacket[16] = 0x02;
    emptyPacket[17] = 0x01;
    const Bytes emptyFrame{0xF1, 0x00, 0x00, 0x08, 0x00, 0, 0, 0};

    const Case cases[] = {
        {query(kUnknownId, 0).bytes(), 0, emptyFrame},
        {query(kUnknownId, kLarge).bytes(), kLarge, emptyPacketUnknown},
        {tooShort.bytes(), 0, emptyFrame},
        {tooShortLarge.bytes(), kLarge, emptyPacket},
    };
    for (const Case& c : cases) {
        LogCapture log;
        seen().length = 100;
        const auto frames = run(c.request);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frameBytes(*frames[0]), c.expected);
        EXPECT_EQ(seen().query, nullptr);  // the test answer was never created
        // Separates the 22-byte requests, 16 header bytes plus 6 of payload, from the 36-byte ones
        // whose id is complete but has no class.
        if (c.request.size() <= 33) {
            // The host's mistake is said once, as a warning, and no class is looked for answer 0.
            EXPECT_EQ(
                log.count(spdlog::level::warn, "a query of 22 bytes ends before its whole answer id, read as 0000"),
                1u);
            EXPECT_EQ(log.count(spdlog::level::err, ""), 0u);
            EXPECT_EQ(log.count("find className"), 0u);
        } else {
            EXPECT_EQ(log.count("find className = CDetect7e0f failed"), 1u);
        }
    }
}

// A request shorter than 34 bytes is still answered: the bytes it lacks read as 0. One that ends
// before its answer id (payload bytes 6-7, frame bytes 22-23) asks for answer 0, which no class
// builds, and gets the empty answer; one that ends inside it reads the id's high byte as 0.
TEST_F(QueryCommand, AShortQueryIsAnsweredWithItsMissingBytesReadAsZero)
{
    const Bytes emptyFrame{0xF1, 0x00, 0x00, 0x08, 0x00, 0, 0, 0};
    const Bytes testAnswer{0xF1, 0x00, 0x00, 0x0C, 0x00, 0, 0, 0, 0, 1, 2, 3};
    const Bytes lowAnswer{0xF1, 0x00, 0x00, 0x09, 0x00, 0, 0, 0, 0xFE};
    struct Case {
        std::size_t length;
        uint16_t id;
        Bytes expected;
        bool testAnswerBuilt;
        uint32_t parameter;  // payload bytes 8-11 as the answer class read them
    };
    const Case cases[] = {
        {16, kTestId, emptyFrame, false, 0},         {17, kTestId, emptyFrame, false, 0},
        {22, kTestId, emptyFrame, false, 0},         {23, kLowId, lowAnswer, false, 0},
        {23, 0x7e00 | kLowId, lowAnswer, false, 0},  // the high byte 0x7e is not received
        {24, kTestId, testAnswer, true, 0},          {33, kTestId, testAnswer, true, 0x12345678},
        {34, kTestId, testAnswer, true, 0x12345678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Reset for each case, otherwise the query pointer of an earlier case would make a later
        // one look as if the test answer had been built.
        seen() = SeenByAnswer{};
        seen().length = 4;
        SHostFrame f = query(c.id, 0);
        // Gives a full frame of 34 bytes, the longest case, so the resize below only ever cuts and
        // never adds bytes of its own.
        f.payload.resize(18);
        Bytes request = f.bytes();
        request.resize(c.length);
        request[3] = static_cast<uint8_t>(c.length);  // the frame as the host sent it
        LogCapture log;
        const auto frames = run(request);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frameBytes(*frames[0]), c.expected);
        EXPECT_EQ(seen().query != nullptr, c.testAnswerBuilt);
        EXPECT_EQ(seen().requestParameter, c.parameter);
        EXPECT_LE(log.count(spdlog::level::warn, ""), 1u);
        EXPECT_EQ(log.count(spdlog::level::err, ""), 0u);
    }
}

TEST_F(QueryCommand, RequestIsKeptAsAFixedSizeCopy)
{
    seen().length = 4;
    // A unit bitmap moves the payload to offset 48; an overlong request is cut.
    SHostFrame f = query(kTestId, 0x01);
    // The bitmap takes 32 bytes between header and payload, so the payload starts at 48 and the
    // request is 9048 bytes long, more than the 8234 that are kept.
    f.bitmap[0] = 0x01;
    f.payload.resize(9000, 0xEE);
    const Bytes request = f.bytes();
    const auto frames = run(request);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frameBytes(*frames[0]).size(), 12u);
    EXPECT_EQ(seen().requestLength, 8234u - 48);
    EXPECT_EQ(seen().requestParameter, 0x12345678u);
    ASSERT_EQ(m_request->bufferSize, 8234u);
    EXPECT_EQ(frameBytes(*m_request), Bytes(request.begin(), request.begin() + 8234));
    // getSn() returns the answer id here, not the sequence number 0x3456 from the frame header.
    EXPECT_EQ(m_handler.getSn(), kTestId);

    // A short request is padded with zeros.
    const Bytes small = query(kTestId, 0).bytes();
    run(small);
    const Bytes kept = frameBytes(*m_request);
    ASSERT_EQ(kept.size(), 8234u);
    EXPECT_EQ(Bytes(kept.begin(), kept.begin() + small.size()), small);
    EXPECT_TRUE(std::all_of(kept.begin() + small.size(), kept.end(), [](uint8_t b) { return b == 0; }));
}

// A query addressed to another unit gets no frame at all, unlike an unknown answer id, which gets
// an empty answer.
TEST_F(QueryCommand, QueryForAnotherUnitIsNotAnswered)
{
    SHostFrame f = query(kTestId, 0);
    f.unit = 1;
    f.target = 2;
    EXPECT_TRUE(run(f.bytes()).empty());
    EXPECT_EQ(seen().query, nullptr);
}

TEST_F(QueryCommand, SlowQueryIsLoggedAsWarning)
{
    struct Case {
        std::chrono::milliseconds cost;
        spdlog::level::level_enum level;
    };
    // The limit is inclusive: 49 ms is logged at debug level, 50 ms already as a warning.
    for (const Case& c : {Case{std::chrono::milliseconds(49), spdlog::level::debug},
                          Case{std::chrono::milliseconds(50), spdlog::level::warn}}) {
        LogCapture log;
        seen().cost = c.cost;
        run(query(kTestId, 0).bytes());
        const std::string line =
            "CHostToArmFrame000100::localProcess sn=7e02 time=" + std::to_string(c.cost.count()) + " ms";
        EXPECT_EQ(log.count(c.level, line), 1u) << c.cost.count();
        EXPECT_EQ(log.count(spdlog::level::debug, "tarvik CHostToArmFrame000100 detectStr = CDetect7e02"), 1u);
    }
}

TEST_F(QueryCommand, HandlerStampsPushObjectsWithTheRequest)
{
    seen().length = 2;
    run(query(kTestId, 0, 0x0A0B).bytes());
    // Set after run() but before the push object is created. It reaches byte 8 of the packet
    // because the handler still refers to this same wrapper.
    m_request->interface.source = 13;
    auto push = m_handler.getSharedPtrUploadObj<CUpload7e02>();
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->getClassName(), "CUpload7e02");
    const auto packets = push->fillFrame(false);
    ASSERT_EQ(packets.size(), 1u);
    const Bytes p = frameBytes(*packets[0]);
    ASSERT_EQ(p.size(), 34u);
    EXPECT_EQ(le16(p, 0), 0x00F8);
    EXPECT_EQ(p[8], 13);
    EXPECT_EQ(le16(p, 13), 0x0A0B);  // the sequence number of the request that caused it
    EXPECT_EQ(p[12], 0);
    EXPECT_EQ(seen().capacity, 65000u);
}

TEST(QueryCommandNames, AnswerClassNameIsFourLowerCaseDigitsHighByteFirst)
{
    EXPECT_EQ(CHostToArmFrame000100::detectClassName(0x30B1), "CDetect30b1");
    // Leading zeros must stay, because the name is the factory key: 0x0060 has to give "0060", not
    // "60".
    EXPECT_EQ(CHostToArmFrame000100::detectClassName(0x0060), "CDetect0060");
    EXPECT_EQ(CHostToArmFrame000100::detectClassName(0x01B9), "CDetect01b9");
    EXPECT_EQ(CHostToArmFrame000100::detectClassName(0xFFFF), "CDetectffff");
}

TEST(QueryCommandNames, TheHandlerIsFoundByItsCommandName)
{
    // Created through the base type, as a caller that knows only the command name would do. The
    // cast also gives null when the factory returns nothing, so one check covers both a missing
    // registration and a wrong class.
    auto handler = CObjectFactory::createSharedPtrObject<CHostToArmFrame00>("CHostToArmFrame000100");
    EXPECT_NE(std::dynamic_pointer_cast<CHostToArmFrame000100>(handler), nullptr);
}
