// The preset answers byte for byte for screens of the device's own screen manager, their buffer
// limits (0x004E never sends part of a preset), their push twins and the three composite pushes.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/CDetect0046.h"
#include "module/og/presetScenes/CDetect0047.h"
#include "module/og/presetScenes/CDetect0048.h"
#include "module/og/presetScenes/CDetect004c.h"
#include "module/og/presetScenes/CDetect004e.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/presetScenes/CUploadPresetScene.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/og/ScreenPushKit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using screenpush::Bytes;
using screenpush::le;
using Steps = std::vector<std::string>;

constexpr std::size_t kUploadHeader = IDataToHost::kUploadHeaderLength;

SOGLayerInfoData layer(uint32_t width)
{
    SOGLayerInfoData data;
    data.OGLayerVideo.boardSlot = 0x1001;
    data.OGLayerVideo.boardType = 17;
    data.OGLayerVideo.videoIdx = 2;
    data.OGLayerVideo.inputId = 3;
    data.OGLayerVideo.ipcConfigId = 0x0A0B;
    data.OGLayerVideo.clipId = 4;
    data.OGLayerVideo.id = 0x01020304;
    data.flag = 8;
    data.transparency = 0x0102;
    data.x = -2;
    data.width = width;
    data.aspectRatioHeight = 9;
    data.restoreWidth = 77;  // never sent
    return data;
}

CPresetSceneInfo preset(uint16_t id, const std::string& name, uint8_t flag, std::size_t layers)
{
    CPresetSceneInfo p;
    p.setID(id);
    p.setValidFlag(1);
    p.setName(name);
    p.setLoadColorAndBrightParam(flag);
    tagSPresetSceneOGInfo info;
    for (std::size_t i = 0; i < layers; ++i) {
        info.layers.push_back(layer(static_cast<uint32_t>(100 + i)));
    }
    p.saveOutputGroupInfo(info);
    return p;
}

// A query payload: byte 18 screen, bytes 20-21 count, then the ids.
Bytes presetQuery(uint8_t screen, const std::vector<uint16_t>& ids, std::size_t count)
{
    Bytes payload(22 + 2 * ids.size(), 0);
    payload[18] = screen;
    payload[20] = static_cast<uint8_t>(count);
    payload[21] = static_cast<uint8_t>(count >> 8);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        payload[22 + 2 * i] = static_cast<uint8_t>(ids[i]);
        payload[23 + 2 * i] = static_cast<uint8_t>(ids[i] >> 8);
    }
    return payload;
}

Bytes screenQuery(const Bytes& screens)
{
    Bytes payload(19, 0);
    payload[18] = static_cast<uint8_t>(screens.size());
    payload.insert(payload.end(), screens.begin(), screens.end());
    return payload;
}

// What `detect` answers to `payload` in a buffer of `capacity` bytes.
template <class Detect>
Bytes answer(const Bytes& payload, uint32_t capacity = 65000)
{
    Detect detect;
    SDetect request(payload.data(), payload.size());
    detect.setDetectData(&request);
    return screenpush::fill(detect, capacity);
}

// The answers of upload packets in order ("0x0047"), with the stand-ins' records in between.
Steps answersOf(const CBaseFrame::FrameList& frames)
{
    Steps steps;
    for (const auto& frame : frames) {
        const Bytes packet = hostframe_test::frameBytes(*frame);
        if (hostframe_test::le16(packet, 22) == 0) {
            steps.push_back(fmt::format("0x{:04X}", le(packet, kUploadHeader + 4, 2)));
        }
    }
    return steps;
}

// The answer bytes of the upload packets of one push (one answer).
Bytes answerBytes(const CBaseFrame::FrameList& frames)
{
    Bytes bytes;
    for (const auto& frame : frames) {
        const Bytes packet = hostframe_test::frameBytes(*frame);
        bytes.insert(bytes.end(), packet.begin() + kUploadHeader, packet.end());
    }
    return bytes;
}

class PresetAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager()->ClearOutputGroupVector();
        screen = manager()->NewOutputGroup(SScreenGroupId(2), OgScreenType_VideoPort);
        ASSERT_NE(screen, nullptr);
        screen->getPreset()->setPresetSceneInfos({preset(5, "five", 1, 2), preset(1, "", 0, 0), placeholder(9)});
    }
    void TearDown() override { manager()->ClearOutputGroupVector(); }

    static COutputGroupManger* manager()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    static CPresetSceneInfo placeholder(uint16_t id)
    {
        CPresetSceneInfo p;
        p.setID(id);
        return p;
    }

    std::shared_ptr<COutputGroup> screen;
};

TEST_F(PresetAnswers, PresetIdsOfEachScreenInStoreOrder)
{
    const auto empty = manager()->NewOutputGroup(SScreenGroupId(7), OgScreenType_VideoPort);
    struct SCase {
        const char* what;
        Bytes screens;
        uint32_t capacity;
        Bytes entries;
        uint8_t count;
    };
    const Bytes two = {2, 3, 0, 5, 0, 1, 0, 9, 0};
    const std::vector<SCase> cases = {
        {"no screen", {}, 65000, {}, 0},
        {"a missing screen", {4}, 65000, {}, 0},
        {"placeholders listed", {2}, 65000, two, 1},
        {"repeated and empty", {7, 2, 2}, 65000, {7, 0, 0, 2, 3, 0, 5, 0, 1, 0, 9, 0, 2, 3, 0, 5, 0, 1, 0, 9, 0}, 3},
        {"room for the first entry only", {2, 2}, 32 + 9 + 8, two, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = answer<CDetect0046>(screenQuery(c.screens), c.capacity);
        ASSERT_EQ(bytes.size(), 32 + c.entries.size());
        EXPECT_EQ(le(bytes, 0, 4), 0xABABABABu);
        EXPECT_EQ(le(bytes, 4, 2), 0x0046u);
        EXPECT_EQ(le(bytes, 6, 2), bytes.size());
        EXPECT_EQ(bytes[12], c.count);
        EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.end()), c.entries);
    }
}

TEST_F(PresetAnswers, NamesInFixedAndCountedForm)
{
    const std::string sixtyFour(64, 'n');
    const std::string longer = sixtyFour + "tail";
    screen->getPreset()->setPresetSceneInfos(
        {preset(5, "five", 1, 0), preset(1, "", 0, 0), preset(3, sixtyFour, 0, 0), preset(4, longer, 1, 0)});

    // 0x0047: 70-byte blocks, names cut to 64 bytes without a terminator.
    const Bytes fixed = answer<CDetect0047>(presetQuery(2, {5, 4, 3, 8}, 4));
    ASSERT_EQ(fixed.size(), 32u + 4 * 70);
    EXPECT_EQ(le(fixed, 8, 4), 70u);
    EXPECT_EQ(fixed[12], 2);
    EXPECT_EQ(le(fixed, 13, 2), 4u);
    EXPECT_EQ(le(fixed, 32, 2), 5u);
    EXPECT_EQ(fixed[34], 1);
    EXPECT_EQ(std::string(fixed.begin() + 38, fixed.begin() + 42), "five");
    EXPECT_EQ(fixed[42], 0);
    EXPECT_EQ(std::string(fixed.begin() + 102 + 6, fixed.begin() + 102 + 70), sixtyFour);
    EXPECT_EQ(std::string(fixed.begin() + 172 + 6, fixed.begin() + 172 + 70), sixtyFour);
    // An id the store does not hold: its id, an empty name and flag 0.
    EXPECT_EQ(le(fixed, 242, 2), 8u);
    EXPECT_EQ(Bytes(fixed.begin() + 244, fixed.end()), Bytes(68, 0));

    // 0x02B9: whole names; an empty one gives a 24-byte record holding 20.
    const Bytes counted = answer<CDetect02b9>(presetQuery(2, {4, 1}, 2));
    ASSERT_EQ(counted.size(), 32u + (24 + longer.size()) + 24);
    EXPECT_EQ(counted[12], 2);
    EXPECT_EQ(le(counted, 13, 2), 2u);
    std::size_t o = 32;
    EXPECT_EQ(le(counted, o, 4), longer.size() + 20);
    EXPECT_EQ(le(counted, o + 4, 2), 4u);
    EXPECT_EQ(le(counted, o + 8, 4), longer.size());
    EXPECT_EQ(std::string(counted.begin() + o + 12, counted.begin() + o + 12 + longer.size()), longer);
    o += 12 + longer.size();
    EXPECT_EQ(le(counted, o, 4), 8u);
    EXPECT_EQ(counted[o + 4], 1);
    o += 12;
    EXPECT_EQ(Bytes(counted.begin() + o, counted.end()), (Bytes{20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,  //
                                                                8,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Count 0 answers the header; of twelve ids ten are answered; a missing screen is skipped but
    // named in byte 12.
    for (const auto& bytes : {answer<CDetect0047>(presetQuery(2, {}, 0)), answer<CDetect02b9>(presetQuery(2, {}, 0))}) {
        EXPECT_EQ(bytes.size(), 32u);
        EXPECT_EQ(bytes[12], 0);
    }
    EXPECT_EQ(answer<CDetect0047>(presetQuery(2, std::vector<uint16_t>(12, 5), 12)).size(), 32u + 10 * 70);
    const Bytes missing = answer<CDetect02b9>(presetQuery(6, {5}, 1));
    EXPECT_EQ(missing.size(), 32u);
    EXPECT_EQ(missing[12], 6);

    // Too small for a whole record: the counts cover the records, the length every byte placed.
    const Bytes cut = answer<CDetect02b9>(presetQuery(2, {5, 4}, 2), 32 + 28 + 12 + 10);
    EXPECT_EQ(le(cut, 13, 2), 1u);
    EXPECT_EQ(cut.size(), 32u + 28 + 12);
    EXPECT_EQ(answer<CDetect0047>(presetQuery(2, {5}, 1), 31).size(), 0u);
}

TEST_F(PresetAnswers, LayersOfOnePreset)
{
    Bytes query(21, 0);
    query[18] = 2;
    query[19] = 5;
    const Bytes bytes = answer<CDetect0048>(query);
    ASSERT_EQ(bytes.size(), 32u + 2 * 52);
    EXPECT_EQ(le(bytes, 8, 4), 52u);
    EXPECT_EQ(bytes[15], 2);
    EXPECT_EQ(le(bytes, 24, 2), 5u);
    EXPECT_EQ(bytes[26], 2);
    EXPECT_EQ(le(bytes, 28, 4), 2u);
    Bytes block(52, 0);
    block[0] = 2;
    block[1] = 1;  // position
    block[2] = 0x01;
    block[3] = 0x10;
    block[4] = 17;
    block[7] = 2;
    block[8] = 8;
    block[11] = 0x02;
    block[12] = 0x01;
    for (int i = 13; i < 17; ++i) {
        block[i] = 0xFF;
    }
    block[13] = 0xFE;
    block[21] = 101;
    block[29] = 3;
    block[34] = 0x0B;
    block[35] = 0x0A;
    block[36] = 4;
    block[44] = 9;
    block[48] = 4;
    block[49] = 3;
    block[50] = 2;
    block[51] = 1;
    EXPECT_EQ(Bytes(bytes.begin() + 32 + 52, bytes.end()), block);

    // A preset the store does not hold, and a screen that does not exist.
    query[19] = 8;
    const Bytes unknown = answer<CDetect0048>(query);
    ASSERT_EQ(unknown.size(), 32u);
    EXPECT_EQ(unknown[15], 2);
    EXPECT_EQ(le(unknown, 24, 2), 8u);
    query[18] = 6;
    const Bytes none = answer<CDetect0048>(query);
    ASSERT_EQ(none.size(), 32u);
    EXPECT_EQ(none[15], 0);
    EXPECT_EQ(le(none, 24, 2), 0u);

    // A buffer too small for the second layer ends the layers.
    query[18] = 2;
    query[19] = 5;
    const Bytes cut = answer<CDetect0048>(query, 32 + 52 + 51);
    EXPECT_EQ(cut.size(), 32u + 52);
    EXPECT_EQ(le(cut, 28, 4), 1u);
}

TEST_F(PresetAnswers, LayersOfSeveralPresetsAreSentWholeOrNotAtAll)
{
    // 8 + 20 * 56 = 1128 bytes each: one fits into a 1536-byte buffer, not two; the small one after
    // them is left out with the rest.
    screen->getPreset()->setPresetSceneInfos({preset(1, "a", 0, 20), preset(2, "b", 0, 20), preset(3, "c", 0, 1)});
    const Bytes bytes = answer<CDetect004e>(presetQuery(2, {1, 2, 3}, 3), 1536);
    ASSERT_EQ(bytes.size(), 32u + 1128);
    EXPECT_EQ(le(bytes, 4, 2), 0x004Eu);
    EXPECT_EQ(le(bytes, 8, 2), 56u);
    EXPECT_EQ(le(bytes, 10, 2), 1u);
    EXPECT_EQ(bytes[15], 2);
    EXPECT_EQ(le(bytes, 32, 2), 1u);
    EXPECT_EQ(le(bytes, 34, 4), 20u);
    EXPECT_EQ(le(bytes, 40 + 19 * 56 + 21, 4), 119u);  // width of the last layer
    EXPECT_EQ(le(bytes, 40 + 56 + 52, 4), 0u);

    // In a large buffer all three, a missing screen skipped.
    const Bytes all = answer<CDetect004e>(presetQuery(2, {1, 2, 3}, 3));
    EXPECT_EQ(all.size(), 32u + 2 * 1128 + 64);
    EXPECT_EQ(le(all, 10, 2), 3u);
    EXPECT_EQ(answer<CDetect004e>(presetQuery(6, {1}, 1)).size(), 32u);
    EXPECT_EQ(answer<CDetect004e>(presetQuery(2, {}, 0)).size(), 32u);
    EXPECT_EQ(answer<CDetect004c>(Bytes(24, 0)).size(), 0u);
}

TEST_F(PresetAnswers, TwinsAnswerOncePerPairOrOnceForTheirList)
{
    const SScreenGroupId two(2);
    CUpload0047 names;
    EXPECT_TRUE(names.fillFrame(false).empty());
    names.setPushItems({{two, 5}, {two, 1}, {two, 9}});
    const auto frames = names.fillFrame(false);
    EXPECT_EQ(answersOf(frames), (Steps{"0x0047", "0x0047", "0x0047"}));
    CUpload02b9 counted;
    EXPECT_TRUE(counted.fillFrame(false).empty());
    CUpload0048 layers;
    EXPECT_TRUE(layers.fillFrame(false).empty());
    layers.setPushItems({{two, 5}, {two, 1}});
    EXPECT_EQ(answersOf(layers.fillFrame(false)), (Steps{"0x0048", "0x0048"}));

    CUpload0046 ids;
    EXPECT_EQ(answerBytes(ids.fillFrame(false)).size(), 32u);
    CUpload004e multi;
    EXPECT_EQ(answerBytes(multi.fillFrame(false)).size(), 32u);
    multi.setPushItems({{two, 5}, {two, 1}});
    const Bytes both = answerBytes(multi.fillFrame(false));
    EXPECT_EQ(le(both, 10, 2), 2u);
}

TEST_F(PresetAnswers, CompositePushesFillTheirMembersInOrder)
{
    const auto other = manager()->NewOutputGroup(SScreenGroupId(4), OgScreenType_VideoPort);
    other->getPreset()->setPresetSceneInfos({preset(0, "zero", 0, 0)});

    CUploadPresetScene_add added;
    added.m_entries = {{screen, {5, 1, 9}}, {nullptr, {1}}};
    const Steps perPreset = {"0x0047", "0x02B9", "0x0048", "0x004E"};
    Steps expected = {"0x0046"};
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), perPreset.begin(), perPreset.end());
    }
    EXPECT_EQ(answersOf(added.fillFrame(true)), expected);

    // From the upload windows of the screens, nulls skipped.
    screen->getPreset()->setUploadPresetSceneInfos(screen->getPreset()->getVaildPresetSceneInfos());
    added.setPushParam({nullptr, screen, other});
    ASSERT_EQ(added.m_entries.size(), 2u);
    EXPECT_EQ(added.m_entries[0].ids, (std::vector<uint32_t>{5, 1}));
    EXPECT_TRUE(added.m_entries[1].ids.empty());

    // The presets of both screens first, then per screen its scene groups and playback state.
    CUploadPresetScene scenes;
    scenes.m_outputGroups = {screen, nullptr, other};
    Steps sceneAnswers = {"0x0046"};
    sceneAnswers.insert(sceneAnswers.end(), perPreset.begin(), perPreset.end());
    sceneAnswers.insert(sceneAnswers.end(), perPreset.begin(), perPreset.end());
    sceneAnswers.push_back("0x0046");
    for (int i = 0; i < 2; ++i) {
        sceneAnswers.insert(sceneAnswers.end(), {"0x0045", "0x004F", "0x03B9", "0x005A"});
    }
    EXPECT_EQ(answersOf(scenes.fillFrame(true)), sceneAnswers);

    // After a load: the screen's layer ids, layers, split lines, vsync, colour and playback state.
    CUploadOgPresetLoad loaded;
    loaded.m_outputGroups = {screen};
    const auto frames = loaded.fillFrame(true);
    EXPECT_EQ(answersOf(frames),
              (Steps{"0x0033", "0x0036", "0x0049", "0x0055", "0x003D", "0x003E", "0x003F", "0x005A"}));
    // The layer-id answer is of the layer kind; no packet is the last one.
    EXPECT_EQ(hostframe_test::frameBytes(*frames.front()).at(kUploadHeader + 20), 9);
    for (const auto& frame : frames) {
        EXPECT_EQ(hostframe_test::frameBytes(*frame).at(12), 0);
    }
}

}  // namespace
