// The input-card answers byte for byte: the card choice of a query and of a push twin, each
// answer's records, and where a small answer buffer ends each of them.
#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulator3GSDIx4.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorDVIx4.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorVGAOrCVBS.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortVGA.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

using hostframe_test::LogCapture;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::kSlot;
using inputkit::SPort;
using inputkit::videoData;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr ESubBoardID kHdmi = Board_HDMIx4In;
// The port type byte expected in the records of the HDMI card's ports.
constexpr uint8_t kHdPortType = 17;

// Reads low byte first. at() throws when the answer is too short, so a missing field fails the
// test instead of reading past the end.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t u32(const Bytes& b, std::size_t at)
{
    // The high half is widened before the shift, which keeps a value such as 0xABABABAB out of
    // signed arithmetic.
    return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}
// Does no range check of its own: the caller makes sure that at + n lies within `b`, mostly by
// checking the answer's length or count first.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// A query record naming `cards`; `count` overrides the count byte.
Bytes query(const std::vector<SBoard>& cards, int count = -1)
{
    // A head of 22 bytes with the count at 18, then four bytes per card: slot low byte first,
    // type, and one byte left 0. Slot 4096 is written as 0x00, 0x10.
    Bytes bytes(22 + 4 * cards.size(), 0);
    bytes[18] = static_cast<uint8_t>(count >= 0 ? count : static_cast<int>(cards.size()));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        bytes[22 + 4 * i] = static_cast<uint8_t>(cards[i].slot);
        bytes[23 + 4 * i] = static_cast<uint8_t>(cards[i].slot >> 8);
        bytes[24 + 4 * i] = cards[i].type;
    }
    return bytes;
}

struct SAnswer {
    Bytes bytes;  // the buffer up to the returned length
    uint32_t length = 0;
    uint16_t count() const { return u16(bytes, 12); }
};

// Runs `detect` into a buffer of `capacity` bytes filled with a marker, as a creator hands it over.
SAnswer fill(CAbsDetect& detect, std::size_t capacity, const Bytes* request = nullptr)
{
    // The request is copied and filled up with zeros to a fixed length, so what lies behind the
    // named cards reads as 0.
    Bytes record = request != nullptr ? *request : Bytes{};
    record.resize(8234, 0);
    SDetect view(record.data(), record.size());
    // Without a request the object gets no view at all, which is how a push twin is run on its
    // own.
    detect.setDetectData(request != nullptr ? &view : nullptr);
    Bytes buffer(capacity, 0);
    detect.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    SAnswer answer;
    answer.length = detect.doDetect();
    // The buffer and the record are local to this function, so the object must let go of both
    // before they disappear.
    detect.setAnswerData(nullptr, 0);
    detect.setDetectData(nullptr);
    // Cuts the buffer down to the answer. The min keeps the resize from growing it should the
    // returned length exceed the capacity; expectHeader then sees the two lengths differ.
    buffer.resize(std::min<std::size_t>(answer.length, capacity));
    answer.bytes = buffer;
    return answer;
}

// The answer of the query for `name` naming `request`.
SAnswer detect(const std::string& name, const Bytes& request, std::size_t capacity = 65000)
{
    // The object is created by its registered name, so each query here also passes through the
    // factory.
    auto answer = CObjectFactory::createSharedPtrObject<CAbsDetect>(name);
    EXPECT_NE(answer, nullptr) << name;
    return answer ? fill(*answer, capacity, &request) : SAnswer{};
}

// Header, block length and count agree with what was returned.
void expectHeader(const SAnswer& a, uint16_t id, uint32_t recordSize)
{
    // The header takes 32 bytes: marker at 0, id at 4, total length at 6, record size at 8, count
    // at 12, and zeros from 14 on. This ASSERT leaves only the helper, not the test that called
    // it. A record size of 0 is expected of answers whose records vary in length.
    ASSERT_GE(a.bytes.size(), 32u);
    EXPECT_EQ(u32(a.bytes, 0), 0xABABABABu);
    EXPECT_EQ(u16(a.bytes, 4), id);
    // The length field has 16 bits; the default capacity of 65000 keeps an answer within it.
    EXPECT_EQ(u16(a.bytes, 6), a.length);
    EXPECT_EQ(a.bytes.size(), a.length);
    EXPECT_EQ(u32(a.bytes, 8), recordSize);
    EXPECT_EQ(slice(a.bytes, 14, 18), Bytes(18, 0));
}

class InputAnswers : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        // Runs after the base set-up because the path comes from the device. The error code keeps
        // a failing removal from throwing.
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard", ec);
    }

    // An HDMI x4 card whose board information announced `ports` ports (none: a card without ports).
    CInputBoardSimulator* card(uint16_t slot, std::size_t ports = 3, const std::vector<SPort>& given = {})
    {
        auto* c = putInService<CInputBoardSimulatorHDMI1_3x4>(slot, kHdmi, BoardSet_Input);
        // With `ports` 0 no video information is sent, and the card stays without ports. When
        // `given` is filled it decides the number of ports, and `ports` only has to be other than
        // 0.
        if (c != nullptr && ports != 0) {
            const std::vector<SPort> all = given.empty() ? std::vector<SPort>(ports) : given;
            c->updateVideoInfo(CRecord(chipRecord(kHdmi, 0, videoData(560, all), slot)).view());
            // Follows the video information, which is what announces the ports to be indexed.
            c->updateAllPortIdx();
        }
        return c;
    }
    static CVideoSource& source(CInputBoardSimulator& c, uint8_t idx)
    {
        // The port must exist, since both pointers are followed without a check.
        return *c.getPortSimulator<CInputPortSimulator*>(idx)->getVideoSource();
    }
};

// The slots of the records of a 0x0001 answer.
std::vector<uint16_t> slotsOf0001(const SAnswer& a)
{
    std::vector<uint16_t> slots;
    // Records of 72 bytes follow the 32-byte header, each starting with its slot. A card appears
    // once per port, so three ports give its slot three times.
    for (std::size_t i = 0; i < a.count(); ++i) {
        slots.push_back(u16(a.bytes, 32 + 72 * i));
    }
    return slots;
}

}  // namespace

TEST_F(InputAnswers, TheQueryChoosesAvailableFaultFreeCardsWithPortsInDeviceOrder)
{
    auto* a = card(kSlot);
    auto* b = card(kSlot + 1);
    ASSERT_NE(card(kSlot + 2, 0), nullptr);  // no ports
    auto* faulty = card(kSlot + 3);
    ASSERT_TRUE(a && b && faulty);
    // The error code alone keeps this card out; its ports are the same as those of the first two.
    faulty->addErrorCode(BoardError_FpgaLinkDown);

    struct Case {
        const char* name;
        Bytes request;
        std::vector<uint16_t> slots;
    };
    // 45 entries name a slot with no card, and the real card comes as entry 46. It falls behind
    // the limit, so the answer is empty although the card itself would qualify.
    std::vector<SBoard> many(45, SBoard{4200, kHdmi});
    many.push_back(SBoard{kSlot, kHdmi});
    const Case cases[] = {
        {"named late-first, answered in device order",
         query({{uint16_t(kSlot + 1), kHdmi}, {kSlot, kHdmi}}),
         {kSlot, kSlot, kSlot, uint16_t(kSlot + 1), uint16_t(kSlot + 1), uint16_t(kSlot + 1)}},
        {"a card named twice is answered once", query({{kSlot, kHdmi}, {kSlot, kHdmi}}), {kSlot, kSlot, kSlot}},
        {"no ports, an error, an unknown slot or a wrong type give nothing",
         query({{uint16_t(kSlot + 2), kHdmi}, {uint16_t(kSlot + 3), kHdmi}, {4200, kHdmi}, {kSlot, Board_DVIx4In}}),
         {}},
        {"no card named", query({}), {}},
        {"only the first 45 entries count", query(many), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SAnswer answer = detect("CDetect0001", c.request);
        expectHeader(answer, 0x0001, 72);
        EXPECT_EQ(slotsOf0001(answer), c.slots);
        // The first case gives 32 + 72 * 6 = 464 bytes, an empty choice just the header.
        EXPECT_EQ(answer.length, 32 + 72 * c.slots.size());
    }
    // The capture starts after the loop, so it sees only the one overload message of the query
    // below.
    LogCapture log;
    detect("CDetect0001", query(many));
    EXPECT_EQ(log.count(spdlog::level::err, "CDetectInputBoard::getInputBoards detectCnt Overload 46"), 1u);
}

TEST_F(InputAnswers, APushTwinAnswersForItsPushersCardsSortedAndOnce)
{
    ASSERT_TRUE(card(kSlot) && card(kSlot + 1));
    CUpload0001 twin;
    // Three entries, out of order and one of them doubled, come back as two cards sorted by slot.
    twin.setSubBoards({{uint16_t(kSlot + 1), kHdmi}, {kSlot, kHdmi}, {uint16_t(kSlot + 1), kHdmi}});
    EXPECT_EQ(twin.getInputBoards(), (std::list<SBoard>{{kSlot, kHdmi}, {uint16_t(kSlot + 1), kHdmi}}));
    // The query record, if any, is not read by a twin.
    const Bytes other = query({});
    const SAnswer answer = fill(twin, 65000, &other);
    EXPECT_EQ(slotsOf0001(answer), (std::vector<uint16_t>{kSlot, kSlot, kSlot, uint16_t(kSlot + 1), uint16_t(kSlot + 1),
                                                          uint16_t(kSlot + 1)}));
}

TEST_F(InputAnswers, PortNamesComeCutToSixtyFourBytesOrWholeWithTheirLength)
{
    auto* c = card(kSlot, 2);
    ASSERT_NE(c, nullptr);
    // Six bytes longer than the fixed field of 0x0001, so the cut shows there, while 0x0026 has to
    // carry all 70.
    const std::string longName(70, 'n');
    source(*c, 0).setVideoName(longName);
    source(*c, 1).setVideoName("");
    const Bytes request = query({{kSlot, kHdmi}});

    const SAnswer fixed = detect("CDetect0001", request);
    expectHeader(fixed, 0x0001, 72);
    ASSERT_EQ(fixed.count(), 2);
    EXPECT_EQ(slice(fixed.bytes, 32, 8), (Bytes{0x00, 0x10, kHdmi, 0, kHdPortType, 0, 0, 0}));
    EXPECT_EQ(slice(fixed.bytes, 40, 64), Bytes(64, 'n'));  // no terminator
    // The second record starts at 32 + 72 = 104 and its name 8 bytes later; an empty name leaves
    // the whole field 0.
    EXPECT_EQ(slice(fixed.bytes, 104 + 8, 64), Bytes(64, 0));

    const SAnswer variable = detect("CDetect0026", request);
    expectHeader(variable, 0x0026, 0);
    ASSERT_EQ(variable.count(), 2);
    // The leading length does not count its own four bytes: 12 + 70 = 82 follow it, the record
    // takes 86, and the next one starts at 32 + 86 = 118.
    EXPECT_EQ(u32(variable.bytes, 32), 12u + 70u);
    EXPECT_EQ(slice(variable.bytes, 36, 12), (Bytes{0x00, 0x10, kHdmi, 0, kHdPortType, 0, 0, 0, 70, 0, 0, 0}));
    EXPECT_EQ(slice(variable.bytes, 48, 70), Bytes(70, 'n'));
    // The empty name: a 16-byte record with n = 0.
    EXPECT_EQ(slice(variable.bytes, 118, 16),
              (Bytes{12, 0, 0, 0, 0x00, 0x10, kHdmi, 0, kHdPortType, 1, 0, 0, 0, 0, 0, 0}));
    // 134 bytes: the header, the long record of 4 + 12 + 70 and the empty one of 4 + 12.
    EXPECT_EQ(variable.length, 32u + 86u + 16u);
}

TEST_F(InputAnswers, SignalStateCarriesPresenceControlsSizeAndTheRateCutToWholeHundredths)
{
    auto* c = card(kSlot, 2, {SPort{}, SPort{.signal = false}});
    ASSERT_NE(c, nullptr);
    tagSVibEachSignalInfo info;
    info.flags = 0x01;
    info.speedLevel = 2;
    info.width = 1920;
    info.height = 1080;
    // The fraction is dropped and not rounded: 5994 is 0x176A and appears as 0x6a, 0x17.
    info.freq = 5994.9F;
    info.videoFormat = 3;
    source(*c, 0).SetSignalInfo(info);
    source(*c, 0).SetVibVideoColorDepth(1, 2);
    source(*c, 0).setVideoGrayRangeExtend(1);

    const SAnswer answer = detect("CDetect0002", query({{kSlot, kHdmi}}));
    expectHeader(answer, 0x0002, 28);
    ASSERT_EQ(answer.count(), 2);
    // Within the record the width 1920 is at 13, the height 1080 at 15, the rate at 21 and the
    // video format at 23, each two-byte value low byte first.
    const Bytes withSignal{0x00, 0x10, kHdmi, 0, kHdPortType, 0, 0x01, 2,    0x16, 0, 0, 0, 0, 0x80,
                           0x07, 0x38, 0x04,  0, 0,           0, 0,    0x6a, 0x17, 3, 0, 0, 0, 0};
    EXPECT_EQ(slice(answer.bytes, 32, 28), withSignal);
    // No signal: flags, size and rate are zero.
    const Bytes none{0x00, 0x10, kHdmi, 0, kHdPortType, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                     0,    0,    0,     0, 0,           0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The port without a signal still gets its record: slot, type and port index are filled in,
    // and everything behind them is 0.
    EXPECT_EQ(slice(answer.bytes, 60, 28), none);
}

TEST_F(InputAnswers, HdcpStateComesPerCardWithItsIdentificationBytes)
{
    auto* c = card(kSlot, 2, {SPort{.hdcp = 3}, SPort{.hdcp = 0}});
    ASSERT_NE(c, nullptr);
    const SAnswer answer = detect("CDetect000d", query({{kSlot, kHdmi}}));
    expectHeader(answer, 0x000d, 0);
    ASSERT_EQ(answer.count(), 1);
    // A card block has a head of 28 bytes and 8 bytes for each port, here two. The count in the
    // header is that of cards, so it is 1.
    ASSERT_EQ(answer.length, 32u + 28u + 16u);
    EXPECT_EQ(slice(answer.bytes, 32, 4), (Bytes{0x00, 0x10, kHdmi, 0}));
    // The first ten bytes of the card's own id sit right behind its slot and type. They are read
    // from the card, so the test does not depend on their values.
    EXPECT_EQ(slice(answer.bytes, 36, 10), [&] {
        const auto uid = c->getUid();
        return slice(Bytes(uid.begin(), uid.end()), 0, 10);
    }());
    // The end of the card head at 32 + 24 holds the number of ports and the size of a port entry,
    // which a reader needs to step through them.
    EXPECT_EQ(slice(answer.bytes, 56, 4), (Bytes{2, 8, 0, 0}));
    EXPECT_EQ(slice(answer.bytes, 60, 16),
              (Bytes{kHdPortType, 0, source(*c, 0).GetHdcpMessage(), 0, 0, 0, 0, 0, kHdPortType, 1, 0, 0, 0, 0, 0, 0}));
    // The comparison above reads its expected value from the source and would also pass with 0 on
    // both sides; this makes sure the first port really has a message.
    EXPECT_NE(source(*c, 0).GetHdcpMessage(), 0);
}

TEST_F(InputAnswers, CardTypesAreDescribedOncePerTypeByAReadyCard)
{
    auto* first = card(kSlot, 2);
    auto* second = card(kSlot + 1, 3);
    auto* sdi = putInService<CInputBoardSimulator3GSDIx4>(kSlot + 2, Board_3GSDIx4In, BoardSet_Input);
    ASSERT_TRUE(first && second && sdi);
    // The two HDMI cards differ in their number of ports so that the answer tells which one was
    // used: the second, the only one ready, gives three ports where the first would give two.
    second->startDone();  // the first ready card of its type describes it
    // The query names no card and still gets an answer, so the types come from the cards in the
    // device and not from the request.
    const SAnswer answer = detect("CDetect0063", query({}));
    expectHeader(answer, 0x0063, 2);
    ASSERT_EQ(answer.count(), 1);  // the SDI card is not ready
    // A type block is the card type and the number of ports, then a pair of port type and index
    // for each port: 2 + 3 * 2 = 8 bytes.
    EXPECT_EQ(slice(answer.bytes, 32, answer.length - 32),
              (Bytes{kHdmi, 3, kHdPortType, 0, kHdPortType, 1, kHdPortType, 2}));
}

TEST_F(InputAnswers, VgaPhaseIsAnsweredForTheVgaPortsOfVgaCardsOnly)
{
    auto* vga = putInService<CInputBoardSimulatorVGAOrCVBS>(kSlot, EBoard_VGAx2_CVBSx2In, BoardSet_Input);
    ASSERT_NE(vga, nullptr);
    SPort analogue;
    analogue.signalType = 19;
    SPort composite;
    composite.signalType = 20;
    // Four ports are announced, two with signal type 19 and two with 20. Only the first two are
    // answered, which is why the count below is 2 and not 4, and the HDMI card named beside this
    // one adds nothing.
    vga->updateVideoInfo(
        CRecord(chipRecord(EBoard_VGAx2_CVBSx2In, 0, videoData(460, {analogue, analogue, composite, composite})))
            .view());
    vga->updateAllPortIdx();
    auto* port = vga->getPortSimulator<CInputPortVGA*>(1);
    ASSERT_NE(port, nullptr);
    // Set on port 1 only, so its record is the second one, at 32 + 20 = 52. There the first value
    // takes one byte and the following ones two each, low byte first.
    port->setPhaseAdjustInfo({1, 50, 0x99, 7, 0x05, 63, {}});
    ASSERT_NE(card(kSlot + 1), nullptr);

    const SAnswer answer = detect("CDetect002b", query({{kSlot, EBoard_VGAx2_CVBSx2In}, {uint16_t(kSlot + 1), kHdmi}}));
    expectHeader(answer, 0x002b, 20);
    ASSERT_EQ(answer.count(), 2);
    EXPECT_EQ(slice(answer.bytes, 52, 20),
              (Bytes{0x00, 0x10, EBoard_VGAx2_CVBSx2In, 0, 19, 1, 0, 0, 1, 50, 0, 0x99, 0, 7, 0, 0x05, 0, 63, 0, 0}));
    // A card that is not a VGA card gives no record.
    EXPECT_EQ(detect("CDetect002b", query({{uint16_t(kSlot + 1), kHdmi}})).length, 32u);
}

TEST_F(InputAnswers, PictureSettingsOfAPortWithDefaultsAndASignal)
{
    auto* c = card(kSlot, 1);
    ASSERT_NE(c, nullptr);
    const Bytes request = query({{kSlot, kHdmi}});

    const SAnswer clip = detect("CDetect0003", request);
    expectHeader(clip, 0x0003, 20);
    // The enable value is taken from the stored clip 0 and not assumed. The rest of the record is
    // fixed: position 0, 0 and the full 1920 x 1080.
    const SVibVideoMultiClip whole = source(*c, 0).getClipObj()->GetVideoMultiClips().front();
    EXPECT_EQ(
        slice(clip.bytes, 32, 20),
        (Bytes{0x00, 0x10, kHdmi, 0, kHdPortType, 0, whole.enable, 0, 0, 0, 0, 0x80, 0x07, 0x38, 0x04, 0, 0, 0, 0, 0}));

    const SAnswer edid = detect("CDetect0004", request);
    expectHeader(edid, 0x0004, 272);
    const tagSVibVideoEDID stored = source(*c, 0).getVideoEDID();
    // Starts behind the six bytes that name the port: 0x1770 = 6000, then 1920, 1080 and the
    // stored flag, low byte first. The data block follows at 16 bytes into the record, and 16 +
    // 256 makes up the record size of 272.
    EXPECT_EQ(slice(edid.bytes, 38, 10),
              (Bytes{0x70, 0x17, 0x80, 0x07, 0x38, 0x04, uint8_t(stored.flag), uint8_t(stored.flag >> 8), 0, 0}));
    EXPECT_EQ(slice(edid.bytes, 48, 256), Bytes(stored.data, stored.data + 256));

    const SAnswer colour = detect("CDetect0007", request);
    expectHeader(colour, 0x0007, 32);
    // The defaults of a fresh port. Most two-byte values are 0x2710 = 10000; the one at bytes 41
    // and 42 is 0x1964 = 6500.
    EXPECT_EQ(slice(colour.bytes, 38, 26),
              (Bytes{0x10, 0x27, 0, 0x64, 0x19, 0x10, 0x27, 0x10, 0x27, 0x10, 0x27, 0, 0,
                     0,    0,    0, 0,    0x10, 0x27, 0,    0,    0x10, 0x27, 0,    0, 0}));

    source(*c, 0).SetVideoHue(-2);
    source(*c, 0).SetVideoBrightCompensation(-3);
    source(*c, 0).SetVideoBalance({4, 5, 6});
    // Negative settings go out as 16-bit two's complement, low byte first: -2 is 0xFFFE and -3 is
    // 0xFFFD. The 10000 beside the hue shows that its neighbour did not move.
    EXPECT_EQ(slice(detect("CDetect0007", request).bytes, 53, 4), (Bytes{0xFE, 0xFF, 0x10, 0x27}));
    EXPECT_EQ(slice(detect("CDetect0007", request).bytes, 57, 2), (Bytes{0xFD, 0xFF}));
    const SAnswer balance = detect("CDetect0008", request);
    expectHeader(balance, 0x0008, 12);
    // The three balance values take one byte each, directly behind the port index.
    EXPECT_EQ(slice(balance.bytes, 32, 12), (Bytes{0x00, 0x10, kHdmi, 0, kHdPortType, 0, 4, 5, 6, 0, 0, 0}));
}

TEST_F(InputAnswers, FurtherClipsFollowClipZeroFixedAndVariable)
{
    auto* c = card(kSlot, 2);
    ASSERT_NE(c, nullptr);
    CVideoSourceClip& clips = *source(*c, 0).getClipObj();
    const std::string longName(40, 'c');
    // Clips 1 and 2 come on top of clip 0, which these answers leave out, so the port's clip count
    // is 2. The long name is cut in one answer and whole in the other; the negative x shows that
    // positions are signed.
    clips.AddVibVideoMultiClip({1, longName, 1, -10, 20, 640, 360});
    clips.AddVibVideoMultiClip({2, "right", 0, 640, 0, 1280, 720});
    const Bytes request = query({{kSlot, kHdmi}});

    const SAnswer fixed = detect("CDetect000c", request);
    expectHeader(fixed, 0x000c, 44);
    ASSERT_EQ(fixed.count(), 2);  // both ports: the second with a count of 0
    // The first port takes 10 bytes and two clips of 44, the second just its 10 bytes with a count
    // of 0.
    ASSERT_EQ(fixed.length, 32u + 10u + 88u + 10u);
    EXPECT_EQ(slice(fixed.bytes, 32, 10), (Bytes{0x00, 0x10, kHdmi, 0, kHdPortType, 0, 2, 0, 0, 0}));
    Bytes first{1};
    first.insert(first.end(), 32, 'c');
    // Completes the 44 bytes of a clip: id, 32 bytes of the name cut from 40, then the enable byte
    // and the position, -10 as 0xF6, 0xFF. The size and two zero bytes close it.
    first.insert(first.end(), {1, 0xF6, 0xFF, 20, 0, 0x80, 0x02, 0x68, 0x01, 0, 0});
    EXPECT_EQ(slice(fixed.bytes, 42, 44), first);
    EXPECT_EQ(slice(fixed.bytes, 130, 10), (Bytes{0x00, 0x10, kHdmi, 0, kHdPortType, 1, 0, 0, 0, 0}));

    const SAnswer variable = detect("CDetect0027", request);
    expectHeader(variable, 0x0027, 0);
    ASSERT_EQ(variable.count(), 2);
    // The block length leaves out its own four bytes and covers the 14 bytes of the port and both
    // clips, 14 + 65 + 30 = 109. A clip takes 25 bytes plus its name.
    EXPECT_EQ(u32(variable.bytes, 32), 14u + (25u + 40u) + (25u + 5u));
    EXPECT_EQ(slice(variable.bytes, 36, 14), (Bytes{0x00, 0x10, kHdmi, 0, kHdPortType, 0, 4, 0, 0, 0, 2, 0, 0, 0}));
    Bytes second{26, 0, 0, 0, 2,    5,    0, 0, 0,    'r',  'i',  'g',  'h', 't', 12,
                 0,  0, 0, 0, 0x80, 0x02, 0, 0, 0x00, 0x05, 0xD0, 0x02, 0,   0,   0};
    // The first port block has 18 bytes with its length, so its clips start at 50, and the second
    // clip follows the 65 bytes of the first. Its leading 26 again leaves out four bytes: 21 + 5
    // for "right".
    EXPECT_EQ(slice(variable.bytes, 50 + 65, 30), second);
    EXPECT_EQ(u32(variable.bytes, 50), 21u + 40u);
    EXPECT_EQ(slice(variable.bytes, 59, 40), Bytes(40, 'c'));
    // 163 bytes in all; a port without further clips still takes 18, its length and the 14 bytes
    // that name it.
    EXPECT_EQ(variable.length, 32u + 18u + 95u + 18u);
}

// A clip list longer than one byte can count (only clips added as from a file can make one): the
// port block lists 255 records, as its count byte says, and the next port block follows them.
TEST_F(InputAnswers, FurtherClipsEndWhereTheirCountByteIsFull)
{
    auto* c = card(kSlot, 2);
    ASSERT_NE(c, nullptr);
    CVideoSourceClip& clips = *source(*c, 0).getClipObj();
    // Makes 299 clips with ids 1 to 299, 44 more than a count byte can hold. A count cut to its
    // low byte would say 43, and a reader would then look for the next port in the middle of the
    // clips.
    for (uint32_t id = 1; id < 300; ++id) {
        clips.AddVibVideoMultiClip({id, "", 1, 0, 0, 640, 360});
    }
    const Bytes request = query({{kSlot, kHdmi}});

    const SAnswer fixed = detect("CDetect000c", request);
    ASSERT_EQ(fixed.count(), 2);
    EXPECT_EQ(fixed.bytes.at(32 + 6), 255);
    // 32 + 10 + 11220 = 11262. Finding the second port there shows that exactly as many clips were
    // written as the count byte says.
    const std::size_t secondPort = 32 + 10 + 44 * 255;
    ASSERT_EQ(fixed.length, secondPort + 10);
    EXPECT_EQ(slice(fixed.bytes, secondPort, 10), (Bytes{0x00, 0x10, kHdmi, 0, kHdPortType, 1, 0, 0, 0, 0}));

    const SAnswer variable = detect("CDetect0027", request);
    ASSERT_EQ(variable.count(), 2);
    // The empty names leave 25 bytes per clip, so the block length is 14 + 6375 = 6389, and it too
    // stops at 255 clips.
    EXPECT_EQ(u32(variable.bytes, 32), 14u + 25u * 255);
    EXPECT_EQ(variable.bytes.at(32 + 14), 255);
    const std::size_t next = 32 + 18 + 25 * 255;
    ASSERT_EQ(variable.length, next + 18);
    EXPECT_EQ(slice(variable.bytes, next, 14), (Bytes{14, 0, 0, 0, 0x00, 0x10, kHdmi, 0, kHdPortType, 1, 4, 0, 0, 0}));
}

// Every answer in a buffer too small for all of it: it ends at the last whole record (per card
// for the answers that check whole cards), and the header's length and count say so.
TEST_F(InputAnswers, ASmallBufferEndsEachAnswerAtAWholeRecord)
{
    auto* a = card(kSlot);
    auto* b = card(kSlot + 1);
    ASSERT_TRUE(a && b);
    // Needed for CDetect0063 alone, which describes only ready cards; the other answers here come
    // without it, as card B shows.
    a->startDone();
    for (CInputBoardSimulator* c : {a, b}) {
        for (uint8_t i = 0; i < 3; ++i) {
            source(*c, i).setVideoName("abcdefghij");
        }
    }
    source(*a, 0).getClipObj()->AddVibVideoMultiClip({1, "left", 1, 0, 0, 640, 360});
    source(*a, 0).getClipObj()->AddVibVideoMultiClip({2, "right", 1, 640, 0, 640, 360});
    const Bytes request = query({{kSlot, kHdmi}, {uint16_t(kSlot + 1), kHdmi}});

    // The capacity is written as what fits plus a rest, mostly one byte short of the next record
    // or card, so an off-by-one in a size check changes the count or the length.
    struct Case {
        const char* name;
        std::size_t capacity;
        uint16_t count;
        uint32_t length;
    };
    // Sizes per card of three ports are 60 = 3 * 20, 816 = 3 * 272, 96 = 3 * 32, 36 = 3 * 12 and
    // 52 = 28 + 3 * 8. For CDetect000c, 98 is a port with two clips (10 + 88). For CDetect0027 the
    // clip "left" takes 29 bytes; of "right" only the first 9 + 5 fit, as its last 16 meet a rest
    // of 10. That clip is taken back, and the 24 bytes it leaves free hold the 18 of the next
    // port.
    const Case cases[] = {
        // Record by record, going on with the next card.
        {"CDetect0001", 32 + 72 * 4 + 71, 4, 32 + 72 * 4},
        {"CDetect0002", 32 + 28 + 27, 1, 32 + 28},
        // A head that fits without its name is not kept.
        {"CDetect0026", 32 + 26 + 16 + 5, 1, 32 + 26},
        // Whole cards.
        {"CDetect0003", 32 + 60 + 59, 3, 32 + 60},
        {"CDetect0004", 32 + 816 + 815, 3, 32 + 816},
        {"CDetect0007", 32 + 96 + 95, 3, 32 + 96},
        {"CDetect0008", 32 + 36 + 35, 3, 32 + 36},
        {"CDetect000d", 32 + 52 + 51, 1, 32 + 52},
        // Whole port blocks; the card's later ports are dropped.
        {"CDetect000c", 32 + 98 + 10 + 9, 2, 32 + 98 + 10},
        // The second clip's tail does not fit: the port block ends after the first clip.
        {"CDetect0027", 32 + 18 + 29 + 9 + 5 + 10, 2, 32 + 18 + 29 + 18},
        // The second port entry does not fit: the type block lists one.
        {"CDetect0063", 32 + 2 + 3, 1, 32 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SAnswer answer = detect(c.name, request, c.capacity);
        // The length field is read next, so a header must be there.
        ASSERT_GE(answer.bytes.size(), 32u);
        EXPECT_EQ(answer.length, c.length);
        EXPECT_EQ(u16(answer.bytes, 6), c.length);
        EXPECT_EQ(answer.count(), c.count);
    }
    // The header alone cannot show that the inner fields were corrected. The block length must
    // count one clip (14 + 29 = 43) and the clip count must be 1, though the port has two.
    const SAnswer clips = detect("CDetect0027", request, 32 + 18 + 29 + 9 + 5 + 10);
    EXPECT_EQ(u32(clips.bytes, 32), 14u + 29u);
    EXPECT_EQ(clips.bytes.at(32 + 14), 1);
    // Byte 33 is the port count of the type block: 1, as many as were written, and not the three
    // the card has.
    EXPECT_EQ(detect("CDetect0063", request, 32 + 2 + 3).bytes.at(33), 1);
}

TEST_F(InputAnswers, FourCardsOfFourPortsFitAPushButEndAfterTheFirstCardInASmallQueryBuffer)
{
    std::vector<SBoard> named;
    for (uint16_t slot = kSlot; slot < kSlot + 4; ++slot) {
        ASSERT_NE(card(slot, 4), nullptr);
        named.push_back({slot, kHdmi});
    }
    // Sixteen records of 272 bytes make 4352, with the header 4384, well within the push buffer.
    CUpload0004 push;
    push.setSubBoards({named.begin(), named.end()});
    const SAnswer pushed = fill(push, 65000);
    EXPECT_EQ(pushed.count(), 16);
    EXPECT_EQ(pushed.length, 4384u);
    // One card needs 32 + 4 * 272 = 1120 bytes, two would need 2208. The 416 bytes left over would
    // hold one more port, but this answer takes whole cards only.
    const SAnswer queried = detect("CDetect0004", query(named), 1536);
    EXPECT_EQ(queried.count(), 4);
    EXPECT_EQ(queried.length, 1120u);
}

// Guards the link between the registered name, the class created for it and the name that class
// reports. A push twin entered under a query's name, or the reverse, would still be a CAbsDetect
// and could pass unnoticed elsewhere.
TEST(InputAnswerRegistry, EveryNameCreatesItsClass)
{
    struct Entry {
        const char* name;
        const std::type_info& type;
    };
    for (const Entry& e : {
             Entry{"CDetect0001", typeid(CDetect0001)}, Entry{"CDetect0026", typeid(CDetect0026)},
             Entry{"CDetect0002", typeid(CDetect0002)}, Entry{"CDetect0003", typeid(CDetect0003)},
             Entry{"CDetect0004", typeid(CDetect0004)}, Entry{"CDetect0007", typeid(CDetect0007)},
             Entry{"CDetect0008", typeid(CDetect0008)}, Entry{"CDetect000c", typeid(CDetect000c)},
             Entry{"CDetect0027", typeid(CDetect0027)}, Entry{"CDetect000d", typeid(CDetect000d)},
             Entry{"CDetect0063", typeid(CDetect0063)}, Entry{"CUpload0063", typeid(CUpload0063)},
             Entry{"CDetect002b", typeid(CDetect002b)}, Entry{"CUpload002b", typeid(CUpload002b)},
             Entry{"CUpload0001", typeid(CUpload0001)}, Entry{"CUpload0002", typeid(CUpload0002)},
             Entry{"CUpload0003", typeid(CUpload0003)}, Entry{"CUpload0004", typeid(CUpload0004)},
             Entry{"CUpload0007", typeid(CUpload0007)}, Entry{"CUpload0008", typeid(CUpload0008)},
             Entry{"CUpload000c", typeid(CUpload000c)}, Entry{"CUpload000d", typeid(CUpload000d)},
             Entry{"CUpload0026", typeid(CUpload0026)}, Entry{"CUpload0027", typeid(CUpload0027)},
         }) {
        auto object = CObjectFactory::createSharedPtrObject<CAbsDetect>(e.name);
        ASSERT_NE(object, nullptr) << e.name;
        // typeid of the object gives its actual class and not the base it is held by, so a related
        // class does not count as a match.
        EXPECT_EQ(typeid(*object), e.type) << e.name;
        EXPECT_EQ(object->getClassName(), e.name);
    }
}
