/*
 * Drives IDataToHost through small test answers and compares the packets it produces byte by byte.
 * A fill runs doDetect against a temporary buffer, cuts the bytes it returned into pieces of up to
 * 1400 and puts a 32-byte header before each piece. A composite passes its id, source and update
 * index down to its members and fills them in order. Those values are set before the fill because
 * the headers are stamped from them. Pushes hand a list of objects to a hook, which the capture
 * below installs for the length of one test.
 */
#include "core/interface/IDataToHost.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace hostframe_test;

namespace {
using Bytes = std::vector<uint8_t>;

// A numbered answer of a chosen length; byte i is (i * 7 + seed) mod 256.
class CDetect7e01 : public IDataToHost {
public:
    explicit CDetect7e01(std::string name, uint32_t answerLength = 0, uint8_t patternSeed = 0)
        : IDataToHost(std::move(name)), length(answerLength), seed(patternSeed)
    {
        m_answerId = 0x7e01;
    }
    uint32_t doDetect() override
    {
        // Counted before the first write, so a call shows up even when the answer is empty. The
        // push tests rely on this to tell a dropped object from one that was filled.
        ++calls;
        for (uint32_t i = 0; i < length; ++i) {
            // The first refused write ends the loop, and its index equals the number of bytes
            // already stored. With length 70000 and a 65000-byte buffer the write at index 65000
            // fails and 65000 is returned.
            if (!putU8(i, static_cast<uint8_t>(i * 7 + seed))) {
                return i;
            }
        }
        return length;
    }
    uint32_t length;
    uint8_t seed;
    int calls = 0;
};

// Must stay the same formula as in doDetect. The cast wraps at 256: i = 37 with seed 3 gives 262,
// which is stored as 6.
uint8_t pattern(std::size_t i, uint8_t seed)
{
    return static_cast<uint8_t>(i * 7 + seed);
}

tagSInterface sourceOf(uint8_t source)
{
    tagSInterface from;
    from.source = source;
    return from;
}

// Pushed objects as the upload thread would receive them.
struct PushCapture {
    // The list is static and outlives a test, so it is emptied before the hook goes in. Otherwise
    // objects of an earlier test could be counted.
    PushCapture()
    {
        objects().clear();
        IDataToHost::setUploadHandOffForTesting(&PushCapture::take);
    }
    // Without this the hook would stay installed for later tests in the same process, and the test
    // of dropped pushes expects that nobody takes them.
    ~PushCapture() { IDataToHost::setUploadHandOffForTesting(nullptr); }
    // Static storage, because the hook is a plain function without an object to write to.
    static IDataToHost::PushList& objects()
    {
        static IDataToHost::PushList list;
        return list;
    }
    static EUploadMethod& method()
    {
        static EUploadMethod value = UploadMethod_Immediately;
        return value;
    }
    static void take(const IDataToHost::PushList& list, EUploadMethod how)
    {
        // Copies the list of shared pointers, so the pushed objects stay alive after the push call
        // has returned.
        objects() = list;
        method() = how;
    }
};
}  // namespace

struct UploadPacketCase {
    uint32_t length;
    bool last;
    std::vector<std::size_t> dataSizes;  // expected data bytes per packet
};

class UploadPackets : public ::testing::TestWithParam<UploadPacketCase> {};

TEST_P(UploadPackets, AreCutAndStampedAsTheHostExpects)
{
    const UploadPacketCase c = GetParam();
    CDetect7e01 answer("CUpload7e01", c.length, 3);
    answer.setCmdIDAndInterface(0x7e01, sourceOf(13));
    answer.setUpdateIdx(0xA1B2);

    const auto packets = answer.fillFrame(c.last);
    // Has to stop the test on a mismatch, since the loop below indexes dataSizes by packet number.
    ASSERT_EQ(packets.size(), c.dataSizes.size());
    const std::size_t count = packets.size();
    // The total covers the header of every packet as well as the data: 1401 bytes go out in two
    // packets, giving 1401 + 64 = 1465.
    const uint32_t total = static_cast<uint32_t>(c.length + 32 * count);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes p = frameBytes(*packets[i]);
        SCOPED_TRACE(i);
        ASSERT_EQ(p.size(), c.dataSizes[i] + 32);
        EXPECT_EQ(le16(p, 0), 0x00F8);
        EXPECT_EQ(p[2], 0x01);
        EXPECT_EQ(le16(p, 3), p.size());
        EXPECT_EQ(p[8], 13);
        EXPECT_EQ(le16(p, 10), 0xA1B2);
        // The closing mark belongs to the final packet alone, and is set there only if the fill
        // was asked for with last.
        EXPECT_EQ(p[12], (c.last && i + 1 == count) ? 1 : 0);
        EXPECT_EQ(le16(p, 13), 0x7e01);
        EXPECT_EQ(le32(p, 16), total);
        EXPECT_EQ(le16(p, 20), count);
        EXPECT_EQ(le16(p, 22), i);
        for (std::size_t k : {std::size_t{5}, std::size_t{6}, std::size_t{7}, std::size_t{9}, std::size_t{15}}) {
            EXPECT_EQ(p[k], 0) << k;
        }
        for (std::size_t k = 24; k < 32; ++k) {
            EXPECT_EQ(p[k], 0) << k;
        }
        // The pattern index runs on across packets through offset, so a byte lost or repeated at a
        // cut shifts all that follows. The assertion stops at the first wrong byte.
        for (std::size_t k = 0; k < c.dataSizes[i]; ++k) {
            ASSERT_EQ(p[32 + k], pattern(offset + k, 3)) << "data byte " << offset + k;
        }
        offset += c.dataSizes[i];
    }
    EXPECT_EQ(answer.getAnswerData(), nullptr);  // the buffer lives only inside the fill
}

// sizes(46, 600) describes 46 full packets and one of 600 bytes: 46 * 1400 + 600 = 65000.
std::vector<std::size_t> sizes(std::size_t whole, std::size_t rest)
{
    std::vector<std::size_t> out(whole, 1400);
    out.push_back(rest);
    return out;
}

// The rows sit on the cutting edges. An empty answer yields no packet without last but a
// header-only one with it, 1400 and 2800 bytes leave no empty packet behind, and 1401 spills one
// byte into a second.
INSTANTIATE_TEST_SUITE_P(Lengths, UploadPackets,
                         ::testing::Values(UploadPacketCase{0, false, {}}, UploadPacketCase{0, true, {0}},
                                           UploadPacketCase{1, false, {1}}, UploadPacketCase{1400, true, {1400}},
                                           UploadPacketCase{1401, true, {1400, 1}},
                                           UploadPacketCase{2800, true, {1400, 1400}},
                                           UploadPacketCase{65000, true, sizes(46, 600)},
                                           UploadPacketCase{65000, false, sizes(46, 600)}));

TEST(IDataToHost, AnswerCannotWriteBeyondItsBuffer)
{
    LogCapture log;
    // Asks for more than the push buffer holds: the writes past it are refused.
    CDetect7e01 answer("CUpload7e01", 70000);
    const auto packets = answer.fillFrame(false);
    // The 65000 bytes that were accepted make 46 full packets and one of 600.
    ASSERT_EQ(packets.size(), 47u);
    EXPECT_EQ(le32(frameBytes(*packets[0]), 16), 65000u + 47 * 32);
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF: T module/base/detectAnswer/detectAnswer:"), 1u);
}

TEST(IDataToHost, SafeGetCastDataChecksEveryBound)
{
    LogCapture log;
    CDetect7e01 answer("CDetect7e01");
    uint8_t buffer[16] = {};
    answer.setAnswerData(buffer, sizeof(buffer));
    struct Case {
        std::size_t offset, size;
        bool fits;
    };
    // The rows with SIZE_MAX guard against wrap-around: SIZE_MAX + 2 becomes 1, so a check that
    // merely added offset and size would accept them. Size 0 fits at offset 16, the end, but not
    // at 17.
    const Case cases[] = {{0, 16, true},  {16, 0, true},        {15, 1, true},        {15, 2, false}, {17, 0, false},
                          {0, 17, false}, {SIZE_MAX, 2, false}, {2, SIZE_MAX, false}, {8, 8, true},   {9, 8, false}};
    std::size_t refused = 0;
    for (const Case& c : cases) {
        uint8_t* at = answer.safeGetCastData(c.offset, c.size);
        EXPECT_EQ(at, c.fits ? buffer + c.offset : nullptr) << c.offset << "+" << c.size;
        refused += c.fits ? 0 : 1;
    }
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF: T module/base/detectAnswer/detectAnswer:"), refused);

    EXPECT_TRUE(answer.putU32(12, 0x11223344));
    EXPECT_EQ(Bytes(buffer + 12, buffer + 16), (Bytes{0x44, 0x33, 0x22, 0x11}));
    // Two bytes at offset 15 would end at 17. The write is refused whole, so byte 15 keeps the
    // 0x11 from the write before.
    EXPECT_FALSE(answer.putU16(15, 0xFFFF));
    EXPECT_EQ(buffer[15], 0x11);

    answer.setAnswerData(nullptr, 100);  // no buffer: nothing fits
    EXPECT_EQ(answer.safeGetCastData(0, 1), nullptr);
}

TEST(IDataToHost, FillDataCopiesTheBareAnswer)
{
    CDetect7e01 empty("CUpload7e01", 0);
    // A bare answer of length 0 gives a null frame, not an empty one, so callers have to check for
    // it.
    EXPECT_EQ(empty.fillData(), nullptr);

    CDetect7e01 answer("CUpload7e01", 5, 1);
    const auto frame = answer.fillData();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frameBytes(*frame), (Bytes{1, 8, 15, 22, 29}));
    EXPECT_EQ(answer.getAnswerData(), nullptr);
}

// The tree is outer -> (a, inner) and inner -> (b, c). It refers to its members by pointer, so
// they have to live as long as the composites are used.
class Composite : public ::testing::Test {
protected:
    Composite()
    {
        EXPECT_TRUE(inner.addPushObj(&b));
        EXPECT_TRUE(inner.addPushObj(&c));
        EXPECT_TRUE(outer.addPushObj(&a));
        EXPECT_TRUE(outer.addPushObj(&inner));
    }
    CDetect7e01 a{"CUpload7e01", 3, 10};
    CDetect7e01 b{"CUpload7e01", 1500, 20};
    CDetect7e01 c{"CUpload7e01", 0, 30};
    IDataToHost inner{"CUploadInner"};
    IDataToHost outer{"CUploadOuter"};
};

TEST_F(Composite, FillsItsMembersInOrderAndNothingOfItsOwn)
{
    outer.setCmdIDAndInterface(0x0042, sourceOf(7));
    outer.setUpdateIdx(9);
    for (IDataToHost* o : std::initializer_list<IDataToHost*>{&a, &b, &c, &inner}) {
        EXPECT_EQ(o->getCmdID(), 0x0042);
        EXPECT_EQ(o->getInterface().source, 7);
        EXPECT_EQ(o->getUpdateIdx(), 9);
    }

    const auto packets = outer.fillFrame(true);
    // a: one packet; b: 1400 + 100; c: empty but filled with last, one header-only packet.
    ASSERT_EQ(packets.size(), 4u);
    const Bytes p0 = frameBytes(*packets[0]);
    EXPECT_EQ(p0.size(), 35u);
    EXPECT_EQ(p0[32], pattern(0, 10));
    EXPECT_EQ(p0[12], 1);  // each member closes its own packets when filled with last
    EXPECT_EQ(frameBytes(*packets[1]).size(), 1432u);
    EXPECT_EQ(frameBytes(*packets[1])[12], 0);
    EXPECT_EQ(frameBytes(*packets[2]).size(), 132u);
    EXPECT_EQ(frameBytes(*packets[3]).size(), 32u);
    for (const auto& p : packets) {
        EXPECT_EQ(le16(frameBytes(*p), 13), 0x0042);
        EXPECT_EQ(frameBytes(*p)[8], 7);
    }
}

TEST_F(Composite, OfEmptyMembersFilledWithoutLastYieldsNothing)
{
    a.length = 0;
    b.length = 0;
    // No member produces a packet, yet each was run once, hence three calls in total.
    EXPECT_TRUE(outer.fillFrame(false).empty());
    EXPECT_EQ(a.calls + b.calls + c.calls, 3);
}

TEST_F(Composite, RefusesMembersAlreadyInTheTree)
{
    LogCapture log;
    const auto before = outer.getSubPushObjs();
    EXPECT_FALSE(outer.addPushObj(&a));  // direct member
    EXPECT_FALSE(outer.addPushObj(&b));  // member of a member
    EXPECT_FALSE(outer.addPushObj(&outer));
    EXPECT_FALSE(outer.addPushObj(nullptr));
    EXPECT_EQ(outer.getSubPushObjs(), before);
    EXPECT_GE(log.count(spdlog::level::info, "existSubPushObj"), 2u);

    CDetect7e01 d("CUpload7e01");
    EXPECT_FALSE(outer.existSubPushObj(&d));
    EXPECT_EQ(log.count(spdlog::level::info, "not existSubPushObj"), 2u);  // inner, then outer
    EXPECT_TRUE(outer.addPushObj(&d));
    EXPECT_EQ(outer.getSubPushObjs().size(), 3u);
}

TEST_F(Composite, PushDataToHostHandsCopiesToTheUploadThread)
{
    PushCapture capture;
    LogCapture log;
    outer.setCmdIDAndInterface(0x0050, sourceOf(4));
    outer.pushDataToHost({&a}, UploadMethod_Active);

    EXPECT_EQ(log.count(spdlog::level::info, "tarvik 11IDataToHost::pushDataToHost"), 1u);
    ASSERT_EQ(PushCapture::objects().size(), 2u);
    EXPECT_EQ(PushCapture::method(), UploadMethod_Active);
    const auto& outerCopy = PushCapture::objects()[0];
    const auto& aCopy = PushCapture::objects()[1];
    EXPECT_NE(outerCopy.get(), &outer);
    EXPECT_EQ(outerCopy->getClassName(), "CUploadOuter");
    // The copy points at the same members as the original instead of copying them. Filling it
    // gives three packets: one for a, two for the 1500 bytes of b, none for the empty c.
    EXPECT_EQ(outerCopy->getSubPushObjs(), outer.getSubPushObjs());
    EXPECT_EQ(outerCopy->getCmdID(), 0x0050);
    // The copy of a composite fills its members; that of a plain answer has lost its class.
    EXPECT_EQ(outerCopy->fillFrame(false).size(), 3u);
    EXPECT_EQ(aCopy->getClassName(), "CUpload7e01");
    EXPECT_EQ(aCopy->getCmdID(), 0x0050);
    // The copy is a plain IDataToHost, so the doDetect override of the test class is gone and
    // nothing is written, although name and id survived.
    EXPECT_TRUE(aCopy->fillFrame(false).empty());
}

TEST(IDataToHost, PushesAreDroppedVisiblyUntilTheUploadThreadTakesThem)
{
    LogCapture log;
    auto object = std::make_shared<CDetect7e01>("CUpload7e01", 4);
    IDataToHost::pushSharedPtrToHost({object}, UploadMethod_Active);
    EXPECT_EQ(log.count(spdlog::level::warn, "1 push objects dropped"), 1u);
    // The drop happens before any fill, so the answer's doDetect never ran.
    EXPECT_EQ(object->calls, 0);
}
