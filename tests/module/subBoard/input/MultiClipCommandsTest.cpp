// The clip commands of a source: ids as clips come and go, a full list, the layers of a deleted
// clip, the 64-pixel floor, and which commands push and save although nothing changed.
#include "module/og/layer/CDetect0036.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSourceClip.h"
#include "tests/module/subBoard/input/SourceCommandKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sourcekit;

namespace {

// The outer list has one entry per delivery, the inner one the pushes in it: both clip pushes must
// go out together and in this order.
const Names kClipPushes = {{"CUpload000c", "CUpload0027"}};

// 0x040701: 32-byte name, enable flag, u16 rectangle.
Bytes addFixed(uint8_t port, const std::string& name, uint16_t width = 320, uint16_t height = 240)
{
    // The address takes bytes 0 to 5, the name field 6 to 37 and the flag byte 38, so the
    // rectangle starts at the odd offset 39.
    Bytes p = addr(port);
    Bytes field(32, 0);
    // A name of over 32 bytes is cut to the field and then leaves no zero in it; a shorter one is
    // followed by zeros.
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(name.size(), 32)),
              field.begin());
    p = p + field;
    p.push_back(1);
    putLE(p, 39, 16, 2);
    putLE(p, 41, 8, 2);
    putLE(p, 43, width, 2);
    putLE(p, 45, height, 2);
    return p;
}

// 0x040707: enable flag, i32 x and y, u32 size, u32 name length, the name.
Bytes addWithLength(uint8_t port, const Bytes& name, uint32_t length, uint32_t x = 0)
{
    Bytes p = addr(port);
    // The fixed part is 36 bytes, and the name follows at once. Bytes not written below, 7 and 24
    // to 31, stay zero.
    p.resize(36, 0);
    p[6] = 1;
    // x is passed unsigned but read as signed: 0xFFFFFFF6 arrives as -10.
    putLE(p, 8, x, 4);
    putLE(p, 12, 4, 4);
    putLE(p, 16, 100, 4);
    putLE(p, 20, 50, 4);
    // The announced length is taken from the caller, not from the name, so a caller must keep the
    // two in step.
    putLE(p, 32, length, 4);
    return p + name;
}

// Payload for commands on an existing clip: the id is byte 6, right behind the address, and the
// rest starts at byte 7.
Bytes withId(uint8_t port, uint8_t id, const Bytes& rest = {})
{
    return addr(port) + Bytes{id} + rest;
}

// Keeps the list order, because the tests also check where a clip stands in the list.
std::vector<uint32_t> idsOf(const std::vector<SVibVideoMultiClip>& clips)
{
    std::vector<uint32_t> ids;
    for (const auto& c : clips) {
        ids.push_back(c.id);
    }
    return ids;
}

class MultiClipCommands : public SourceCommandTest {
protected:
    // Adds a clip to port 0 through 0x040701; the answer's value.
    int add(const std::string& name = "clip")
    {
        const auto [status, value] = statusOf(run(request("CHostToArmFrame040701", addFixed(0, name))));
        EXPECT_EQ(status, 0);
        return value;
    }
    // Expects exactly one delivery and one save since the last forget(), so call it after a single
    // command. A failed ASSERT in here leaves this helper only; the calling test goes on.
    void expectClipsReported(bool immediate = true)
    {
        EXPECT_EQ(pushes.names(), kClipPushes);
        const auto saved = saves.all();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].params, (std::set<IBaseStoreParam*>{card}));
        EXPECT_EQ(saved[0].immediate, immediate);
    }
};

}  // namespace

// Clip 0 is in the list from the start, so the first added clip gets id 1. After clip 2 is deleted
// the next add takes id 2 again but stands last, so a clip's place in the list does not tell its
// id.
TEST_F(MultiClipCommands, IdsStartAtOneAndAFreedIdIsTakenAgainAtTheEnd)
{
    for (int expected = 1; expected <= 5; ++expected) {
        forget();
        EXPECT_EQ(add(), expected);
        expectClipsReported();
    }
    forget();
    EXPECT_TRUE(run(request("CHostToArmFrame040704", withId(0, 2))).empty());
    // No layer shows the clip, so no screen push comes before the two clip pushes. The check must
    // precede the next add, which would record a delivery of its own.
    EXPECT_EQ(pushes.names(), kClipPushes);
    EXPECT_EQ(add(), 2);
    EXPECT_EQ(idsOf(clips(0)), (std::vector<uint32_t>{0, 1, 3, 4, 5, 2}));
    // The new clip keeps its rectangle and its name.
    EXPECT_EQ(clips(0).back().width, 320u);
    EXPECT_EQ(clips(0).back().name, "clip");
    EXPECT_EQ(clips(0).back().enable, 1);
}

TEST_F(MultiClipCommands, AFullListAnswersTwelveAndReportsNothing)
{
    // Eight added clips and clip 0 make nine entries, which is the full list.
    for (int i = 1; i <= 8; ++i) {
        ASSERT_EQ(add(), i);
    }
    const std::vector<SVibVideoMultiClip> full = clips(0);
    // Both add commands must meet the same limit, whichever form the name has.
    for (const auto& f : {request("CHostToArmFrame040701", addFixed(0, "ninth")),
                          request("CHostToArmFrame040707", addWithLength(0, {'n'}, 1))}) {
        forget();
        EXPECT_EQ(statusOf(run(f)), std::make_pair(12, 0));
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
        // The whole list is compared, so a refused add may not alter an existing clip either.
        EXPECT_EQ(clips(0), full);
    }
}

TEST_F(MultiClipCommands, AddsAnswerTheirFailuresAndTakeNamesAsGiven)
{
    struct Case {
        const char* what;
        hostframe_test::SHostFrame request;
        std::pair<int, int> answer;
        std::string name;  // of the new clip
        int32_t x;
    };
    const Case cases[] = {
        {"no card in the slot",
         request("CHostToArmFrame040701",
                 [] {
                     Bytes p = addFixed(0, "a");
                     // The first address byte belongs to the slot; changing it points the request
                     // at a slot without a card.
                     p[0] = 0x55;
                     return p;
                 }()),
         {10, 0},
         "",
         0},
        {"no such port",
         request("CHostToArmFrame040707",
                 [] {
                     Bytes p = addWithLength(0, {'a'}, 1);
                     // Byte 5 of the address is the port.
                     p[5] = 9;
                     return p;
                 }()),
         {10, 0},
         "",
         0},
        {"a 32-byte field without a zero",
         request("CHostToArmFrame040701", addFixed(0, std::string(40, 'f'))),
         {0, 1},
         std::string(32, 'f'),
         16},
        {"a GBK name", request("CHostToArmFrame040701", addFixed(0, "\xD6\xD0"), false), {0, 2}, "\xE4\xB8\xAD", 16},
        {"2048 bytes",
         request("CHostToArmFrame040707", addWithLength(0, Bytes(2048, 'w'), 2048)),
         {0, 3},
         std::string(2048, 'w'),
         0},
        {"2049 bytes", request("CHostToArmFrame040707", addWithLength(0, Bytes(2049, 'w'), 2049)), {10, 0}, "", 0},
        {"an empty name and a negative x",
         request("CHostToArmFrame040707", addWithLength(0, {}, 0, 0xFFFFFFF6)),
         {0, 4},
         "",
         -10},
    };
    // The rows add to the same port in turn, and the expected values 1 to 4 count only the adds
    // that succeed. A refused add must not use up an id: the 2049-byte name comes between ids 3
    // and 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = clips(0).size();
        forget();
        EXPECT_EQ(statusOf(run(c.request)), c.answer);
        if (c.answer.first != 0) {
            EXPECT_EQ(clips(0).size(), before);
            expectNothingDone();
            // After a refusal the last clip is still that of an earlier row, so the checks below
            // do not apply.
            continue;
        }
        ASSERT_EQ(clips(0).size(), before + 1);
        EXPECT_EQ(clips(0).back().name, c.name);
        EXPECT_EQ(clips(0).back().x, c.x);
        expectClipsReported();
    }
    // Without the answer flag an add still acts, silently.
    auto quiet = request("CHostToArmFrame040701", addFixed(0, "quiet"));
    // Flag 0 means that no answer is wanted. The clip must be added all the same.
    quiet.flags = 0;
    EXPECT_TRUE(run(quiet).empty());
    EXPECT_EQ(clips(0).back().name, "quiet");
}

TEST_F(MultiClipCommands, RectangleFlagAndNameChangesReportAsEachCommandDoes)
{
    ASSERT_EQ(add(), 1);
    // Four little-endian u16 values, x 5, y 6, then the size; the position is the same in each
    // row, so between these rows only the size can differ.
    auto rect = [](uint16_t w, uint16_t h) {
        Bytes r;
        putLE(r, 0, 5, 2);
        putLE(r, 2, 6, 2);
        putLE(r, 4, w, 2);
        putLE(r, 6, h, 2);
        return r;
    };
    struct Case {
        const char* what;
        hostframe_test::SHostFrame request;
        bool reported;
        std::vector<std::set<int>> kinds;
    };
    // The rows build on each other. The clip is added enabled, so flag 0 is a change the first
    // time and reaches the frame engine; sent again it is still pushed and saved, but the engine
    // gets nothing. The request size is compared before it is raised to 64: 10 x 20 differs from
    // the stored 64 x 64, while 64 x 64 does not.
    const Case cases[] = {
        {"a small rectangle is stored as 64 x 64",
         request("CHostToArmFrame040703", withId(0, 1, rect(10, 20))),
         true,
         {{20, 43}}},
        {"the same small rectangle differs from what is stored",
         request("CHostToArmFrame040703", withId(0, 1, rect(10, 20))),
         true,
         {{20, 43}}},
        {"the stored rectangle itself", request("CHostToArmFrame040703", withId(0, 1, rect(64, 64))), false, {}},
        {"an unknown clip's rectangle", request("CHostToArmFrame040703", withId(0, 7, rect(90, 90))), false, {}},
        {"a new flag", request("CHostToArmFrame040702", withId(0, 1, {0})), true, {{20, 43}}},
        {"the same flag is reported all the same", request("CHostToArmFrame040702", withId(0, 1, {0})), true, {}},
        {"an unknown clip's flag is reported", request("CHostToArmFrame040702", withId(0, 7, {1})), true, {}},
        {"a name", request("CHostToArmFrame040705", withId(0, 1, {'n', 'e', 'w'})), true, {}},
        {"the same name is reported", request("CHostToArmFrame040705", withId(0, 1, {'n', 'e', 'w'})), true, {}},
        {"a length-prefixed name",
         request("CHostToArmFrame040706", withId(0, 1, {0, 0, 0, 4, 0, 0, 0, 'l', 'o', 'n', 'g'})),
         true,
         {}},
        {"a GBK name that does not convert",
         request("CHostToArmFrame040705", withId(0, 1, {0xFF, 0xFF}), false),
         true,
         {}},
        {"an unknown port", request("CHostToArmFrame040705", withId(5, 1, {'x'})), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        EXPECT_TRUE(run(c.request).empty());
        if (c.reported) {
            expectClipsReported();
        } else {
            expectNothingDone();
        }
        // Checked for both outcomes, because a reported row may still send nothing to the frame
        // engine.
        EXPECT_EQ(sentKinds(), c.kinds);
    }
    // This is the place in the list, not the id; with only clips 0 and 1 present the two agree.
    // The name is that of the length-prefixed row, as the GBK row after it pushed and saved but
    // kept the old name.
    const SVibVideoMultiClip clip = clips(0).at(1);
    EXPECT_EQ(clip.width, 64u);
    EXPECT_EQ(clip.height, 64u);
    EXPECT_EQ(clip.enable, 0);
    EXPECT_EQ(clip.name, "long");

    // A name over 2048 bytes is refused with status 10 before anything else.
    forget();
    // Address, id and three filler bytes make 10 bytes, so the length goes to offset 10 and the
    // name to 14.
    Bytes tooLong = withId(0, 1, {0, 0, 0});
    putLE(tooLong, 10, 2049, 4);
    EXPECT_EQ(statusOf(run(request("CHostToArmFrame040706", tooLong + Bytes(2049, 'x')))), std::make_pair(10, 0));
    expectNothingDone();
    EXPECT_EQ(clips(0).at(1).name, "long");
}

TEST_F(MultiClipCommands, ADeletedClipLeavesItsLayersInvalidAndPushesEachScreenOnce)
{
    ASSERT_EQ(add(), 1);
    ASSERT_EQ(add(), 2);
    // A layer that shows port 0 of the card through the given clip.
    auto showing = [](uint8_t clip) {
        SOGLayerInfoData layer = layerOn(kSlot, kHdmi, 0);
        layer.OGLayerVideo.clipId = clip;
        return layer;
    };
    const auto first = screenkit::listedScreen(SScreenGroupId(21));
    const auto second = screenkit::listedScreen(SScreenGroupId(22));
    ASSERT_TRUE(first && second);
    // Screen 21 shows clip 2 in two layers with clip 1 between them, and screen 22 shows it once.
    // This tells apart what is counted per layer and what per screen.
    setLayers(*first->getLayer(), {showing(2), showing(1), showing(2)});
    setLayers(*second->getLayer(), {showing(2)});
    for (const auto& screen : {first, second}) {
        // The valid flags are worked out while both clips exist, so a flag that is clear later was
        // cleared by the delete.
        screen->getLayer()->updateLayerInfoValid();
    }
    // Without a layer that is valid beforehand, the check for invalid layers below would prove
    // nothing.
    ASSERT_TRUE(first->getLayer()->getLayersToFpga().front().flag & SOGLayerInfoData::kFlagValid);

    forget();
    hostframe_test::LogCapture log;
    EXPECT_TRUE(run(request("CHostToArmFrame040704", withId(0, 2))).empty());

    EXPECT_EQ(idsOf(clips(0)), (std::vector<uint32_t>{0, 1}));
    // All four pushes belong to one delivery: first one for each screen that showed the clip, then
    // the two clip pushes.
    ASSERT_EQ(pushes.names(), (Names{{"CUpload0036", "CUpload0036", "CUpload000c", "CUpload0027"}}));
    const IDataToHost::PushList pushed = pushes.objects()[0];
    // The reference cast throws if the push is of another type, so a wrong order ends the test
    // here.
    EXPECT_EQ(dynamic_cast<CUpload0036&>(*pushed[0]).getOutputGroups(),
              std::vector<SScreenGroupId>{SScreenGroupId(21)});
    EXPECT_EQ(dynamic_cast<CUpload0036&>(*pushed[1]).getOutputGroups(),
              std::vector<SScreenGroupId>{SScreenGroupId(22)});
    const auto saved = saves.all();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].immediate);
    // The card and the layers of both screens go into the same save, so the clip list and the
    // layers that refer to it are stored together.
    EXPECT_EQ(saved[0].params, (std::set<IBaseStoreParam*>{card, first->getLayer(), second->getLayer()}));
    // The screen that shows the clip twice is named twice to the frame engine.
    EXPECT_EQ(sentKinds(), (std::vector<std::set<int>>{{20, 43}}));
    // Two layers on screen 21 and one on screen 22 give three entries.
    EXPECT_EQ(log.count(spdlog::level::debug, "outputGroups.size=3"), 1u);
    // The layers stay, keep the deleted id and are no longer valid; the layer of clip 1 is.
    const auto layers = first->getLayer()->getLayersToFpga();
    ASSERT_EQ(layers.size(), 3u);
    for (const auto& layer : layers) {
        EXPECT_EQ((layer.flag & SOGLayerInfoData::kFlagValid) != 0, layer.OGLayerVideo.clipId == 1);
    }
    EXPECT_EQ(second->getLayer()->getLayersToFpga().at(0).OGLayerVideo.clipId, 2);

    // Clip 0 and a clip that is gone cannot be deleted.
    for (uint8_t id : {0, 2}) {
        forget();
        EXPECT_TRUE(run(request("CHostToArmFrame040704", withId(0, id))).empty());
        expectNothingDone();
    }
    // The test put these two screens into the list, so it takes them out again once the last check
    // is done.
    for (const auto& screen : {first, second}) {
        screenkit::screens()->DeleteOutputGroup(screen->getOutputGroupIdx());
    }
}
