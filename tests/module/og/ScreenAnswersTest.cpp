// The screen, parameter-id and layer answers, byte for byte, as the query command sends them for
// screens of the device's own screen manager; and the push twins that report the screens a
// handler names.
#include "core/vprotocal/hta_frame/CHostToArmFrame000100.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/CDetect0039.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/support/ScreenFeatureKit.h"
#include "tests/support/ScreenLayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;

// Request flag for the packet form. With it set, ask() cuts 26 header bytes from each frame it
// gets back; without it, 8.
constexpr uint8_t kLarge = 0x40;

// Writes the low `width` bytes of value at offset `at`, lowest byte first, so put(h, 4, 0x0038, 2)
// stores 38 00. A buffer that is too short grows with zeros and never shrinks, which is why
// passing bytes.size() as the offset appends.
void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    if (bytes.size() < at + width) {
        bytes.resize(at + width, 0);
    }
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Joins expected pieces in the order given. An empty part adds nothing, so an answer without
// records is simply its head.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A 32-byte answer head.
Bytes head(uint16_t answerId, uint16_t length, uint32_t recordSize, std::map<std::size_t, uint8_t> bytes = {})
{
    // Fields shared by the answers: marker at 0, answer id at 4, length of the whole answer
    // including these 32 bytes at 6, record size at 8. Counts and other bytes from 12 on differ
    // between answers, so the caller names them by offset.
    Bytes h(32, 0);
    put(h, 0, 0xABABABAB, 4);
    put(h, 4, answerId, 2);
    put(h, 6, length, 2);
    put(h, 8, recordSize, 4);
    // Overrides go in last, one byte each, and are not range checked, so an offset must be below
    // 32. A wider count, such as the four-byte one of 0x0036, is written by the test with put()
    // afterwards.
    for (const auto& [at, value] : bytes) {
        h[at] = value;
    }
    return h;
}

// The screens live in the simulator singleton's manager, which outlasts a single test, so the list
// is emptied both before and after each one. A screen left over would show up in the next test's
// list and count answers.
class ScreenAnswers : public ::testing::Test {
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
    // Adds a video-port screen with the given id to the shared manager and returns it, so a test
    // can go on setting it up. Screens keep the order in which they are made, which the count
    // answer relies on.
    static std::shared_ptr<COutputGroup> screen(uint8_t id, const std::string& name = "")
    {
        auto made = manager()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
        made->getBasePara()->SetOGName(name);
        return made;
    }

    // Answer `answerId` to a query whose payload carries `fields` (payload offset, bytes); the
    // answer data without the frame headers. `large` asks for the packet form (65000-byte buffer).
    static Bytes ask(uint16_t answerId, const std::map<std::size_t, Bytes>& fields = {}, bool large = false)
    {
        // The payload starts as 24 zero bytes with the wanted answer id at offset 6. A field the
        // test does not name therefore reads as zero: without a list, the count at byte 18 says no
        // screens.
        SHostFrame request;
        request.cmd = 0x0001;
        request.flags = large ? kLarge : 0;
        request.payload.assign(24, 0);
        put(request.payload, 6, answerId, 2);
        for (const auto& [at, bytes] : fields) {
            // Fields may lie beyond the first 24 bytes, such as the entries at 42. The gap in
            // between is filled with zeros.
            if (request.payload.size() < at + bytes.size()) {
                request.payload.resize(at + bytes.size(), 0);
            }
            std::copy(bytes.begin(), bytes.end(), request.payload.begin() + static_cast<long>(at));
        }
        CHostToArmFrame000100 handler("CHostToArmFrame000100");
        handler.setFrameWrapper(makeFrame(request.bytes()));
        Bytes answer;
        for (const auto& frame : handler.process()) {
            const Bytes bytes = frameBytes(*frame);
            // The header is cut from every frame before joining, so an answer spread over several
            // frames still reads as one run of bytes starting at its 32-byte head.
            const std::size_t header = large ? 26 : 8;
            answer.insert(answer.end(), bytes.begin() + static_cast<long>(header), bytes.end());
        }
        return answer;
    }
    // The generic screen list of a query: a count at byte 18, then the ids.
    static std::map<std::size_t, Bytes> screens(const Bytes& ids)
    {
        // The count is a single byte taken from the list's size, so a list passed here must stay
        // within 255 ids.
        return {{18, concat({Bytes{static_cast<uint8_t>(ids.size())}, ids})}};
    }
};

// ---- Answers on the generic screen list

TEST_F(ScreenAnswers, TheScreenListIsTheQueryOrderWithRepeatsAndWithoutMissingScreens)
{
    screen(1, "one");
    screen(3, "three");
    Bytes record3(68, 0);
    // A 68-byte record holds the screen id at 0 and the name from byte 1. The bytes after the name
    // stay zero.
    record3[0] = 3;
    std::copy_n("three", 5, record3.begin() + 1);
    Bytes record1(68, 0);
    record1[0] = 1;
    std::copy_n("one", 3, record1.begin() + 1);
    // Screen 9 does not exist and drops out without a gap, while 3 is answered twice. That leaves
    // three records and a length of 32 + 3 * 68 = 236.
    EXPECT_EQ(ask(0x0038, screens({3, 1, 9, 3})),
              concat({head(0x0038, 32 + 3 * 68, 68, {{12, 3}}), record3, record1, record3}));
    EXPECT_EQ(ask(0x0038), head(0x0038, 32, 68));  // byte 18 = 0: no screen

    // At most 93 ids are read, whatever the count says.
    Bytes many(200, 1);
    // The packet form is needed here: 93 records take 32 + 93 * 68 = 6356 bytes, far more than the
    // short buffer holds, so a short answer would be cut by its size before the id limit showed.
    const Bytes answer = ask(0x0038, {{18, concat({Bytes{200}, many})}}, true);
    ASSERT_EQ(answer.size(), 32u + 93 * 68);
    EXPECT_EQ(answer[12], 93);
}

// The same names are asked for in both answers: 0x0038 has a fixed 64-byte field, 0x01B9 gives
// each record its own length. The name of 70 bytes is six too long for the first.
TEST_F(ScreenAnswers, NamesAreCutTo64BytesInTheOldFormAndWholeInTheNew)
{
    const std::string name(70, 'n');
    screen(2, name + "");
    screen(5, "");
    Bytes old(68, 0);
    old[0] = 2;
    // Only 64 of the 70 bytes are expected. They fill bytes 1 to 64 and leave the last three bytes
    // of the record zero, with no terminator inside the field.
    std::fill_n(old.begin() + 1, 64, 'n');
    EXPECT_EQ(ask(0x0038, screens({2})), concat({head(0x0038, 100, 68, {{12, 1}}), old}));

    Bytes whole(12, 0);
    // The first word counts the bytes that follow it: the record is 12 + 70 = 82 bytes long, so it
    // holds 78. For the empty name below that is 12 - 4 = 8. The name's own length stands at 8.
    put(whole, 0, 78, 4);
    whole[4] = 2;
    put(whole, 8, 70, 4);
    whole.insert(whole.end(), name.begin(), name.end());
    Bytes empty(12, 0);
    put(empty, 0, 8, 4);
    empty[4] = 5;
    // The head carries record size 0, because these records differ in length and a reader must
    // step by each record's first word.
    EXPECT_EQ(ask(0x01B9, screens({2, 5})), concat({head(0x01B9, 32 + 82 + 12, 0, {{12, 2}}), whole, empty}));

    // A name that no longer fits ends the answer at the last whole record.
    screen(6, std::string(1000, 'x'));
    screen(7, std::string(1000, 'y'));
    // The first record brings the answer to 32 + 12 + 1000 = 1044 bytes. The second would need
    // 1012 more and is left out whole, not cut in the middle of its name.
    const Bytes cut = ask(0x01B9, screens({6, 7}));
    ASSERT_EQ(cut.size(), 32u + 12 + 1000);
    // The length and the count must describe what was really written, not the two screens asked
    // for, or a reader would run past the end.
    EXPECT_EQ(le16(cut, 6), cut.size());
    EXPECT_EQ(cut[12], 1);
}

TEST_F(ScreenAnswers, TheScreenCountListsEveryLiveScreenWhateverTheQueryNames)
{
    // With no screen made yet the answer is a bare head with count 0, although the query names
    // screen 1.
    EXPECT_EQ(ask(0x004A, screens({1})), head(0x004A, 32, 1));
    screen(4);
    screen(0);
    screen(9);
    // The ids come in the order the screens were made (4, 0, 9), not sorted, and each takes one
    // byte: 32 + 3 = 35.
    EXPECT_EQ(ask(0x004A, screens({4})), concat({head(0x004A, 35, 1, {{12, 3}}), Bytes{4, 0, 9}}));
}

// Covers the layout of one EDID record and then the cut: six screens are asked for in both forms,
// and the short one has room for only five records.
TEST_F(ScreenAnswers, EdidRecordsAndTheFiveThatFitTheShortBuffer)
{
    tagSOGEDID edid;
    edid.freq = 5994;
    edid.width = 3840;
    edid.height = 2160;
    edid.flag = 0x0201;
    // A counting pattern makes a shifted or shortened copy of the data visible, as every byte
    // equals its own index.
    for (std::size_t i = 0; i < edid.data.size(); ++i) {
        edid.data[i] = static_cast<uint8_t>(i);
    }
    for (uint8_t id = 0; id < 6; ++id) {
        screen(id)->getBasePara()->SetOGEDID(edid);
    }
    // A record is 13 bytes of fields followed by the 256 data bytes, 269 in all. The two-byte
    // fields start at the odd offset 3, so they are packed without alignment.
    Bytes record(269, 0);
    record[0] = 4;
    put(record, 3, 5994, 2);
    put(record, 5, 3840, 2);
    put(record, 7, 2160, 2);
    put(record, 9, 0x0201, 2);
    for (std::size_t i = 0; i < 256; ++i) {
        record[13 + i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(ask(0x0039, screens({4})), concat({head(0x0039, 32 + 269, 269, {{12, 1}}), record}));

    const Bytes ids{0, 1, 2, 3, 4, 5};
    const Bytes shortForm = ask(0x0039, screens(ids));
    // Five records make 32 + 5 * 269 = 1377 bytes. A sixth would make 1646, which the short buffer
    // cannot take, but the packet form below returns all six.
    EXPECT_EQ(shortForm.size(), 32u + 5 * 269);
    EXPECT_EQ(shortForm[12], 5);
    EXPECT_EQ(le16(shortForm, 6), 1377);
    EXPECT_EQ(ask(0x0039, screens(ids), true).size(), 32u + 6 * 269);
}

// Sets each value through a different part of the screen and expects them gathered in one record.
// Two-byte values such as 0x0607 and 0x0809 have unequal bytes, so swapped bytes or swapped fields
// would show.
TEST_F(ScreenAnswers, MiscellaneousSettingsRecord)
{
    auto shown = screen(8);
    shown->getBasePara()->EnableLayout(1);
    shown->getImage()->setIsNoSignalDisplay(1);
    shown->getFade()->SetFadeinFadeoutEnable(1);
    shown->getFade()->SetFadeinFadeoutTime(0x0203);
    // The setter reports whether it took the rate. 0x1405 is 5125, inside the range from 2398 to
    // 24000 that the screen command tests establish, so it is stored as given.
    ASSERT_TRUE(shown->getColor()->SetOGMaxFrameRate(0x1405));
    shown->getColor()->SetOGBitWidth(2);
    shown->getOutputPort()->setSeamEnable(1);
    shown->getOutputPort()->setSeamHorSpacing(0x0607);
    shown->getOutputPort()->setSeamVerSpacing(0x0809);
    featurekit::setVirtualPixel(*shown, 3, 0x21);
    Bytes record(68, 0);
    record[0] = 8;
    record[4] = 0x09;
    record[13] = 1;
    put(record, 14, 0x0203, 2);
    put(record, 16, 0x1405, 2);
    record[18] = 2;
    record[19] = 1;
    put(record, 20, 0x0607, 2);
    put(record, 22, 0x0809, 2);
    record[32] = 3;
    record[33] = 0x21;
    // A new screen's maximum frame rate is 60 Hz.
    Bytes plain(68, 0);
    // The second screen is left untouched, so its record shows the defaults: everything zero
    // except the id and the frame rate.
    plain[0] = 1;
    put(plain, 16, 6000, 2);
    screen(1);
    EXPECT_EQ(ask(0x0057, screens({8, 1})), concat({head(0x0057, 32 + 136, 68, {{12, 2}}), record, plain}));
}

// The older id lists: byte 18 the kind, byte 22 the screen count, then the screens. Kind 2 answers
// the text displays of the last existing screen asked, kind 3 the picture displays of every
// existing screen asked, in screen order; a record is the screen, 14 zero bytes, the count and
// the ids in list order.
TEST_F(ScreenAnswers, TheOlderIdListAnswersTheDisplaysOfTheKindAsked)
{
    const auto zero = screen(0);
    const auto two = screen(2);
    std::vector<tagSOGOsdSubtitleInfo> texts(2);
    // The ids are deliberately out of order (3 before 0), so a sorted answer would not match.
    texts[0].osdAttr.id = SOsdId(3);
    texts[1].osdAttr.id = SOsdId(0);
    zero->getOsd()->setOsds(texts);
    const std::vector<std::pair<std::shared_ptr<COutputGroup>, uint8_t>> pictures = {{zero, 5}, {zero, 1}, {two, 0}};
    for (const auto& [on, id] : pictures) {
        tagSOGOsdPicInfo picture;
        picture.osdAttr.type = EOsdType_Picture;
        ASSERT_TRUE(on->getOsdPic()->createOsdPicParamm(SOsdId(id), picture));
    }
    // Screen 2 is named before 0. Kind 2 must then answer for 0, the last one named, while kind 3
    // must turn the order round and answer 0 before 2.
    const std::map<std::size_t, Bytes> screensTwoAndZero = {{22, Bytes{2, 2, 0}}};
    const auto query = [&](uint8_t kind) {
        std::map<std::size_t, Bytes> fields = screensTwoAndZero;
        fields[18] = Bytes{kind};
        return ask(0x0040, fields);
    };
    // The count at byte 15 and each id take two bytes, so a record is 17 + 2 * ids long: 21 bytes
    // for two ids, 19 for one.
    const Bytes textRecord = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0, 0};
    EXPECT_EQ(query(2), concat({head(0x0040, 32 + 21, 2, {{12, 1}, {13, 2}}), textRecord}));

    const Bytes pictures0 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 5, 0, 1, 0};
    const Bytes pictures2 = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // Byte 12 counts the records and byte 13 the ids in all of them: two records holding 2 + 1 = 3
    // pictures.
    EXPECT_EQ(query(3), concat({head(0x0040, 32 + 21 + 19, 2, {{12, 2}, {13, 3}}), pictures0, pictures2}));
}

// ---- Parameter-id lists (0x0033)

// The 0x0033 request block: kind, entry size, entry count, then the screen entries from byte 42.
std::map<std::size_t, Bytes> paramIdQuery(uint8_t kind, const Bytes& ids, uint32_t entrySize = 4)
{
    // The block covers payload bytes 18 to 41, which puts the kind at 18, the entry size at 26 and
    // the entry count at 38. The entries follow directly at 42.
    Bytes block(24, 0);
    block[0] = kind;
    put(block, 8, entrySize, 4);
    block[20] = static_cast<uint8_t>(ids.size());
    Bytes entries;
    for (uint8_t id : ids) {
        // An entry size of 0 is still declared as 0, but one byte per entry is laid down so that
        // there is an id to read.
        Bytes entry(std::max<uint32_t>(entrySize, 1), 0);
        entry[0] = id;
        entries.insert(entries.end(), entry.begin(), entry.end());
    }
    return {{18, block}, {42, entries}};
}

Bytes idBlock(uint8_t screenId, const std::vector<uint32_t>& ids)
{
    // Each screen gets 20 fixed bytes with its id at 0 and the number of ids at 8, then four bytes
    // per id. A screen without ids still gets its 20 bytes with count 0.
    Bytes block(20, 0);
    block[0] = screenId;
    put(block, 8, static_cast<uint32_t>(ids.size()), 4);
    for (uint32_t id : ids) {
        put(block, block.size(), id, 4);
    }
    return block;
}

TEST_F(ScreenAnswers, ParameterIdListsOfEachKind)
{
    auto two = screen(2);
    screen(5);
    setLayers(*two->getLayer(), {layerOn(1, 1, 0), layerOn(1, 1, 1), layerOn(1, 1, 2)});
    // After the move the layer list reads 2, 0, 1. Kind 9 must report that order and not the
    // ascending ids.
    two->getLayer()->moveOGlayer(2, 0, false);
    two->getImage()->setImageInfos(0, 0, 0, {{5, 0, "five", ""}, {2, 0, "two", ""}});
    tagSOGOsdSubtitleInfo text;
    SOsdId textId;
    // Eight texts are made and the first seven deleted, so one remains, with id 7. An answer that
    // reported positions instead of ids would say 0.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(two->getOsd()->newOsd(text, textId));
    }
    for (int i = 0; i < 7; ++i) {
        two->getOsd()->deleteOsd(SOsdId(i));
    }
    ASSERT_TRUE(two->getOsdPic()->createOsdPicParamm(SOsdId(8), {}));
    ASSERT_TRUE(two->getOsdPic()->createOsdPicParamm(SOsdId(9), {}));
    two->getOutputPort()->addOutputPortArea(copiedDataWrapper<tagSOutputPortArea>{0x01020304, {}});
    struct Case {
        uint8_t kind;
        std::vector<uint32_t> ids;
    };
    // Kinds 4, 7 and 200 have nothing to list here, yet both screens keep their empty blocks and
    // the kind asked for is still repeated at byte 20.
    const Case cases[] = {
        {9, {2, 0, 1}}, {1, {5, 2}}, {2, {7}}, {3, {8, 9}}, {8, {0x01020304}}, {4, {}}, {7, {}}, {200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        // Screens come in ascending order, once each; a screen that does not exist is left out.
        const Bytes expected = concat({idBlock(2, c.ids), idBlock(5, {})});
        EXPECT_EQ(
            ask(0x0033, paramIdQuery(c.kind, {5, 2, 6, 2})),
            concat({head(0x0033, static_cast<uint16_t>(32 + expected.size()), 4, {{12, 2}, {20, c.kind}}), expected}));
    }
    // No entry, or only missing screens: the head alone, kind 0.
    EXPECT_EQ(ask(0x0033, paramIdQuery(9, {})), head(0x0033, 32, 4));
    EXPECT_EQ(ask(0x0033, paramIdQuery(9, {6})), head(0x0033, 32, 4));
    // An entry size of 0 reads the first entry again and again.
    EXPECT_EQ(ask(0x0033, paramIdQuery(9, {5, 2}, 0)),
              concat({head(0x0033, 52, 4, {{12, 1}, {20, 9}}), idBlock(5, {})}));
}

TEST_F(ScreenAnswers, ParameterIdPushReportsTheOneScreenOfItsLastSet)
{
    auto two = screen(2);
    setLayers(*two->getLayer(), {layerOn(1, 1, 0), layerOn(1, 1, 0)});
    CUpload0033 push;
    // The layer type is reported with kind 9, the same kind a query uses for layers. The refused
    // call on the next line must not replace either the kind or the screen.
    push.setParamID(EOGParamCntType::layer, SScreenGroupId(2));
    push.setParamID(EOGParamCntType::osd, SScreenGroupId(9));  // no such screen: kept as it was
    Bytes buffer(65000, 0);
    // The push writes into a buffer lent by the caller. It has to be set before doDetect(), which
    // fills it and returns the number of bytes used.
    push.setAnswerData(buffer.data(), 65000);
    const uint32_t length = push.doDetect();
    buffer.resize(length);
    EXPECT_EQ(buffer, concat({head(0x0033, 60, 4, {{12, 1}, {20, 9}}), idBlock(2, {0, 1})}));
}

// ---- Layer answers

// A layer with every field of the answers set.
SOGLayerInfoData fullLayer(uint16_t slot, uint8_t seed)
{
    // Only the slot and the seed differ between the layers made here. The remaining fields get
    // distinct fixed values, so an answer that mixes up two fields does not match.
    SOGLayerInfoData layer = layerOn(slot, 0x11, seed);
    tagSOGLayerVideo& v = layer.OGLayerVideo;
    v.boardIdx = 2;
    v.videoType = 17;
    v.clipId = 6;
    v.inputId = 7;
    v.bindId = 8;
    v.ipcId = 0x0A0B;
    v.ipcConfigId = 0x0C0D;
    v.sourceType = 1;
    layer.flag = 0x06;
    layer.status = 3;
    layer.transparency = 0x0E0F;
    // Negative coordinates check that the sign survives: -1 has to arrive as FF FF FF FF in a
    // four-byte field.
    layer.x = -1;
    layer.y = 20;
    layer.width = 1920;
    layer.height = 1080;
    layer.restoreX = 5;
    layer.restoreY = -6;
    layer.restoreWidth = 640;
    layer.restoreHeight = 480;
    layer.aspectRatioWidth = 16;
    layer.aspectRatioHeight = 9;
    return layer;
}

Bytes block0036(uint8_t screenId, uint32_t layerId, const SOGLayerInfoData& layer)
{
    const tagSOGLayerVideo& v = layer.OGLayerVideo;
    // Builds the expected 132-byte block from the layer itself. Bytes not written here must be
    // zero, so the input id, bind id and transparency set by fullLayer() are expected not to
    // appear in this answer.
    Bytes b(132, 0);
    b[0] = screenId;
    put(b, 4, layerId, 4);
    b[16] = v.sourceType;
    put(b, 20, v.ipcId, 4);
    put(b, 44, v.boardSlot, 2);
    b[46] = v.boardType;
    b[47] = v.boardIdx;
    b[48] = v.videoType;
    b[49] = v.videoIdx;
    put(b, 52, v.clipId, 4);
    b[60] = layer.flag;
    b[68] = layer.status;
    put(b, 72, static_cast<uint32_t>(layer.x), 4);
    put(b, 76, static_cast<uint32_t>(layer.y), 4);
    put(b, 80, layer.width, 4);
    put(b, 84, layer.height, 4);
    put(b, 96, static_cast<uint32_t>(layer.restoreX), 4);
    put(b, 100, static_cast<uint32_t>(layer.restoreY), 4);
    put(b, 104, layer.restoreWidth, 4);
    put(b, 108, layer.restoreHeight, 4);
    put(b, 120, layer.aspectRatioWidth, 4);
    put(b, 124, layer.aspectRatioHeight, 4);
    return b;
}

// Query items of 0x0036: screen id, first position, number of layers.
std::map<std::size_t, Bytes> layerQuery(std::initializer_list<std::array<uint32_t, 3>> items, uint32_t itemLength = 12)
{
    // The item count goes to payload byte 18 and the item length to 22; the items themselves start
    // at 34, after zeros.
    Bytes counts;
    put(counts, 0, static_cast<uint32_t>(items.size()), 4);
    put(counts, 4, itemLength, 4);
    Bytes all;
    for (const auto& item : items) {
        Bytes one(itemLength, 0);
        one[0] = static_cast<uint8_t>(item[0]);
        put(one, 4, item[1], 4);
        put(one, 8, item[2], 4);
        // The fields above need 12 bytes and put() would enlarge a shorter item, so it is brought
        // back to the declared length to keep the items evenly spaced.
        one.resize(itemLength);
        all.insert(all.end(), one.begin(), one.end());
    }
    return {{18, counts}, {34, all}};
}

TEST_F(ScreenAnswers, LayerListBlocksForTheQueriedRanges)
{
    auto three = screen(3);
    auto four = screen(4);
    screen(6);
    std::vector<SOGLayerInfoData> layers;
    for (uint8_t i = 0; i < 4; ++i) {
        layers.push_back(fullLayer(0x0100 + i, i));
    }
    setLayers(*four->getLayer(), layers);
    setLayers(*three->getLayer(), {layers[0], layers[1], layers[2]});
    // The layers are made in id order, so an id is also the index of the matching layer in the
    // vector.
    const auto block = [&](uint8_t screenId, uint32_t id) { return block0036(screenId, id, layers[id]); };

    struct Case {
        const char* what;
        std::map<std::size_t, Bytes> query;
        Bytes blocks;
        uint8_t lastScreen;
    };
    // A range is cut at the end of the list: ten layers from position 2 of 4 give positions 2 and
    // 3. A start at or past the end falls back to 0, so position 3 of 3 gives 0 and 1. The last
    // screen is reported even when it has no layers.
    const Case cases[] = {
        {"10 from position 2 of 4", layerQuery({{4, 2, 10}}), concat({block(4, 2), block(4, 3)}), 4},
        {"position 5 of 3 starts at 0", layerQuery({{3, 5, 2}}), concat({block(3, 0), block(3, 1)}), 3},
        {"position 3 of 3 starts at 0", layerQuery({{3, 3, 2}}), concat({block(3, 0), block(3, 1)}), 3},
        {"last position of 3", layerQuery({{3, 2, 2}}), block(3, 2), 3},
        {"a missing screen is skipped", layerQuery({{9, 0, 1}, {4, 1, 1}}), block(4, 1), 4},
        {"no layers: no block", layerQuery({{6, 0, 5}}), {}, 6},
        {"items longer than 12 bytes", layerQuery({{4, 3, 1}, {3, 0, 1}}, 20), concat({block(4, 3), block(3, 0)}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t count = static_cast<uint32_t>(c.blocks.size() / 132);
        Bytes expectedHead = head(0x0036, static_cast<uint16_t>(32 + c.blocks.size()), 132, {{15, c.lastScreen}});
        // This answer keeps its count as four bytes at 20, where the older lists use the single
        // byte at 12.
        put(expectedHead, 20, count, 4);
        EXPECT_EQ(ask(0x0036, c.query), concat({expectedHead, c.blocks}));
    }
    EXPECT_EQ(ask(0x0036), head(0x0036, 32, 132));
}

TEST_F(ScreenAnswers, LayerPushSendsAllLayersOfTheNamedScreens)
{
    auto three = screen(3);
    const SOGLayerInfoData layer = fullLayer(0x0200, 0);
    setLayers(*three->getLayer(), {layer});
    auto push = std::make_shared<CUpload0036>();
    // Screen 8 does not exist. It stays in the list the push gives back, but adds no block and
    // does not become the last screen at byte 15.
    push->setOutputGroups({SScreenGroupId(3), SScreenGroupId(8)});
    EXPECT_EQ(push->getOutputGroups(), (std::vector<SScreenGroupId>{SScreenGroupId(3), SScreenGroupId(8)}));
    three->getLayer()->clearLayers();  // the push keeps what it took
    Bytes buffer(65000, 0);
    push->setAnswerData(buffer.data(), 65000);
    buffer.resize(push->doDetect());
    Bytes expectedHead = head(0x0036, 32 + 132, 132, {{15, 3}});
    put(expectedHead, 20, 1, 4);
    EXPECT_EQ(buffer, concat({expectedHead, block0036(3, 0, layer)}));
}

// A waiting layer push takes in a later one of the same screens and requester, with the later
// one's layers; other screens, another requester or another answer stay pushes of their own.
TEST_F(ScreenAnswers, LayerPushTakesInALaterOneOfTheSameScreens)
{
    auto three = screen(3);
    const SOGLayerInfoData first = fullLayer(0x0200, 0);
    setLayers(*three->getLayer(), {first});
    // This push takes the one layer the screen has now. The second layer is set only afterwards,
    // so it can reach the answer through a merge alone.
    auto waiting = std::make_shared<CUpload0036>();
    waiting->setOutputGroups({SScreenGroupId(3)});
    const SOGLayerInfoData second = fullLayer(0x0201, 1);
    setLayers(*three->getLayer(), {first, second});
    // Builds a push as a later request would. The source tells requesters apart, and the layers
    // are taken at the moment the screens are set, which is after both layers exist.
    const auto later = [](std::vector<SScreenGroupId> ids, uint8_t source = 0) {
        auto push = std::make_shared<CUpload0036>();
        tagSInterface from;
        from.source = source;
        push->setCmdIDAndInterface(0, from);
        push->setOutputGroups(ids);
        return push;
    };
    // The three refused merges come first, on the same waiting push. If one of them changed it in
    // spite of returning false, the screens or layers in the final bytes would be wrong.
    EXPECT_FALSE(waiting->mergePushData(later({SScreenGroupId(3), SScreenGroupId(4)}).get()));
    EXPECT_FALSE(waiting->mergePushData(later({SScreenGroupId(3)}, 2).get()));
    CDetect0036 answer("CDetect0036");
    EXPECT_FALSE(waiting->mergePushData(&answer));
    EXPECT_TRUE(waiting->mergePushData(later({SScreenGroupId(3)}).get()));

    three->getLayer()->clearLayers();  // what the pushes took is what goes out
    Bytes buffer(65000, 0);
    waiting->setAnswerData(buffer.data(), 65000);
    buffer.resize(waiting->doDetect());
    Bytes expectedHead = head(0x0036, 32 + 2 * 132, 132, {{15, 3}});
    put(expectedHead, 20, 2, 4);
    EXPECT_EQ(buffer, concat({expectedHead, block0036(3, 0, first), block0036(3, 1, second)}));
}

Bytes record003a(uint8_t screenId, uint8_t position, const SOGLayerInfoData& layer)
{
    const tagSOGLayerVideo& v = layer.OGLayerVideo;
    // The older record is packed tightly: four-byte coordinates start at the odd offset 13, and
    // the clip id has one byte where 0x0036 gives it four. Byte 1 holds the position in the list.
    Bytes r(68, 0);
    r[0] = screenId;
    r[1] = position;
    put(r, 2, v.boardSlot, 2);
    r[4] = v.boardType;
    r[5] = v.boardIdx;
    r[6] = v.videoType;
    r[7] = v.videoIdx;
    r[8] = layer.flag;
    r[9] = layer.status;
    r[10] = v.clipId;
    put(r, 11, layer.transparency, 2);
    put(r, 13, static_cast<uint32_t>(layer.x), 4);
    put(r, 17, static_cast<uint32_t>(layer.y), 4);
    put(r, 21, layer.width, 4);
    put(r, 25, layer.height, 4);
    put(r, 29, v.ipcId, 2);
    r[31] = v.inputId;
    r[32] = v.bindId;
    put(r, 33, static_cast<uint32_t>(layer.restoreX), 4);
    put(r, 37, static_cast<uint32_t>(layer.restoreY), 4);
    put(r, 41, layer.restoreWidth, 4);
    put(r, 45, layer.restoreHeight, 4);
    put(r, 49, v.ipcConfigId, 2);
    r[52] = v.sourceType;
    put(r, 56, layer.aspectRatioWidth, 4);
    put(r, 60, layer.aspectRatioHeight, 4);
    return r;
}

TEST_F(ScreenAnswers, OldLayerListCountsTheRecordsItWrites)
{
    auto two = screen(2);
    screen(7);
    const SOGLayerInfoData a = fullLayer(0x0300, 0);
    const SOGLayerInfoData b = fullLayer(0x0301, 1);
    SOGLayerInfoData c = fullLayer(0x0302, 2);
    c.OGLayerVideo.id = 5;
    setLayers(*two->getLayer(), {a, b, c});
    // Ids 0, 1 and 5: the records of the positions 0 and 1 are looked up by id; id 2 is missing.
    EXPECT_EQ(ask(0x003A, screens({7, 2})),
              concat({head(0x003A, 32 + 2 * 68, 68, {{12, 2}, {15, 2}}), record003a(2, 0, a), record003a(2, 1, b)}));

    // A full buffer ends at the last whole record, and the count says so.
    auto many = screen(3);
    setLayers(*many->getLayer(), std::vector<SOGLayerInfoData>(30, a));
    // 22 records end at 32 + 22 * 68 = 1528 bytes and a 23rd would need 1596. The buffer is full
    // within screen 3, so byte 15 stays 3 although screen 2 was asked for as well.
    const Bytes full = ask(0x003A, screens({3, 2}));
    ASSERT_EQ(full.size(), 32u + 22 * 68);
    EXPECT_EQ(full[12], 22);
    EXPECT_EQ(le16(full, 6), full.size());
    EXPECT_EQ(full[15], 3);
}

// The record count of 0x003A and 0x0044 is one byte: the answers end at 255 records, however much
// more the buffer could take, so that the count and the length agree.
TEST_F(ScreenAnswers, LayerAndSplitLineListsEndWhereTheirCountIsFull)
{
    const SOGLayerInfoData layer = fullLayer(0x0300, 0);
    std::vector<tagSCustomLayerSplitLineInfo> sets;
    for (int i = 0; i < 150; ++i) {
        sets.push_back({static_cast<uint8_t>(i), 1, {}, {}});
    }
    // Three screens offer 3 * 96 = 288 layers and 3 * 150 = 450 split-line sets, both more than
    // 255, so the one-byte count is what ends each list.
    for (const uint8_t id : {4, 5, 6}) {
        auto made = screen(id);
        setLayers(*made->getLayer(), std::vector<SOGLayerInfoData>(96, layer));
        featurekit::setSplitLines(*made, {}, sets);
    }
    struct Case {
        uint16_t answerId;
        std::size_t recordLength;
        uint8_t lastScreen;
        uint8_t lastRecord;  // its layer position or set id
    };
    // The layers use 96 + 96 records and then 63 of screen 6, ending at position 62. The sets use
    // 150 and then 105 of screen 5, ending at set 104.
    for (const Case& c : {Case{0x003A, 68, 6, 62}, Case{0x0044, 140, 5, 104}}) {
        SCOPED_TRACE(c.answerId);
        const Bytes answer = ask(c.answerId, screens({4, 5, 6}), true);
        ASSERT_EQ(answer.size(), 32 + 255 * c.recordLength);
        EXPECT_EQ(answer[12], 255);
        EXPECT_EQ(le16(answer, 6), answer.size());
        EXPECT_EQ(answer[15], c.lastScreen);
        // The 255th record starts after 254 whole ones. Its first two bytes, screen and position
        // or set id, show exactly where the list stopped.
        const std::size_t last = 32 + 254 * c.recordLength;
        EXPECT_EQ(answer[last], c.lastScreen);
        EXPECT_EQ(answer[last + 1], c.lastRecord);
    }
}

TEST_F(ScreenAnswers, SplitLineAnswersSendAtMost32PositionsButTheWholeCount)
{
    auto one = screen(1);
    screen(2);
    std::vector<uint16_t> forty;
    for (uint16_t i = 0; i < 40; ++i) {
        forty.push_back(static_cast<uint16_t>(100 + i));
    }
    featurekit::setSplitLines(*one, {1, forty, {7, 8}}, {{4, 1, forty, {9}}, {5, 0, {}, {}}});

    Bytes custom(140, 0);
    custom[0] = 1;
    custom[1] = 4;
    custom[5] = 1;
    // The count says 40 although only 32 positions follow. They fill bytes 12 to 75, so the second
    // list starts at the fixed offset 76 however many there are.
    custom[6] = 40;
    custom[7] = 1;
    for (std::size_t i = 0; i < 32; ++i) {
        put(custom, 12 + 2 * i, forty[i], 2);
    }
    put(custom, 76, 9, 2);
    Bytes second(140, 0);
    second[0] = 1;
    second[1] = 5;
    // Both records belong to screen 1, which has two sets. Screen 2 has none and adds no record,
    // but as the last screen handled it still appears at byte 15.
    EXPECT_EQ(ask(0x0044, screens({1, 2})), concat({head(0x0044, 32 + 280, 140, {{12, 2}, {15, 2}}), custom, second}));

    Bytes lines(136, 0);
    lines[0] = 1;
    lines[1] = 1;
    lines[2] = 40;
    lines[3] = 2;
    for (std::size_t i = 0; i < 32; ++i) {
        put(lines, 8 + 2 * i, forty[i], 2);
    }
    put(lines, 72, 7, 2);
    put(lines, 74, 8, 2);
    // Unlike 0x0044, this answer has one record for each screen, so screen 2 gets an empty one.
    // The positions start at 8 here, which puts the second list at 8 + 64 = 72.
    Bytes plain(136, 0);
    plain[0] = 2;
    EXPECT_EQ(ask(0x0049, screens({1, 2})), concat({head(0x0049, 32 + 272, 136, {{12, 2}}), lines, plain}));
}

}  // namespace
