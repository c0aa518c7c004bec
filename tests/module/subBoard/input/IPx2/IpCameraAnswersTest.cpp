// The nine answers about the IP cards and their cameras, and where a small buffer ends each.
#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kCardA = 4097;
constexpr uint16_t kCardB = 4099;

// Reads the low byte first. An index past the end makes at() throw, so an answer that is too short
// fails the test.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t u32(const Bytes& b, std::size_t at)
{
    return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}
std::string text(const Bytes& b, std::size_t at, std::size_t n)
{
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

Bytes query(const std::vector<SBoard>& cards)
{
    Bytes bytes(22 + 4 * cards.size(), 0);
    bytes[18] = static_cast<uint8_t>(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        bytes[22 + 4 * i] = static_cast<uint8_t>(cards[i].slot);
        bytes[23 + 4 * i] = static_cast<uint8_t>(cards[i].slot >> 8);
        bytes[24 + 4 * i] = cards[i].type;
    }
    return bytes;
}

// The answer's bytes up to its length, checked against the header's length.
Bytes fill(CAbsDetect& detect, std::size_t capacity, const Bytes* request = nullptr)
{
    Bytes record = request != nullptr ? *request : Bytes{};
    // The copy is padded with zeros to a fixed size, so whatever the answer reads behind the card
    // list is 0.
    record.resize(8234, 0);
    SDetect view(record.data(), record.size());
    detect.setDetectData(request != nullptr ? &view : nullptr);
    Bytes buffer(capacity, 0);
    detect.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    const uint32_t length = detect.doDetect();
    // Both pointers lead to locals of this function, so they are withdrawn before it returns. The
    // object can then be filled again with another buffer.
    detect.setAnswerData(nullptr, 0);
    detect.setDetectData(nullptr);
    buffer.resize(length);
    // Sixteen bytes is the shortest header here, that of 0x0086; the other answers have 32.
    EXPECT_GE(length, 16u);
    EXPECT_EQ(u32(buffer, 0), 0xABABABABu);
    EXPECT_EQ(u16(buffer, 6), length) << "the length field says what was written";
    return buffer;
}

// Puts two IP cards in service. Cameras and reports are kept by the device's simulator helper and
// not by a card, so TearDown() empties them itself; joints are kept per card.
class IpCameraAnswersTest : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        cardA = putInService<CInputBoardIPx2Simulator>(kCardA, EBoard_IPx2In, BoardSet_Input);
        cardB = putInService<CInputBoardIPx2Simulator>(kCardB, EBoard_IPx2In, BoardSet_Input);
        ASSERT_NE(cardA, nullptr);
        ASSERT_NE(cardB, nullptr);
    }
    void TearDown() override
    {
        cameras().ClearVibIpcList();
        reports().ClearIpBoardIpcInfo();
        InputCardTest::TearDown();
    }
    static CIpcListData& cameras() { return device()->getDeviceSimulatorHelper()->getBasicData()->getIpcListData(); }
    static CIpcBoardData& reports() { return device()->getDeviceSimulatorHelper()->getIpcBoardData(); }
    // Gives the card a joint whose camera entries can be told apart in an answer: entry i holds i
    // + 1, 100 + i and 10 * i, so the second one shows 2, 101 and 10. ipcCnt is one byte, so
    // `cameraCount` must not exceed 255.
    static void addJoint(CInputBoardIPx2Simulator& card, uint16_t id, const std::string& name, std::size_t cameraCount)
    {
        tagSVibIpcJointInfo joint;
        joint.id = id;
        joint.name = name;
        joint.ipcCnt = static_cast<uint8_t>(cameraCount);
        joint.row = 2;
        joint.column = 3;
        joint.totalWidth = 5760;
        joint.totalHeight = 2160;
        for (std::size_t i = 0; i < cameraCount; ++i) {
            joint.ipcs.push_back({static_cast<uint16_t>(i + 1), static_cast<uint16_t>(100 + i), 0,
                                  static_cast<uint32_t>(10 * i), 20, 640, 360});
        }
        card.getIpcJointListData()->AddVibIpcJoint(joint);
        card.getIpcJointListData()->SetVibIpcJointInfo(id, joint);
    }

    CInputBoardIPx2Simulator* cardA = nullptr;
    CInputBoardIPx2Simulator* cardB = nullptr;
};

}  // namespace

TEST_F(IpCameraAnswersTest, PortStateRecordsInBoardOrderWithTheMacAsText)
{
    for (auto* card : {cardA, cardB}) {
        for (uint8_t p = 0; p < 2; ++p) {
            auto* port =
                card->createPortSimulator<CEthernetInputPortSimulator>(40, SAllChipIdx(3), SFpgaChipPort(p), card);
            F2A::IPBoard::tagSVibEachNetPortInfo info;
            info.state = 0x0101;
            info.ip = {192, 168, 1, static_cast<uint8_t>(10 + p)};
            info.mac = {0xDE, 0xAD, 0xBE, 0xEF, 0x0A, p};
            port->SetNetPortInfo(info);
        }
        card->updateAllPortIdx();
    }
    // Listed twice and in descending order: each card once, in the device's order.
    const Bytes request = query({{kCardB, EBoard_IPx2In}, {kCardA, EBoard_IPx2In}, {kCardB, EBoard_IPx2In}});
    CDetect0020 detect;
    const Bytes a = fill(detect, 1536, &request);
    EXPECT_EQ(u16(a, 4), 0x0020);
    EXPECT_EQ(u32(a, 8), 40u);
    ASSERT_EQ(u16(a, 12), 4);
    // The two ports of card A are at 32 and 72, those of card B at 112 and 152, which makes 192
    // bytes with the header.
    EXPECT_EQ(a.size(), 32u + 4 * 40);
    EXPECT_EQ(u16(a, 32), kCardA);
    EXPECT_EQ(u16(a, 32 + 80), kCardB);
    EXPECT_EQ(a[32 + 2], 0x24);
    EXPECT_EQ(a[32 + 4], 40);
    EXPECT_EQ(a[32 + 40 + 5], 1);
    EXPECT_EQ(u16(a, 32 + 6), 0x0101);
    // The address bytes 192, 168, 1, 10 are written in that order, which read low byte first gives
    // 0x0A01A8C0. The MAC follows as twelve lower-case hex digits without separators, with a 0
    // behind it.
    EXPECT_EQ(u32(a, 32 + 8), 0x0A01A8C0u);
    EXPECT_EQ(text(a, 32 + 20, 12), "deadbeef0a00");
    EXPECT_EQ(a[32 + 32], 0);

    // Two cards need 192 bytes of records: a 150-byte buffer ends before the card that no longer fits.
    CUpload0020 push;
    push.setSubBoards({{kCardA, EBoard_IPx2In}, {kCardB, EBoard_IPx2In}});
    // The header and card A take 32 + 2 * 40 = 112 bytes; one more record would need 152.
    const Bytes cut = fill(push, 150);
    EXPECT_EQ(u16(cut, 12), 2);
    EXPECT_EQ(cut.size(), 112u);
}

TEST_F(IpCameraAnswersTest, CardAnswersOfJointIdsSipAndDecodeMode)
{
    addJoint(*cardA, 4, "a", 1);
    addJoint(*cardA, 9, "b", 0);
    cardA->getIpcJointListData()->LoadVibIpcJoint(9);
    cardA->setIpcDecodeModeForTesting(1);

    struct Case {
        const char* name;
        std::shared_ptr<CDetectInputBoard> answer;
        Bytes expected;  // the records behind the header
        uint32_t recordSize;
        uint16_t count;
    };
    auto joints = std::make_shared<CUpload0021>();
    auto sip = std::make_shared<CUpload0023>();
    auto mode = std::make_shared<CUpload0024>();
    // The 0x0021 record has the loaded joint 9 at byte 12, then the count 2 and the ids 4 and 9;
    // its length varies, and the header gives record size 0. The 0x0024 record has the decode mode
    // in byte 6. Without SIP data 0x0023 still states its record size of 46 but counts no record.
    const std::vector<Case> cases{
        {"0x0021", joints, Bytes{0x01, 0x10, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 2, 0, 4, 0, 9, 0}, 0, 1},
        {"0x0023 without a SIP record", sip, Bytes{}, 46, 0},
        {"0x0024", mode, Bytes{0x01, 0x10, 0x24, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 22, 1},
    };
    for (const Case& c : cases) {
        c.answer->setSubBoards({{kCardA, EBoard_IPx2In}});
        const Bytes a = fill(*c.answer, 1536);
        EXPECT_EQ(u32(a, 8), c.recordSize) << c.name;
        EXPECT_EQ(u16(a, 12), c.count) << c.name;
        EXPECT_EQ(Bytes(a.begin() + 32, a.end()), c.expected) << c.name;
    }
}

TEST_F(IpCameraAnswersTest, StatusBitThreeIsTheOnlyBitOfByteSeven)
{
    // Bit 3 of the card's flags comes from its board information (low four bits of byte 32).
    for (const uint8_t status : {0x0F, 0x07}) {
        Bytes data(196 - 32, 0);
        data[0] = status;
        const inputkit::CRecord record(inputkit::chipRecord(EBoard_IPx2In, 3, data, kCardA));
        cardA->updateVideoInfo(record.view());
        CUpload0024 mode;
        mode.setSubBoards({{kCardA, EBoard_IPx2In}});
        const Bytes a = fill(mode, 1536);
        EXPECT_EQ(a[32 + 7], status == 0x0F ? 1 : 0) << int(status);
    }
}

TEST_F(IpCameraAnswersTest, JointConfigurationsOfTheFirstCardAndWhereTheyEnd)
{
    addJoint(*cardA, 4, "north", 2);
    addJoint(*cardA, 5, "many", 70);
    CUpload0029 push;
    // Card B has no joints and is listed first, yet the records that follow are those of card A.
    push.setSubBoards({{kCardB, EBoard_IPx2In}, {kCardA, EBoard_IPx2In}});
    const Bytes a = fill(push, 65000);
    ASSERT_EQ(u16(a, 12), 2);
    // First record: length, id, name, block, two entries.
    EXPECT_EQ(u32(a, 32), 42u + 5 + 2 * 22);
    EXPECT_EQ(u16(a, 36), 4);
    EXPECT_EQ(u32(a, 38), 5u);
    EXPECT_EQ(text(a, 42, 5), "north");
    const std::size_t block = 47;
    EXPECT_EQ(u32(a, block), 32u);
    EXPECT_EQ(a[block + 4], 2);
    EXPECT_EQ(u16(a, block + 8), kCardA);
    EXPECT_EQ(u16(a, block + 16), 2);
    EXPECT_EQ(u32(a, block + 20), 5760u);
    EXPECT_EQ(u32(a, block + 32), 22u);
    // Entries of 22 bytes start 36 bytes into the block, so this is the second entry, with its 101
    // at byte 2 and its 10 at byte 6.
    EXPECT_EQ(u16(a, block + 36 + 22 + 2), 101);
    EXPECT_EQ(u32(a, block + 36 + 22 + 6), 10u);
    // The second holds 70 entries, of which 64 are reported.
    const std::size_t second = 32 + 4 + 42 + 5 + 44;
    EXPECT_EQ(a[second + 10 + 4 + 4], 64);
    // 127 + 50 + 64 * 22 = 1585 bytes: the limit of 64 applies to the entries written as well as
    // to the count.
    EXPECT_EQ(a.size(), second + 4 + 42 + 4 + 64 * 22);

    // A buffer too small for the second record ends after the first, and count and length say so.
    CUpload0029 small;
    small.setSubBoards({{kCardA, EBoard_IPx2In}});
    // 600 bytes lie between 127 and 1585. The second record is dropped as a whole and not
    // shortened to the entries that would fit.
    const Bytes cut = fill(small, 600);
    EXPECT_EQ(u16(cut, 12), 1);
    EXPECT_EQ(cut.size(), second);

    // No card listed, or a first card that is not an IP card: the header alone.
    for (const std::list<SBoard>& boards : {std::list<SBoard>{}, std::list<SBoard>{{kCardA, Board_HDMIx4In}}}) {
        CUpload0029 none;
        none.setSubBoards(boards);
        const Bytes h = fill(none, 1536);
        EXPECT_EQ(h.size(), 32u);
        EXPECT_EQ(u16(h, 12), 0);
    }
}

TEST_F(IpCameraAnswersTest, CameraIdsEndAtTheLastWholeIdOfTheBuffer)
{
    // A list longer than the buffer: the same as 800 cameras in a 1536-byte query buffer.
    for (uint16_t id = 1; id <= 50; ++id) {
        ASSERT_TRUE(cameras().AddVibIpc(tagSVibIpcInfo{id, "", 0, 0, 0, "", 0}));
    }
    struct Case {
        std::size_t capacity;
        uint16_t count;
    };
    // The header takes 16 bytes and each id 2, so 100 bytes hold (100 - 16) / 2 = 42 ids. The odd
    // byte of 101 stays unused, and 16 bytes leave room for none. A 1536-byte buffer ends at 760
    // ids.
    for (const Case& c : std::vector<Case>{{65000, 50}, {100, 42}, {101, 42}, {16, 0}}) {
        CDetect0086 detect;
        const Bytes a = fill(detect, c.capacity);
        EXPECT_EQ(u16(a, 12), c.count) << c.capacity;
        EXPECT_EQ(a.size(), 16u + 2 * c.count) << c.capacity;
        if (c.count > 0) {
            EXPECT_EQ(u16(a, 16 + 2 * (c.count - 1)), c.count);
        }
    }
    cameras().ClearVibIpcList();
    // Unsorted ids show that the answer keeps the order in which the cameras were added.
    for (uint16_t id : {7, 3, 9}) {
        cameras().AddVibIpc(tagSVibIpcInfo{id, "", 0, 0, 0, "", 0});
    }
    CUpload0086 push;
    const Bytes a = fill(push, 65000);
    EXPECT_EQ(a, (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0x86, 0, 22, 0, 0, 0, 0, 0, 3, 0, 0, 0, 7, 0, 3, 0, 9, 0}));
}

TEST_F(IpCameraAnswersTest, VerifyResultsAndSearchResults)
{
    // Only camera 1 gets a report; camera 2 is in the verify list without one.
    tagSIpBoardEachIPCInfo passed{kCardA, 0x24, 1, 0, {}, 1, 1920, 1080};
    reports().SetIpBoardOnvifVerifyInfo({kCardA, 0x24}, {passed});
    reports().FilterIpBoardOnvifVerifyInfo();
    // 17 + 183 = 200 characters, more than the 128 bytes of the URL field. A record is 14 + 128 =
    // 142 bytes, so the second one starts at 174.
    const std::string longUrl = "rtsp://127.0.0.1/" + std::string(183, 'v');
    CUpload0085 push;
    push.SetVibIpcVerifyList({{1, "a", 0, 0, 0, longUrl, 0}, {2, "b", 0, 0, 0, "rtsp://127.0.0.1/b", 0}});
    push.setAnswerData(nullptr, 0);
    Bytes buffer(65000, 0);
    push.setAnswerData(buffer.data(), 65000);
    // The qualified name calls the query class's doDetect() directly, whatever the push class
    // defines itself.
    const uint32_t length = push.CDetect0085::doDetect();
    buffer.resize(length);
    ASSERT_EQ(u16(buffer, 12), 2);
    EXPECT_EQ(u32(buffer, 8), 142u);
    // The size is stored low byte first: 0x80, 7 is 0x0780 = 1920 and 0x38, 4 is 0x0438 = 1080.
    EXPECT_EQ(Bytes(buffer.begin() + 32, buffer.begin() + 46), (Bytes{0, 0, 0, 0, 0, 1, 0x80, 7, 0, 0, 0x38, 4, 0, 0}));
    EXPECT_EQ(text(buffer, 32 + 14, 128), longUrl.substr(0, 128));
    EXPECT_EQ(buffer[174 + 2], 1) << "no report: failed";
    EXPECT_EQ(buffer[174 + 3], 0);
    CDetect0085 query;
    EXPECT_EQ(fill(query, 1536).size(), 32u);

    reports().SetIpBoardSearchOnvifInfo({kCardB, 0x24}, {300, 5});
    // Both cards report 5, and the card with the higher slot reports first. The answer still has
    // each id once and in ascending order: 5, 70, 300.
    reports().SetIpBoardSearchOnvifInfo({kCardA, 0x24}, {70, 5});
    reports().FilterIpBoardSearchOnvifInfo();
    CDetect0088 search;
    const Bytes s = fill(search, 1536);
    EXPECT_EQ(u16(s, 12), 3);
    EXPECT_EQ(u32(s, 32), 5u);
    EXPECT_EQ(u32(s, 36), 70u);
    EXPECT_EQ(u32(s, 40), 300u);
    CDetect0088 tight;
    // 32 + 2 * 4 = 40, so exactly two of the three ids fit.
    EXPECT_EQ(u16(fill(tight, 40), 12), 2);
}

TEST_F(IpCameraAnswersTest, CameraRecordsWithTheirDecodeState)
{
    cameras().AddVibIpc(tagSVibIpcInfo{5, "gate", 2, 3, 1, "rtsp://127.0.0.1/gate", 0});
    cameras().AddVibIpc(tagSVibIpcInfo{6, "", 1, 0, 0, "rtsp://127.0.0.1/yard", 0});
    cameras().SetVibIpcSlot(5, kCardA);
    reports().SetIpBoardIPCInfo({kCardA, 0x24}, {{kCardA, 0x24, 5, 0, {}, 1, 1280, 720}});
    reports().FilterIpBoardIPCInfo();
    CUpload38b1 push;
    push.SetVibIpcs(cameras().GetVibIpcVector());
    Bytes buffer(65000, 0);
    push.setAnswerData(buffer.data(), 65000);
    const uint32_t length = push.CDetect38b1::doDetect();
    buffer.resize(length);
    ASSERT_EQ(u16(buffer, 12), 2);
    EXPECT_EQ(u16(buffer, 14), 0) << "a push has no card key";
    std::size_t at = 32;
    // 12 bytes up to the name, 4 for the name, 28 up to the URL and 21 for the URL make a record
    // of 65 bytes; the length leaves out its own four.
    EXPECT_EQ(u32(buffer, at), 36u + 4 + 21);
    EXPECT_EQ(u16(buffer, at + 4), 5);
    EXPECT_EQ(text(buffer, at + 12, 4), "gate");
    const std::size_t block = at + 16;
    EXPECT_EQ(u32(buffer, block), 20u);
    EXPECT_EQ(buffer[block + 4], 0);
    EXPECT_EQ(buffer[block + 7], 1);
    EXPECT_EQ(u32(buffer, block + 8), 1280u);
    EXPECT_EQ(u16(buffer, block + 16), kCardA);
    EXPECT_EQ(Bytes(buffer.begin() + block + 18, buffer.begin() + block + 21), (Bytes{2, 3, 1}));
    EXPECT_EQ(u32(buffer, block + 24), 21u);
    EXPECT_EQ(text(buffer, block + 28, 21), "rtsp://127.0.0.1/gate");
    at = block + 28 + 21;
    EXPECT_EQ(buffer[at + 12 + 4], 1) << "no report: result 1";
    EXPECT_EQ(u32(buffer, at + 12 + 8), 0u);

    // A buffer that ends inside the second record's URL counts the first record only.
    Bytes small(at + 12 + 28 + 5, 0);
    push.setAnswerData(small.data(), static_cast<uint32_t>(small.size()));
    // The length of 137 includes the part of the second record before its URL, while the count
    // stays at 1.
    EXPECT_EQ(push.CDetect38b1::doDetect(), at + 12 + 28);
    EXPECT_EQ(u16(small, 12), 1);
    push.setAnswerData(nullptr, 0);

    CDetect38b1 query;
    EXPECT_EQ(fill(query, 1536).size(), 32u);
}

TEST(IpCameraAnswerRegistrationTest, TheQueryAnswersAreCreatedByName)
{
    for (const char* name : {"CDetect0020", "CDetect0021", "CDetect0029", "CDetect0023", "CDetect0024", "CDetect0085",
                             "CDetect0086", "CDetect38b1", "CDetect0088"}) {
        // The factory returns a raw pointer, which the unique_ptr takes over and deletes. The
        // classes are looked up by string, so a name that is not registered shows only at run
        // time.
        std::unique_ptr<CObject> object(CObjectFactory::CreateObject(name));
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->getClassName(), name);
    }
}
