// The text display answers 0x003B and 0x05B9 (record layouts, queries and pushes, the 40-id limit,
// a full query buffer, a record cut by the buffer) and the text ids of answer 0x0040 for kind 2.
#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/osd/CTextOsdAnswers.h"
#include "module/og/outputGroup/CDetect0040.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Assembles a little-endian unsigned value of up to 4 bytes, lowest byte first: bytes 3B 00 with
// width 2 give 0x3B | 0x00 << 8 = 0x003B. The checked at() throws when an answer is too short, so
// a bad offset fails the test instead of reading past the end.
uint32_t le(const Bytes& bytes, std::size_t at, int width)
{
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        // The cast comes before the shift so that a top byte of 0x80 or more is not shifted into
        // the sign bit of an int.
        value |= static_cast<uint32_t>(bytes.at(at + static_cast<std::size_t>(i))) << (8 * i);
    }
    return value;
}

// Copies exactly `size` bytes, zeros included, so a test can compare a terminator as well. The
// range is not checked: assert the answer's size before calling.
std::string text(const Bytes& bytes, std::size_t at, std::size_t size)
{
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

// A query for `ids` of screen `screen`, announcing `count` of them.
Bytes query(uint8_t screen, const std::vector<uint16_t>& ids, uint16_t count)
{
    // The screen sits in byte 18, the count in bytes 22-23 and the ids from byte 24, two bytes
    // each, low byte first. The count is independent of the number of ids stored, so callers must
    // keep the two in step.
    Bytes q(24 + 2 * ids.size(), 0);
    q[18] = screen;
    q[22] = static_cast<uint8_t>(count);
    q[23] = static_cast<uint8_t>(count >> 8);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        q[24 + 2 * i] = static_cast<uint8_t>(ids[i]);
        q[25 + 2 * i] = static_cast<uint8_t>(ids[i] >> 8);
    }
    return q;
}

// Runs one query or push through `detect` and returns just the bytes it reports as written. Pushes
// pass an empty request because their items were set on the object beforehand. The default
// capacity stays below 65536, so the total still fits the 16-bit length at byte 6.
Bytes answer(CAbsDetect& detect, const Bytes& request, std::size_t capacity = 65000)
{
    SDetect data(request.data(), request.size());
    detect.setDetectData(&data);
    Bytes buffer(capacity, 0);
    detect.setAnswerData(buffer.data(), static_cast<uint32_t>(capacity));
    const uint32_t length = detect.doDetect();
    // `data` dies with this call while the tests reuse the same detect object, so its pointer must
    // not stay behind.
    detect.setDetectData(nullptr);
    EXPECT_LE(length, capacity);
    buffer.resize(length);
    return buffer;
}

// The screens live in the manager of a process-wide simulator instance, so they are cleared before
// and after each test; otherwise screens of one test would show up in the next.
class TextOsdAnswers : public ::testing::Test {
protected:
    void SetUp() override { manager()->ClearOutputGroupVector(); }
    void TearDown() override { manager()->ClearOutputGroupVector(); }
    static COutputGroupManger* manager()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    // A subtitle with every reported field set to a value of its own.
    static tagSOGOsdSubtitleInfo subtitle(const std::string& name, const std::string& content)
    {
        tagSOGOsdSubtitleInfo s;
        s.osdAttr.name = name;
        s.osdAttr.thumbnailPathToWeb = "/web/t.png";
        s.osdAttr.enable = 1;
        s.osdAttr.posLock = 1;
        s.osdAttr.display = {10, 20, 300, 40};
        // 70000 does not fit into 16 bits, so a scroll value stored too narrowly would be noticed.
        s.osdAttr.scroll = {1, 1, 70000};
        s.osdAttr.transparency = 55;
        s.osdAttr.pictureSize = {640, 40};
        s.textParam.textEffectFlag = 5;
        s.textParam.faceName = "font.ttf";
        s.textParam.fontSize = 80;
        // The two bytes of each 16-bit colour part differ, which exposes swapped bytes as well as
        // swapped parts.
        s.textParam.fontColor = {8, 1, 0x0102, 0x0304, 0x0506};
        s.textParam.backColor = {10, 2, 7, 8, 9};
        s.textParam.textPictureEffectFlag = 0x21;
        s.textParam.customPictureSize = {123, 45};
        s.textParam.spacing = 3;
        s.textParam.content = content;
        return s;
    }
    // Creates the screen and `count` equal subtitles on it. The tests rely on the new displays
    // getting the ids 0, 1, 2 and so on in order of creation.
    static std::shared_ptr<COutputGroup> screenWith(uint8_t id, int count, const std::string& name = "n",
                                                    const std::string& content = "hello")
    {
        auto screen = manager()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
        for (int i = 0; i < count; ++i) {
            SOsdId made;
            EXPECT_TRUE(screen->getOsd()->newOsd(subtitle(name, content), made));
        }
        return screen;
    }
};

TEST_F(TextOsdAnswers, OlderRecordsHoldEveryFieldAtItsPlaceCutToTheirFields)
{
    screenWith(3, 1, std::string(40, 'N'), "hello");
    Obsolete::CDetect003b detect;
    const Bytes a = answer(detect, query(3, {0}, 1));
    // Older records have a fixed size of 1316 bytes after a 32-byte header. The check is fatal
    // because the offsets below are only valid at this size.
    ASSERT_EQ(a.size(), 32u + 1316);
    EXPECT_EQ(le(a, 0, 4), 0xABABABABu);
    EXPECT_EQ(le(a, 4, 2), 0x003Bu);
    EXPECT_EQ(le(a, 6, 2), 32u + 1316);
    EXPECT_EQ(le(a, 8, 4), 1316u);
    EXPECT_EQ(a[12], 1);
    EXPECT_EQ(a[15], 3);
    const std::size_t r = 32;
    EXPECT_EQ(a[r], 3);
    EXPECT_EQ(a[r + 1], 0);
    EXPECT_EQ(a[r + 4], 1);
    EXPECT_EQ(text(a, r + 8, 33), std::string(32, 'N') + '\0') << "32 bytes of the 40, no terminator";
    EXPECT_EQ(a[r + 45], 5);
    EXPECT_EQ(text(a, r + 46, 9), std::string("font.ttf") + '\0');
    EXPECT_EQ(le(a, r + 110, 2), 80u);
    EXPECT_EQ(a[r + 112], 8);
    EXPECT_EQ(a[r + 113], 1);
    // The bytes 02 01 04 03 read as one 4-byte value, so the first part is in the low half. The
    // size and position pairs below are packed the same way.
    EXPECT_EQ(le(a, r + 114, 4), 0x03040102u) << "r and g";
    EXPECT_EQ(le(a, r + 118, 2), 0x0506u);
    EXPECT_EQ(a[r + 120], 10);
    EXPECT_EQ(le(a, r + 126, 2), 9u);
    EXPECT_EQ(le(a, r + 128, 2), 0x21u);
    EXPECT_EQ(le(a, r + 130, 4), 123u | (45u << 16));
    EXPECT_EQ(le(a, r + 134, 4), 640u | (40u << 16));
    EXPECT_EQ(le(a, r + 138, 2), 3u);
    EXPECT_EQ(a[r + 143], 1);
    EXPECT_EQ(le(a, r + 144, 4), 10u | (20u << 16));
    EXPECT_EQ(le(a, r + 148, 4), 300u | (40u << 16));
    EXPECT_EQ(a[r + 154], 1);
    EXPECT_EQ(a[r + 155], 1);
    EXPECT_EQ(le(a, r + 156, 4), 70000u);
    EXPECT_EQ(a[r + 160], 55);
    EXPECT_EQ(text(a, r + 164, 11), std::string("/web/t.png") + '\0');
    EXPECT_EQ(text(a, r + 292, 6), std::string("hello") + '\0');
}

TEST_F(TextOsdAnswers, NewerRecordsCarryTheirStringsWhole)
{
    screenWith(3, 1, std::string(40, 'N'), std::string(1500, 'c'));
    CDetect05b9 detect;
    const Bytes a = answer(detect, query(3, {0}, 1));
    const std::size_t n = 40;
    const std::size_t f = 8;
    const std::size_t t = 10;
    const std::size_t c = 1500;
    // A newer record is 100 fixed bytes plus its strings: 40 + 8 + 10 + 1500 = 1558, so the answer
    // has 32 + 100 + 1558 = 1690 bytes.
    ASSERT_EQ(a.size(), 32 + 100 + n + f + t + c);
    EXPECT_EQ(le(a, 4, 2), 0x05B9u);
    EXPECT_EQ(le(a, 6, 2), a.size());
    EXPECT_EQ(le(a, 8, 4), 0u);
    EXPECT_EQ(a[12], 1);
    EXPECT_EQ(a[15], 3);
    const std::size_t r = 32;
    // The record length leaves out its own 4 bytes, hence 96 rather than 100.
    EXPECT_EQ(le(a, r, 4), 96 + n + f + t + c);
    EXPECT_EQ(a[r + 4], 3);
    EXPECT_EQ(a[r + 8], 0);
    EXPECT_EQ(le(a, r + 12, 4), n);
    EXPECT_EQ(text(a, r + 16, n), std::string(40, 'N'));
    // Everything behind the name moves with its length. The parameter block starts here with its
    // own length of 68, so the font's length word follows at p + 4 + 68 = p + 72; the thumbnail
    // path and the content follow, each behind a 4-byte length.
    const std::size_t p = r + 16 + n;
    EXPECT_EQ(le(a, p, 4), 68u);
    EXPECT_EQ(a[p + 6], 1);
    EXPECT_EQ(a[p + 15], 5);
    EXPECT_EQ(le(a, p + 16, 2), 80u);
    EXPECT_EQ(le(a, p + 34, 2), 0x21u);
    EXPECT_EQ(le(a, p + 40, 4), 640u | (40u << 16));
    EXPECT_EQ(a[p + 49], 1);
    EXPECT_EQ(le(a, p + 54, 4), 300u | (40u << 16));
    EXPECT_EQ(le(a, p + 62, 4), 70000u);
    EXPECT_EQ(a[p + 66], 55);
    EXPECT_EQ(le(a, p + 72, 4), f);
    EXPECT_EQ(text(a, p + 76, f), "font.ttf");
    EXPECT_EQ(le(a, p + 76 + f, 4), t);
    EXPECT_EQ(le(a, p + 80 + f + t, 4), c);
    EXPECT_EQ(text(a, p + 84 + f + t, c), std::string(c, 'c'));

    // With all four strings emptied, their length words and the parameter block remain, which
    // leaves the 100 fixed bytes.
    manager()->getOutputGroup(SScreenGroupId(3))->getOsd()->setOsdName(SOsdId(0), "");
    tagSOGOsdTextParam empty;
    manager()->getOutputGroup(SScreenGroupId(3))->getOsd()->setOsdTextParam(SOsdId(0), empty);
    manager()->getOutputGroup(SScreenGroupId(3))->getOsd()->setOsdThumbnailPathToWeb(SOsdId(0), "");
    const Bytes bare = answer(detect, query(3, {0}, 1));
    EXPECT_EQ(bare.size(), 32u + 100) << "a record of empty strings";
    EXPECT_EQ(le(bare, 32, 4), 96u);
}

TEST_F(TextOsdAnswers, QueriesReportTheIdsThatExistAndRefuseMoreThanForty)
{
    screenWith(1, 3);
    for (const bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "0x05B9" : "0x003B");
        std::unique_ptr<CAbsDetect> detect;
        if (newer) {
            detect = std::make_unique<CDetect05b9>();
        } else {
            detect = std::make_unique<Obsolete::CDetect003b>();
        }
        Bytes a = answer(*detect, query(1, {2, 7, 0x0100}, 3));
        ASSERT_GE(a.size(), 32u);
        EXPECT_EQ(a[12], 2) << "id 7 does not exist; 0x0100 is read as its low byte, 0";
        a = answer(*detect, query(9, {0}, 1));
        EXPECT_EQ(a.size(), 32u) << "no such screen";
        // One id over the limit refuses the whole query: the answer is a bare header, not the
        // first 40 records.
        std::vector<uint16_t> many(41, 0);
        a = answer(*detect, query(1, many, 41));
        EXPECT_EQ(a.size(), 32u);
        EXPECT_EQ(a[12], 0);
        many.pop_back();
        // Forty older records take 32 + 40 * 1316 = 52672 bytes, so the default buffer does not
        // interfere with the limit tested here.
        a = answer(*detect, query(1, many, 40));
        EXPECT_EQ(a[12], 40) << "an id asked again is reported again";
    }
}

TEST_F(TextOsdAnswers, AFullBufferEndsTheOlderAnswerAtAWholeRecordAndKeepsPartOfANewerOne)
{
    screenWith(1, 3, "name", std::string(600, 'x'));
    Obsolete::CDetect003b older;
    // After the header 1504 bytes are left: one record of 1316 fits, and the remaining 188 bytes
    // stay unused.
    Bytes a = answer(older, query(1, {0, 1, 2}, 3), 1536);
    ASSERT_EQ(a.size(), 32u + 1316) << "one record fits 1536 bytes";
    EXPECT_EQ(a[12], 1);
    EXPECT_EQ(le(a, 6, 2), a.size());

    // Each newer record takes 100 + 4 + 8 + 10 + 600 = 722 bytes: two fit, the third is cut in its text.
    CDetect05b9 newer;
    a = answer(newer, query(1, {0, 1, 2}, 3), 1536);
    EXPECT_EQ(a[12], 2) << "only whole records count";
    EXPECT_EQ(a[15], 1);
    // Two whole records end at 32 + 1444 = 1476, which leaves 60 of the 1536 bytes for the start
    // of the third.
    const std::size_t third = 32 + 2 * 722;
    ASSERT_GT(a.size(), third) << "the parts of the third that fit stay";
    EXPECT_LT(a.size(), third + 722);
    EXPECT_EQ(le(a, 6, 2), a.size());
    EXPECT_EQ(le(a, third, 4), 0u) << "a cut record keeps a length of 0";
    // A whole record has its length filled in: 722 - 4 = 718. A reader has to go by the count in
    // byte 12, since the answer may run on past the last whole record.
    EXPECT_EQ(le(a, 32 + 722, 4), 718u);
}

TEST_F(TextOsdAnswers, PushesReportTheirPairsAndLeaveDeletedItemsOut)
{
    screenWith(2, 3);
    Obsolete::CUpload003b older;
    // Selects all displays of the screen, whereas setOsdPairs names single ones; each call
    // replaces the earlier selection.
    older.setPushPararms(SScreenGroupId(2));
    Bytes a = answer(older, {});
    ASSERT_EQ(a[12], 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a[32 + 1316 * i + 1], i) << "in list order";
    }
    CUpload05b9 newer;
    newer.setOsdPairs({{SScreenGroupId(2), SOsdId(1)}});
    // Deleting display 0 does not renumber the others: ids 1 and 2 are still found below.
    manager()->getOutputGroup(SScreenGroupId(2))->getOsd()->deleteOsd(SOsdId(0));
    older.setOsdPairs({{SScreenGroupId(2), SOsdId(0)}, {SScreenGroupId(2), SOsdId(2)}});
    a = answer(older, {});
    ASSERT_EQ(a[12], 1) << "no empty record for the deleted display";
    EXPECT_EQ(a[32 + 1], 2);
    a = answer(newer, {});
    EXPECT_EQ(a[12], 1);
    EXPECT_EQ(a[32 + 8], 1);

    older.setPushPararms(SScreenGroupId(7));
    EXPECT_EQ(answer(older, {}).size(), 32u) << "no such screen";
    EXPECT_EQ(CUpload05b9().getAnswerId(), 0x05B9);
}

TEST_F(TextOsdAnswers, KindTwoListsTheTextIdsOfTheLastQueriedScreen)
{
    screenWith(1, 2);
    screenWith(2, 1);
    // The query's own answer hands kind 2 to the variant registered for it.
    Obsolete::CDetect0040 detect("CDetect0040");
    // Byte 18 is the kind, byte 22 the number of screens, and the screen ids follow from byte 23.
    Bytes request(27, 0);
    request[18] = 2;
    request[22] = 3;
    request[23] = 1;
    request[24] = 2;
    request[25] = 9;  // no such screen
    const Bytes a = answer(detect, request);
    // The entry has 17 fixed bytes, with the screen in byte 0 and the id count in bytes 15-16,
    // then 2 bytes per id. Screen 2 has one text, so 2 bytes follow.
    ASSERT_EQ(a.size(), 32u + 17 + 2);
    EXPECT_EQ(a[12], 1) << "one entry";
    EXPECT_EQ(a[13], 2);
    EXPECT_EQ(a[32], 2) << "the last listed screen that exists";
    EXPECT_EQ(le(a, 32 + 15, 2), 1u);
    EXPECT_EQ(le(a, 32 + 17, 2), 0u);

    // Screens 2 and 9 are still in the request, but a count of 1 keeps them from being read.
    request[22] = 1;
    request[23] = 1;
    const Bytes first = answer(detect, request);
    ASSERT_EQ(first.size(), 32u + 17 + 4);
    EXPECT_EQ(le(first, 32 + 17, 4), 0u | (1u << 16)) << "ids 0 and 1 in list order";
    // The variant is looked up by a string, so a changed name would still compile; this check
    // catches it.
    EXPECT_NE(CObjectFactory::createSharedPtrObject<Obsolete::CUpload0040>("CUpload0040paramType2"), nullptr);
}

}  // namespace
