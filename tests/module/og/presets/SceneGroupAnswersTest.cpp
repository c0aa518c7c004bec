// The scene-group answers byte for byte for screens of the device's own screen manager, and where
// each stops when its buffer is full.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/CDetectSceneGroup.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "tests/module/og/ScreenPushKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using screenpush::Bytes;
using screenpush::le;

const std::string kLongName = "0123456789abcdefghij0123456789ABCDEFGHIJ";  // 40 bytes

Bytes screenQuery(const Bytes& screens)
{
    Bytes payload(19 + screens.size(), 0);
    payload[18] = static_cast<uint8_t>(screens.size());
    for (std::size_t i = 0; i < screens.size(); ++i) {
        payload[19 + i] = screens[i];
    }
    return payload;
}

// Byte 18 the screen, bytes 22-23 the count, then the ids.
Bytes groupQuery(uint8_t screen, uint16_t count, const std::vector<uint16_t>& ids)
{
    Bytes payload(24, 0);
    payload[18] = screen;
    payload[22] = static_cast<uint8_t>(count);
    payload[23] = static_cast<uint8_t>(count >> 8);
    for (uint16_t id : ids) {
        payload.push_back(static_cast<uint8_t>(id));
        payload.push_back(static_cast<uint8_t>(id >> 8));
    }
    return payload;
}

template <class Detect>
Bytes answer(const Bytes& payload, uint32_t capacity = 65000)
{
    Detect detect;
    SDetect request(payload.data(), payload.size());
    detect.setDetectData(&request);
    return screenpush::fill(detect, capacity);
}

std::string text(const Bytes& bytes, std::size_t at, std::size_t size)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

class SceneGroupAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager()->ClearOutputGroupVector();
        // Screen 2: group 3 (long name, no scenes), then group 7 (flagged, two scenes, at position 1).
        COgPresetScenesGroup* two = groupsOf(2);
        two->NewPresetSceneGroupById(3, true);
        two->SetOGPresetSceneGroupName(3, kLongName, true);
        two->NewPresetSceneGroupById(7, true);
        two->SetOGPresetSceneGroupName(7, "morning", true);
        two->SetOGPresetSceneGroupPresetScenes(7, {{5, 1, 30}, {9, 2, 4}}, true);
        two->EnableLoadOGPresetSceneGroupCyclically(7, 1, true);
        two->SetOGCyclicallyLoadPresetSceneCurrentId(7, 1, true);
        // Screen 4: no groups. Screen 5: two groups, none flagged.
        groupsOf(4);
        COgPresetScenesGroup* five = groupsOf(5);
        five->NewPresetSceneGroupById(1, true);
        five->NewPresetSceneGroupById(6, true);
        five->SetOGPresetSceneGroupPresetScenes(6, {{11, 0, 1}, {12, 0, 1}}, true);
        five->SetOGCyclicallyLoadPresetSceneCurrentId(6, 1, true);
    }
    void TearDown() override { manager()->ClearOutputGroupVector(); }

    static COutputGroupManger* manager()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    static COgPresetScenesGroup* groupsOf(uint8_t id)
    {
        auto screen = manager()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
        EXPECT_NE(screen, nullptr);
        return screen->getPreset()->getOgPresetScenesGroup();
    }
};

TEST_F(SceneGroupAnswers, GroupIdsPerScreenStopAtTheFirstEntryThatDoesNotFit)
{
    struct Case {
        uint32_t capacity;
        uint8_t entries;
        uint16_t length;
    };
    // Screen 2 takes 9 + 2 * 2 bytes, screen 4 takes 9; screen 99 does not exist.
    for (const Case& c : {Case{65000, 2, 54}, Case{45, 1, 45}, Case{53, 1, 45}, Case{44, 0, 32}}) {
        const Bytes bytes = answer<CDetect0045>(screenQuery({2, 99, 4}), c.capacity);
        ASSERT_EQ(bytes.size(), c.length) << c.capacity;
        EXPECT_EQ(le(bytes, 0, 4), 0xABABABABu);
        EXPECT_EQ(le(bytes, 4, 2), 0x0045u);
        EXPECT_EQ(le(bytes, 6, 2), c.length);
        EXPECT_EQ(bytes[12], c.entries) << c.capacity;
        if (c.entries >= 1) {
            EXPECT_EQ(bytes[32], 2);
            EXPECT_EQ(le(bytes, 33, 4), 0u);
            EXPECT_EQ(le(bytes, 37, 2), 0u);
            EXPECT_EQ(le(bytes, 39, 2), 2u);
            EXPECT_EQ(le(bytes, 41, 2), 3u);
            EXPECT_EQ(le(bytes, 43, 2), 7u);
        }
        if (c.entries == 2) {
            EXPECT_EQ(bytes[45], 4);
            EXPECT_EQ(le(bytes, 52, 2), 0u);
        }
    }
    // No screens: the head alone.
    const Bytes none = answer<CDetect0045>(screenQuery({}));
    EXPECT_EQ(none.size(), 32u);
    EXPECT_EQ(none[12], 0);
}

TEST_F(SceneGroupAnswers, FixedNameListCutsTheNameAndStopsWhereTheBufferEnds)
{
    // Group 8 does not exist and is skipped; the order is the query's.
    const Bytes full = answer<CDetect004f>(groupQuery(2, 3, {3, 8, 7}));
    ASSERT_EQ(full.size(), 32u + 50 + 50 + 16);
    EXPECT_EQ(le(full, 4, 2), 0x004Fu);
    EXPECT_EQ(le(full, 6, 2), full.size());
    EXPECT_EQ(le(full, 8, 4), 8u);
    EXPECT_EQ(full[12], 2);
    EXPECT_EQ(full[15], 2);
    // Group 3: its name cut to 32 bytes without terminator, no scenes.
    EXPECT_EQ(full[32], 2);
    EXPECT_EQ(le(full, 33, 2), 3u);
    EXPECT_EQ(text(full, 44, 32), kLongName.substr(0, 32));
    EXPECT_EQ(le(full, 80, 2), 0u);
    // Group 7: scenes as preset id, interval, list id.
    EXPECT_EQ(le(full, 83, 2), 7u);
    EXPECT_EQ(text(full, 94, 7), "morning");
    EXPECT_EQ(full[101], 0);
    EXPECT_EQ(le(full, 130, 2), 2u);
    EXPECT_EQ((std::vector<uint32_t>{le(full, 132, 2), le(full, 134, 2), le(full, 136, 2), le(full, 138, 2)}),
              (std::vector<uint32_t>{5, 30, 1, 0}));
    EXPECT_EQ((std::vector<uint32_t>{le(full, 140, 2), le(full, 142, 2), le(full, 144, 2)}),
              (std::vector<uint32_t>{9, 4, 2}));

    struct Case {
        const char* what;
        Bytes query;
        uint32_t capacity;
        uint8_t groups;
        std::size_t length;
        uint16_t lastScenes;  // scene count of the last block written
    };
    const std::vector<Case> table = {
        {"room for one scene of group 7", groupQuery(2, 2, {3, 7}), 32 + 50 + 50 + 8, 2, 140, 1},
        {"no room for group 7's block", groupQuery(2, 2, {3, 7}), 32 + 50 + 49, 1, 82, 0},
        {"a count beyond the ids the query holds", groupQuery(2, 400, {7}), 65000, 1, 32 + 50 + 16, 2},
        {"count 0", groupQuery(2, 0, {7}), 65000, 0, 32, 0},
    };
    for (const Case& c : table) {
        const Bytes bytes = answer<CDetect004f>(c.query, c.capacity);
        ASSERT_EQ(bytes.size(), c.length) << c.what;
        EXPECT_EQ(le(bytes, 6, 2), c.length) << c.what;
        EXPECT_EQ(bytes[12], c.groups) << c.what;
        if (c.groups != 0) {
            EXPECT_EQ(le(bytes, 32 + 50 * (c.groups - 1) + 48, 2), c.lastScenes) << c.what;
        }
    }

    // A screen that does not exist: no groups, its id in byte 15.
    const Bytes missing = answer<CDetect004f>(groupQuery(9, 1, {7}));
    ASSERT_EQ(missing.size(), 32u);
    EXPECT_EQ(missing[12], 0);
    EXPECT_EQ(missing[15], 9);
}

TEST_F(SceneGroupAnswers, CountedListCarriesWholeNamesAndEndsAGroupOrTheAnswerWhenFull)
{
    const std::size_t longRecord = 20 + 40 + 16;
    const std::size_t morningRecord = 20 + 7 + 16 + 16;
    const Bytes full = answer<CDetect03b9>(groupQuery(2, 2, {3, 7}));
    ASSERT_EQ(full.size(), 32 + longRecord + morningRecord);
    EXPECT_EQ(le(full, 4, 2), 0x03B9u);
    EXPECT_EQ(le(full, 8, 4), 0u);
    EXPECT_EQ(full[12], 2);
    EXPECT_EQ(full[15], 2);
    // Group 3: the whole 40-byte name, an empty scene list; first field L + 32.
    EXPECT_EQ(le(full, 32, 4), 72u);
    EXPECT_EQ(full[36], 2);
    EXPECT_EQ(le(full, 37, 2), 3u);
    EXPECT_EQ(le(full, 48, 4), 40u);
    EXPECT_EQ(text(full, 52, 40), kLongName);
    // Scene-list header at 20 + L: 12, then the scene count at 30 + L and the entry size at 32 + L.
    EXPECT_EQ(le(full, 32 + 20 + 40, 4), 12u);
    EXPECT_EQ(le(full, 32 + 30 + 40, 2), 0u);
    EXPECT_EQ(le(full, 32 + 32 + 40, 4), 8u);
    // Group 7 behind it.
    const std::size_t g = 32 + longRecord;
    EXPECT_EQ(le(full, g, 4), 16u + 7 + 16 + 16);
    EXPECT_EQ(le(full, g + 5, 2), 7u);
    EXPECT_EQ(text(full, g + 20, 7), "morning");
    EXPECT_EQ(le(full, g + 20 + 7, 4), 12u);
    // A host reading the scene count at 30 + L must see both scenes of group 7.
    EXPECT_EQ(le(full, g + 30 + 7, 2), 2u);
    EXPECT_EQ(le(full, g + 32 + 7, 4), 8u);
    // The entries at 36 + L: preset id, interval, list id.
    EXPECT_EQ((std::vector<uint32_t>{le(full, g + 36 + 7, 2), le(full, g + 38 + 7, 2), le(full, g + 40 + 7, 2)}),
              (std::vector<uint32_t>{5, 30, 1}));
    EXPECT_EQ((std::vector<uint32_t>{le(full, g + 44 + 7, 2), le(full, g + 46 + 7, 2), le(full, g + 48 + 7, 2)}),
              (std::vector<uint32_t>{9, 4, 2}));

    struct Case {
        const char* what;
        uint32_t capacity;
        uint8_t groups;
        std::size_t length;
    };
    const std::vector<Case> table = {
        // The last scene does not fit: group 7 ends with one scene but still counts, its scene-list
        // header keeps the full scene count.
        {"one scene short", static_cast<uint32_t>(32 + longRecord + morningRecord - 1), 2, 32 + longRecord + 51},
        // Group 7's record header does not fit: the answer ends after group 3.
        {"no room for a record header", static_cast<uint32_t>(32 + longRecord + 19), 1, 32 + longRecord},
        // Group 7's name does not fit: its header is placed but the group is not counted.
        {"no room for the name", static_cast<uint32_t>(32 + longRecord + 22), 1, 32 + longRecord + 20},
    };
    for (const Case& c : table) {
        const Bytes bytes = answer<CDetect03b9>(groupQuery(2, 2, {3, 7}), c.capacity);
        ASSERT_EQ(bytes.size(), c.length) << c.what;
        EXPECT_EQ(bytes[12], c.groups) << c.what;
    }
    const Bytes cut = answer<CDetect03b9>(groupQuery(2, 2, {3, 7}), 32 + longRecord + morningRecord - 1);
    EXPECT_EQ(le(cut, g, 4), 16u + 7 + 16 + 8);
    EXPECT_EQ(le(cut, g + 30 + 7, 2), 2u);
}

TEST_F(SceneGroupAnswers, PlaybackStateShowsTheFlaggedGroupOrElseTheLastOne)
{
    const Bytes bytes = answer<CDetect005a>(screenQuery({2, 4, 5}));
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(le(bytes, 4, 2), 0x005Au);
    EXPECT_EQ(le(bytes, 8, 4), 48u);
    EXPECT_EQ(bytes[12], 3);
    // Screen 2 plays group 7 at position 1 (preset 9).
    EXPECT_EQ((std::vector<uint32_t>{bytes[32], bytes[33], le(bytes, 34, 2), le(bytes, 36, 2), le(bytes, 38, 2)}),
              (std::vector<uint32_t>{2, 1, 7, 1, 9}));
    // Screen 4 has no groups: only its id.
    EXPECT_EQ(bytes[48], 4);
    EXPECT_EQ(le(bytes, 49, 4), 0u);
    // Screen 5: none flagged, so the last group with its position and preset.
    EXPECT_EQ((std::vector<uint32_t>{bytes[64], bytes[65], le(bytes, 66, 2), le(bytes, 68, 2), le(bytes, 70, 2)}),
              (std::vector<uint32_t>{5, 0, 6, 1, 12}));
}

TEST_F(SceneGroupAnswers, TwinsReportWhatTheirCreatorSet)
{
    CUpload004f list;
    list.setOutputGroups(SScreenGroupId(5));
    Bytes bytes = screenpush::fill(list);
    EXPECT_EQ(bytes[12], 2);
    EXPECT_EQ(bytes[15], 5);
    // A screen that does not exist keeps the groups set before.
    list.setOutputGroups(SScreenGroupId(9));
    bytes = screenpush::fill(list);
    EXPECT_EQ(bytes[12], 2);
    EXPECT_EQ(bytes[15], 9);

    CUpload03b9 counted;
    tagSOGPresetSceneGroup one;
    one.id = 42;
    one.name.name = "x";
    counted.setPushParam(SScreenGroupId(4), {one});
    bytes = screenpush::fill(counted);
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ(le(bytes, 37, 2), 42u);

    CUpload0045 count;
    count.setOutputGroups({SScreenGroupId(5)});
    bytes = screenpush::fill(count);
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ(le(bytes, 39, 2), 2u);
}

}  // namespace
