// The picture display answers 0x0042 and 0x04B9 (queries and pushes, sizes, the 40-id limit, a
// small answer buffer) and the picture ids of answer 0x0040 for kind 3.
#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/osd/CPictureOsdAnswers.h"
#include "module/og/outputGroup/CDetect0040.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads `width` bytes, lowest first: 42 00 gives 0x0042. The cast before the shift keeps the top
// byte out of signed arithmetic, and at() throws instead of reading past a short answer. `width`
// must not exceed 4, the size of the result.
uint32_t le(const Bytes& bytes, std::size_t at, int width)
{
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(bytes.at(at + static_cast<std::size_t>(i))) << (8 * i);
    }
    return value;
}

// A query for `ids` of screen `screen`.
Bytes query(uint8_t screen, const std::vector<uint16_t>& ids, uint16_t count)
{
    // The ids start at byte 24, two bytes each with the low one first; three ids make 30 bytes.
    // `count` is written as given and not taken from ids.size(), so a test can announce fewer ids
    // than it sends.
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

// The answer `detect` writes for `request` into a buffer of `capacity` bytes.
Bytes answer(CAbsDetect& detect, const Bytes& request, std::size_t capacity = 65000)
{
    SDetect data(request.data(), request.size());
    detect.setDetectData(&data);
    Bytes buffer(capacity, 0);
    detect.setAnswerData(buffer.data(), static_cast<uint32_t>(capacity));
    const uint32_t length = detect.doDetect();
    // `data` ends with this function while `detect` lives on in the caller, so the pointer is
    // taken back before returning.
    detect.setDetectData(nullptr);
    buffer.resize(length);
    return buffer;
}

// The answer objects are handed no manager, so the screens are made in the one belonging to the
// simulator singleton. That manager is shared by the whole process, which is why it is emptied
// both before and after each test.
class PictureOsdAnswers : public ::testing::Test {
protected:
    void SetUp() override { manager()->ClearOutputGroupVector(); }
    void TearDown() override
    {
        // A screen made again would queue the deletion of pictures left here.
        for (const auto& made : manager()->getVectorOutputGroup()) {
            made->getOsdPic()->setOsds({});
        }
        manager()->ClearOutputGroupVector();
    }
    static COutputGroupManger* manager()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    // Screen `id` with picture displays of the given ids, each named "p" + id.
    static std::shared_ptr<COutputGroup> screenWith(uint8_t id, const std::vector<uint8_t>& osds)
    {
        // The manager holds the screen too, so a caller may ignore the returned pointer and the
        // screen still exists.
        auto screen = manager()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
        for (const uint8_t osd : osds) {
            tagSOGOsdPicInfo info;
            info.osdAttr.type = EOsdType_Picture;
            info.osdAttr.name = "p" + std::to_string(osd);
            EXPECT_TRUE(screen->getOsdPic()->createOsdPicParamm(SOsdId(osd), info));
        }
        return screen;
    }
};

TEST_F(PictureOsdAnswers, FixedBlocksCarryTheRecordsTheQueryNames)
{
    auto screen = screenWith(2, {0, 3});
    tagSOGOsdPicInfo info;
    ASSERT_TRUE(screen->getOsdPic()->getOsdInfo(SOsdId(3), info));
    // Forty characters are more than the fixed block has room for: 32 arrive, followed by a zero
    // byte.
    info.osdAttr.name = std::string(40, 'n');
    info.osdAttr.enable = 1;
    info.osdAttr.transparency = 70;
    info.picParam.srcPic = {1920, 1080};
    info.picParam.tailor = {1, 2, 3, 4};
    info.osdAttr.display = {5, 6, 7, 8};
    info.picParam.srcThumb_webName = "S1.png";
    ASSERT_TRUE(screen->getOsdPic()->setOsd(SOsdId(3), info));

    CDetect0042 detect;
    const Bytes a = answer(detect, query(2, {3, 0, 5}, 3));
    // A header of 32 bytes and two records of 427 make 886. Bytes 6 and 7 must repeat that total,
    // and bytes 8 to 11 the size of one record.
    ASSERT_EQ(a.size(), 32u + 2 * 427) << "the unknown id is left out";
    EXPECT_EQ(le(a, 0, 4), 0xABABABABu);
    EXPECT_EQ(le(a, 4, 2), 0x0042u);
    EXPECT_EQ(le(a, 6, 2), a.size());
    EXPECT_EQ(le(a, 8, 4), 427u);
    EXPECT_EQ(a[12], 2);
    EXPECT_EQ(a[15], 2);
    const std::size_t r = 32;
    EXPECT_EQ((Bytes{a[r], a[r + 1], a[r + 4], a[r + 5]}), (Bytes{2, 3, 1, 1}));
    EXPECT_EQ(std::string(a.begin() + r + 8, a.begin() + r + 40), std::string(32, 'n')) << "cut to its field";
    EXPECT_EQ(a[r + 40], 0);
    EXPECT_EQ((std::vector<uint32_t>{le(a, r + 45, 2), le(a, r + 47, 2)}), (std::vector<uint32_t>{1920, 1080}));
    EXPECT_EQ(std::string(a.begin() + r + 189, a.begin() + r + 195), "S1.png");
    EXPECT_EQ((std::vector<uint32_t>{le(a, r + 221, 2), le(a, r + 223, 2), le(a, r + 225, 2), le(a, r + 227, 2)}),
              (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ((std::vector<uint32_t>{le(a, r + 406, 2), le(a, r + 408, 2), le(a, r + 410, 2), le(a, r + 412, 2)}),
              (std::vector<uint32_t>{5, 6, 7, 8}));
    EXPECT_EQ(a[r + 423], 70);
    // The second record starts 427 bytes after the first, and its id is again in its second byte.
    // Records follow the order of the query, 3 before 0, not the order of the list.
    EXPECT_EQ(a[r + 427 + 1], 0) << "the second record is id 0";

    struct Case {
        uint16_t count;
        std::size_t capacity;
        std::size_t records;
    };
    const std::vector<uint16_t> many(41, 0);
    // With 41 ids announced only the header comes back, with 40 each gets a record, although all
    // name display 0. In 1536 bytes, 1504 remain behind the header, enough for three whole records
    // of 427 but not for a fourth.
    for (const Case& c : {Case{41, 65000, 0}, Case{40, 65000, 40}, Case{40, 1536, 3}}) {
        SCOPED_TRACE(c.count);
        const Bytes b = answer(detect, query(2, many, c.count), c.capacity);
        ASSERT_EQ(b.size(), 32 + 427 * c.records);
        EXPECT_EQ(b[12], c.records);
    }
}

TEST_F(PictureOsdAnswers, NewerRecordsCarryWholeStringsWithTheirLengths)
{
    auto screen = screenWith(1, {4});
    tagSOGOsdPicInfo info;
    ASSERT_TRUE(screen->getOsdPic()->getOsdInfo(SOsdId(4), info));
    info.osdAttr.name = "fives";
    info.osdAttr.enable = 1;
    info.osdAttr.transparency = 9;
    info.osdAttr.display = {5, 6, 7, 8};
    ASSERT_TRUE(screen->getOsdPic()->setOsd(SOsdId(4), info));

    CDetect04b9 detect;
    Bytes a = answer(detect, query(1, {4}, 1));
    ASSERT_EQ(a.size(), 32u + 110);
    EXPECT_EQ(le(a, 4, 2), 0x04B9u);
    EXPECT_EQ(le(a, 6, 2), a.size());
    EXPECT_EQ((Bytes{a[12], a[15]}), (Bytes{1, 1}));
    const std::size_t r = 32;
    // The record size does not count its own four bytes, hence 106 of 110. The sum is 4 for the
    // size, 2 up to the id, 4 and 5 for the name, 16 for the empty strings, and 79 for the
    // settings.
    EXPECT_EQ(le(a, r, 4), 106u);
    EXPECT_EQ((Bytes{a[r + 4], a[r + 5]}), (Bytes{1, 4}));
    EXPECT_EQ(le(a, r + 6, 4), 5u);
    EXPECT_EQ(std::string(a.begin() + r + 10, a.begin() + r + 15), "fives");
    // Each empty string still takes four bytes for its length of zero. The settings behind them
    // begin with a size of 75 that again leaves out its own four bytes.
    const std::size_t settings = r + 15 + 16;  // four empty strings
    EXPECT_EQ(le(a, settings, 4), 75u);
    EXPECT_EQ((Bytes{a[settings + 6], a[settings + 7]}), (Bytes{1, EOsdType_Picture}));
    EXPECT_EQ(le(a, settings + 56, 2), 5u);
    EXPECT_EQ(a[settings + 73], 9);

    info.osdAttr.name = std::string(40, 'n');
    ASSERT_TRUE(screen->getOsdPic()->setOsd(SOsdId(4), info));
    a = answer(detect, query(1, {4}, 1));
    EXPECT_EQ(le(a, r + 6, 4), 40u) << "sent whole";
    // The longer name makes a record 110 - 5 + 40 = 145 bytes. The buffer holds the header, two
    // records and 100 spare bytes, so the third is left out whole and not cut.
    a = answer(detect, query(1, {4, 4, 4}, 3), 32 + 2 * 145 + 100);
    EXPECT_EQ(a[12], 2) << "the record that does not fit ends the list";
    EXPECT_EQ(a.size(), 32u + 2 * 145);
}

TEST_F(PictureOsdAnswers, PushesReportTheirPairsThatStillExist)
{
    screenWith(1, {0, 2});
    screenWith(3, {});
    CUpload0042 push;
    push.setPushPararms(SScreenGroupId(1));
    EXPECT_EQ(push.getOsdPairs().size(), 2u);
    // The pairs were collected before this deletion. The answer looks each display up again when
    // it is written, so one record of 427 bytes remains from two pairs.
    ASSERT_TRUE(manager()->getOutputGroup(SScreenGroupId(1))->getOsdPic()->deleteOsdPicParam(SOsdId(0)));
    Bytes a = answer(push, {});
    EXPECT_EQ(a.size(), 32u + 427) << "the deleted display is left out";
    EXPECT_EQ(a[32 + 1], 2);

    CUpload04b9 newer;
    newer.setPushPararms(SScreenGroupId(3));
    a = answer(newer, {});
    // A screen without picture displays still gives a valid push, the header alone with a record
    // count of 0.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a[12], 0);
}

TEST_F(PictureOsdAnswers, KindThreeListsThePictureIdsOfTheQueriedScreens)
{
    screenWith(0, {5, 1});
    screenWith(2, {0});
    auto detect = CObjectFactory::createSharedPtrObject<Obsolete::CDetect0040>("CDetect0040paramType3");
    ASSERT_NE(detect, nullptr);
    // Byte 18 holds the kind and byte 22 the number of screens, whose ids follow one byte each: 2,
    // 7 and 0.
    Bytes request(26, 0);
    request[18] = 3;
    request[22] = 3;
    request[23] = 2;
    request[24] = 7;  // no such screen
    request[25] = 0;
    // The ids are fetched while `data` is still alive inside the lambda. `detect` gets a new
    // pointer below before it is asked again.
    const SOGParamIdSet set = [&] {
        SDetect data(request.data(), request.size());
        detect->setDetectData(&data);
        return detect->getOutputGroupParamID();
    }();
    EXPECT_EQ(set.kind, 3);
    ASSERT_EQ(set.ids.size(), 2u);
    // Screen 0 was queried last but comes first, so the result is ordered by screen id, while the
    // picture ids inside a screen keep their list order.
    EXPECT_EQ(set.ids.begin()->first.getValue(), 0) << "screen 0 first";
    EXPECT_EQ(set.ids.begin()->second, (std::vector<uint32_t>{5, 1})) << "in list order";

    request[18] = 2;
    SDetect other(request.data(), request.size());
    detect->setDetectData(&other);
    EXPECT_EQ(detect->getOutputGroupParamID().kind, 0) << "another kind reaching this delegate";
    // `other` is destroyed before `detect`, so the pointer to it is cleared first.
    detect->setDetectData(nullptr);
}

}  // namespace
