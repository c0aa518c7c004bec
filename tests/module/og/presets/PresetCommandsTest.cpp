// The preset and scene-group commands of a screen as the host parser runs them: what each changes,
// what it pushes (call by call, in order), what it queues for saving, and that none answers but a
// refused request.
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/CDetectSceneGroup.h"
#include "module/og/presetScenes/CLoadPresetSceneCyclicallyThread.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/presetScenes/CUploadPresetScene.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;
using Ids = std::vector<uint32_t>;
using Scenes = std::vector<tagSOGPresetSceneGroupSceneInfo>;

// Differs from screen 0 and screen 9 used further down, so a command that reads its screen id
// wrongly does not land here by chance.
constexpr uint8_t kScreen = 2;

// Stores the low byte first and grows the buffer with zeros when the field lies past its end. A
// length test must therefore not write beyond the size it means to send.
void put16(Bytes& bytes, std::size_t at, uint16_t value)
{
    if (bytes.size() < at + 2) {
        bytes.resize(at + 2, 0);
    }
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
// The low half goes first, so 2049 (0x0801) becomes the bytes 01 08 00 00.
void put32(Bytes& bytes, std::size_t at, uint32_t value)
{
    put16(bytes, at, static_cast<uint16_t>(value));
    put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}
// Writes neither a length nor a NUL. A fixed-width name ends at the zero bytes the payload already
// holds after it; a counted name needs its length written separately.
void putText(Bytes& bytes, std::size_t at, const std::string& text)
{
    if (bytes.size() < at + text.size()) {
        bytes.resize(at + text.size(), 0);
    }
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}
// A payload of `size` zero bytes with the screen id first.
Bytes payload(std::size_t size, uint8_t screen = kScreen)
{
    // The size must be at least 1, since the screen id is written to byte 0 unconditionally.
    Bytes bytes(size, 0);
    bytes[0] = screen;
    return bytes;
}

// Drives the real handlers against the simulator's shared output group manager and records what
// they push and save. Two raw pointers lead into the current screen, so they must be fetched again
// whenever the screen is made anew.
class PresetCommands : public ::testing::Test {
public:
    // Two different non-zero bytes, so a swapped or dropped byte shows when pushes are compared
    // with it.
    static constexpr uint16_t kSequence = 0x2468;

    // Also called by hand between table cases, so it has to rebuild everything from nothing:
    // presets 5, 1, 9 in that order, group 1 with scenes of presets 5 and 9, and group 2 with one
    // scene of preset 1.
    void SetUp() override
    {
        // The manager hangs off a singleton and outlives a single test, so screens left by an
        // earlier case are dropped before the new one is made.
        manager()->ClearOutputGroupVector();
        screen = manager()->NewOutputGroup(SScreenGroupId(kScreen), OgScreenType_VideoPort);
        ASSERT_NE(screen, nullptr);
        store = screen->getPreset();
        groups = store->getOgPresetScenesGroup();
        std::vector<CPresetSceneInfo> presets;
        // The ids are deliberately out of numeric order: a check against 5, 1, 9 then proves that
        // storage order is kept, which a sorted list could not show.
        for (const auto& [id, name] :
             std::vector<std::pair<uint16_t, std::string>>{{5, "five"}, {1, "one"}, {9, "nine"}}) {
            CPresetSceneInfo preset;
            preset.setID(id);
            preset.setValidFlag(1);
            preset.setName(name);
            presets.push_back(preset);
        }
        store->setPresetSceneInfos(presets);
        groups->NewPresetSceneGroupById(1, true);
        // The first member of a scene is the preset id, which is why deleting preset 5 removes {5,
        // 0, 10}. The values 0 and 10 differ so that swapping the other two members would be
        // noticed.
        groups->SetOGPresetSceneGroupPresetScenes(1, {{5, 0, 10}, {9, 1, 20}}, true);
        groups->NewPresetSceneGroupById(2, true);
        groups->SetOGPresetSceneGroupPresetScenes(2, {{1, 0, 10}}, true);
        // Comes last, so anything the setup calls above pushed or queued is not counted as the
        // work of the command under test.
        pushes.clear();
        saves.clear();
    }
    // Leaves no screen behind in the shared manager for tests that run later in the same process.
    void TearDown() override { manager()->ClearOutputGroupVector(); }

    static COutputGroupManger* manager()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }

    // Runs "CHostToArmFrame" + the six hex digits, asking for an answer; the answers it returns.
    CBaseFrame::FrameList run(uint32_t command, const Bytes& body, uint8_t encoding = 1)
    {
        // 15 letters, six hex digits and the NUL need 22 bytes. The digits are lower case and must
        // match the registered class name: 0x10070a gives CHostToArmFrame10070a.
        char name[40];
        std::snprintf(name, sizeof(name), "CHostToArmFrame%06x", command);
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded here and an empty list returned. Without the record, a missing handler would
        // look like a command that gave no answer.
        EXPECT_NE(handler, nullptr) << name;
        if (handler == nullptr) {
            return {};
        }
        hostframe_test::SHostFrame request;
        // The number splits into a 16-bit command and an 8-bit sub-command: 0x100701 becomes
        // 0x1007 and 0x01.
        request.cmd = static_cast<uint16_t>(command >> 8);
        request.sub = static_cast<uint8_t>(command);
        request.flags = 0x04;
        // With the default 1 names are stored as they came; the name field test passes 0 to have
        // GBK converted.
        request.encoding = encoding;
        request.sn = kSequence;
        request.payload = body;
        // The request is turned into bytes and parsed back into a frame, so a short payload
        // reaches the handler as a really short frame.
        handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
        return handler->process();
    }

    // The distinct objects of every save request.
    std::set<IBaseStoreParam*> saved() const
    {
        // A set, so queuing the same object twice counts once. Unlike pushes, the number and order
        // of save requests are not checked.
        std::set<IBaseStoreParam*> all;
        for (const SStoreParamItem& request : saves.all()) {
            // Checked while collecting, so a test that asks what was saved also proves that no
            // request demanded an immediate save.
            EXPECT_FALSE(request.m_bImmediately);
            all.insert(request.m_params.begin(), request.m_params.end());
        }
        return all;
    }
    // Ids in storage order, so comparing them checks position as well as presence.
    Ids presetIds() const
    {
        Ids ids;
        for (const CPresetSceneInfo& preset : store->getPresetSceneInfos()) {
            ids.push_back(preset.getID());
        }
        return ids;
    }
    // Indexed by place in the list, not by group id: after the setup, index 0 is group 1 and index
    // 1 is group 2.
    std::vector<Scenes> sceneLists() const
    {
        std::vector<Scenes> all;
        for (const tagSOGPresetSceneGroup& group : groups->GetOGPresetSceneGroups()) {
            all.push_back(group.scenes);
        }
        return all;
    }

    std::shared_ptr<COutputGroup> screen;
    COutputGroupPreset* store = nullptr;
    COgPresetScenesGroup* groups = nullptr;
    CapturedPushes pushes;
    savekit::CapturedSaves saves;
};

// The table runs one command per row on a fresh screen and compares answers, pushes and saves
// exactly, then lets the row inspect the store. A row that expects no push or save proves just as
// much as one that does.
TEST_F(PresetCommands, EachCommandChangesItsStorePushesInOrderAndSaves)
{
    // Names the one object a row expects in the save queue. It is a label rather than a pointer
    // because the store and the groups are recreated for each row, after the table is built.
    enum class Saved { nothing, presets, groups };
    struct Case {
        const char* what;
        uint32_t command;
        Bytes body;
        // The outer list has one entry per push call, the inner one the objects of that call.
        // {{"CUpload0047", "CUpload02b9"}} is a single call with two objects, not two calls.
        Names pushed;
        Saved save;
        // Takes the fixture as a parameter because the table is built before the row's screen
        // exists. A null check means that pushes and saves say enough.
        std::function<void(PresetCommands&)> check;
    };
    // Offsets in the fill functions count from the start of the payload, where byte 0 already
    // holds the screen id.
    auto body = [](std::size_t size, std::function<void(Bytes&)> fill) {
        Bytes bytes = payload(size);
        fill(bytes);
        return bytes;
    };
    const Names none;
    const Names groupLists = {{"CUpload004f", "CUpload03b9"}};
    const std::vector<Case> table = {
        {"rename",
         0x100300,
         body(71, [](Bytes& b) { put16(b, 1, 5), putText(b, 7, "dawn"); }),
         {{"CUpload0047", "CUpload02b9"}},
         Saved::presets,
         [](PresetCommands& t) { EXPECT_EQ(t.store->getPresetSceneName(5), "dawn"); }},
        {"rename, counted",
         0x100710,
         body(13, [](Bytes& b) { put16(b, 4, 9), put32(b, 6, 3), putText(b, 10, "eve"); }),
         {{"CUpload0047", "CUpload02b9"}},
         Saved::presets,
         [](PresetCommands& t) { EXPECT_EQ(t.store->getPresetSceneName(9), "eve"); }},
        {"rename an unknown preset", 0x100300, body(71, [](Bytes& b) { put16(b, 1, 77), putText(b, 7, "x"); }), none,
         Saved::nothing, nullptr},
        {"delete one",
         0x100400,
         body(3, [](Bytes& b) { put16(b, 1, 5); }),
         {{"CUploadPresetScene"}},
         Saved::presets,
         [](PresetCommands& t) {
             EXPECT_EQ(t.presetIds(), (Ids{1, 9}));
             // Deleting a preset also takes its scenes out of the groups, yet the row expects just
             // the preset store in the save queue.
             EXPECT_EQ(t.sceneLists(), (std::vector<Scenes>{{{9, 1, 20}}, {{1, 0, 10}}}));
         }},
        {"delete all",
         0x100400,
         body(3, [](Bytes& b) { put16(b, 1, 0xFFFF); }),
         {{"CUploadPresetScene"}},
         Saved::presets,
         [](PresetCommands& t) {
             // The id 0xFFFF stands for every preset. The groups themselves stay and merely lose
             // their scenes.
             EXPECT_TRUE(t.presetIds().empty());
             EXPECT_EQ(t.sceneLists(), (std::vector<Scenes>{{}, {}}));
         }},
        {"delete an unknown preset", 0x100400, body(3, [](Bytes& b) { put16(b, 1, 77); }), none, Saved::nothing,
         [](PresetCommands& t) {
             EXPECT_EQ(t.presetIds(), (Ids{5, 1, 9}));
         }},
        {"flag",
         0x100500,
         body(4, [](Bytes& b) { put16(b, 1, 1), b[3] = 1; }),
         {{"CUploadPresetScene"}},
         Saved::presets,
         [](PresetCommands& t) { EXPECT_EQ(t.store->getPresetLoadColorAndBrightParam(1), 1u); }},
        {"flag unchanged", 0x100500, body(4, [](Bytes& b) { put16(b, 1, 1); }), none, Saved::nothing, nullptr},
        {"mode, logged only", 0x100601, body(2, [](Bytes& b) { b[1] = 3; }), none, Saved::nothing, nullptr},
        {"enable, logged only", 0x100602, body(2, [](Bytes& b) { b[1] = 1; }), none, Saved::nothing, nullptr},
        {"interval, logged only", 0x100603, body(5, [](Bytes& b) { put32(b, 1, 9); }), none, Saved::nothing, nullptr},
        {"list, logged only", 0x100604, body(3, [](Bytes& b) { put16(b, 1, 4000); }), none, Saved::nothing, nullptr},
        {"save new",
         0x100701,
         body(69, [](Bytes& b) { b[1] = 1, putText(b, 5, "noon"); }),
         {{"CUpload0046", "CUpload0047", "CUpload02b9", "CUpload0048"}},
         Saved::presets,
         [](PresetCommands& t) {
             // The new preset joins the three existing ones at the end of the list, so its id is
             // read from there instead of being fixed by the test.
             ASSERT_EQ(t.presetIds().size(), 4u);
             const uint32_t id = t.presetIds().back();
             EXPECT_EQ(t.store->getPresetSceneName(id), "noon");
             EXPECT_EQ(t.store->getPresetLoadColorAndBrightParam(id), 1u);
         }},
        {"save new, counted name",
         0x100709,
         body(20, [](Bytes& b) { put32(b, 12, 4), putText(b, 16, "dusk"); }),
         {{"CUpload0046", "CUpload0047", "CUpload02b9", "CUpload0048"}},
         Saved::presets,
         [](PresetCommands& t) { EXPECT_EQ(t.store->getPresetSceneName(t.presetIds().back()), "dusk"); }},
        {"move after",
         0x100702,
         body(6, [](Bytes& b) { put16(b, 1, 9), put16(b, 3, 5), b[5] = 1; }),
         {{"CUploadPresetScene"}},
         Saved::presets,
         [](PresetCommands& t) {
             // Bytes 1 and 3 name the moved preset and its reference, byte 5 the side. Moving 9
             // after 5 turns 5, 1, 9 into 5, 9, 1.
             EXPECT_EQ(t.presetIds(), (Ids{5, 9, 1}));
         }},
        {"move before",
         0x100702,
         body(6, [](Bytes& b) { put16(b, 1, 9), put16(b, 3, 1), b[5] = 2; }),
         {{"CUploadPresetScene"}},
         Saved::presets,
         [](PresetCommands& t) {
             // The same final order reached from the other side: 9 goes before 1, with side 2
             // instead of 1.
             EXPECT_EQ(t.presetIds(), (Ids{5, 9, 1}));
         }},
        {"move an unknown preset", 0x100702, body(6, [](Bytes& b) { put16(b, 1, 77), put16(b, 3, 5); }), none,
         Saved::nothing, nullptr},
        {"delete several",
         0x100704,
         body(7, [](Bytes& b) { put16(b, 1, 2), put16(b, 3, 5), put16(b, 5, 9); }),
         {{"CUpload0046", "CUpload03b9"}},
         Saved::presets,
         [](PresetCommands& t) {
             // The count 2 at offset 1 is followed by ids 5 and 9. Both were the scenes of group
             // 1, which remains as an empty group.
             EXPECT_EQ(t.presetIds(), (Ids{1}));
             EXPECT_EQ(t.sceneLists(), (std::vector<Scenes>{{}, {{1, 0, 10}}}));
         }},
        {"delete several with count 0",
         0x100704,
         body(3, [](Bytes&) {}),
         {{"CUpload0046", "CUpload03b9"}},
         Saved::presets,
         [](PresetCommands& t) {
             // Nothing is deleted, but the command still pushes and queues a save, unlike the
             // single delete of an unknown preset.
             EXPECT_EQ(t.presetIds(), (Ids{5, 1, 9}));
         }},
        // The count names four ids, the frame holds one: ids past its end are not taken as 0.
        {"delete several, count beyond the frame",
         0x100704,
         body(5, [](Bytes& b) { put16(b, 1, 4), put16(b, 3, 9); }),
         {{"CUpload0046", "CUpload03b9"}},
         Saved::presets,
         [](PresetCommands& t) {
             EXPECT_EQ(t.presetIds(), (Ids{5, 1}));
         }},
        {"overwrite an unknown preset",
         0x100705,
         body(4, [](Bytes& b) { put16(b, 1, 77), b[3] = 1; }),
         {{"CUpload0048"}},
         Saved::presets,
         [](PresetCommands& t) {
             // The unknown id 77 is not created, although the push and the save still happen.
             EXPECT_EQ(t.presetIds(), (Ids{5, 1, 9}));
         }},
        {"overwrite",
         0x100705,
         body(4, [](Bytes& b) { put16(b, 1, 9), b[3] = 1; }),
         {{"CUpload0048"}},
         Saved::presets,
         [](PresetCommands& t) { EXPECT_EQ(t.store->getPresetLoadColorAndBrightParam(9), 1u); }},
        {"replace all",
         0x10070a,
         body(16, [](Bytes& b) { b[8] = 1, put32(b, 12, 3); }),
         {{"CUploadPresetScene_add"}},
         Saved::presets,
         [](PresetCommands& t) {
             // The count 3 at offset 12 replaces 5, 1, 9 by new presets whose ids start again at
             // 0.
             EXPECT_EQ(t.presetIds(), (Ids{0, 1, 2}));
             // The push names the presets just made.
             auto objects = t.pushes.objects();
             // Must be fatal, because the next line indexes the first object of the first push
             // call.
             ASSERT_EQ(objects.size(), 1u);
             auto* added = dynamic_cast<CUploadPresetScene_add*>(objects[0][0].get());
             ASSERT_NE(added, nullptr);
             ASSERT_EQ(added->m_entries.size(), 1u);
             EXPECT_EQ(added->m_entries[0].ids, (Ids{0, 1, 2}));
         }},
        {"replace all with count 0", 0x10070a, body(16, [](Bytes&) {}), none, Saved::nothing,
         [](PresetCommands& t) {
             EXPECT_EQ(t.presetIds(), (Ids{5, 1, 9}));
         }},
        {"replace all with count 2001", 0x10070a, body(16, [](Bytes& b) { put32(b, 12, 2001); }), none, Saved::nothing,
         [](PresetCommands& t) {
             // A count above the limit is dropped silently: the row expects no answer, whereas an
             // over-long name is answered with status 10.
             EXPECT_EQ(t.presetIds(), (Ids{5, 1, 9}));
         }},
        {"replace scenes by an empty list", 0x100806, body(12, [](Bytes& b) { put16(b, 4, 1); }), groupLists,
         Saved::groups, [](PresetCommands& t) { EXPECT_TRUE(t.sceneLists()[0].empty()); }},
        {"new group",
         0x100801,
         body(58, [](Bytes& b) { putText(b, 4, "walk"), put16(b, 44, 1), put16(b, 50, 9), put16(b, 52, 7); }),
         {{"CUpload0045", "CUpload004f", "CUpload03b9"}},
         Saved::groups,
         [](PresetCommands& t) {
             // Groups 1 and 2 exist, so the new one is looked up under id 3.
             tagSOGPresetSceneGroup group;
             ASSERT_TRUE(t.groups->GetOGPresetSceneGroup(3, group));
             EXPECT_EQ(group.name.name, "walk");
             // The scene count sits at 44 and the first entry at 50: preset id 9, then 7, which
             // ends up as the last member of the stored scene.
             EXPECT_EQ(group.scenes, (Scenes{{9, 0, 7}}));
         }},
        {"new group, counted name",
         0x100808,
         body(32, [](Bytes& b) { put32(b, 4, 2), putText(b, 8, "ab"), put16(b, 18, 1), put16(b, 24, 5); }),
         {{"CUpload0045", "CUpload004f", "CUpload03b9"}},
         Saved::groups,
         [](PresetCommands& t) {
             tagSOGPresetSceneGroup group;
             ASSERT_TRUE(t.groups->GetOGPresetSceneGroup(3, group));
             EXPECT_EQ(group.name.name, "ab");
             // The two-letter name at 8 ends at 10, and the scene count follows eight bytes later
             // at 18, the same gap as after the 32-byte name field. The entry at 24 sets just the
             // preset id, so the other members are 0.
             EXPECT_EQ(group.scenes, (Scenes{{5, 0, 0}}));
         }},
        {"delete group",
         0x100802,
         body(6, [](Bytes& b) { put16(b, 4, 2); }),
         {{"CUpload0045"}},
         Saved::groups,
         [](PresetCommands& t) { EXPECT_EQ(t.sceneLists().size(), 1u); }},
        {"delete an unknown group",
         0x100802,
         body(6, [](Bytes& b) { put16(b, 4, 8); }),
         {{"CUpload0045"}},
         Saved::nothing,
         [](PresetCommands& t) { EXPECT_EQ(t.sceneLists().size(), 2u); }},
        {"playback off",
         0x100803,
         body(7, [](Bytes& b) { put16(b, 4, 1); }),
         {{"CUpload005a"}},
         Saved::groups,
         [](PresetCommands& t) { EXPECT_TRUE(t.groups->getCyclicallyThread()->threadIsPause()); }},
        {"scenes by position, the later entry wins", 0x100804,
         body(28,
              [](Bytes& b) {
                  // Group 1, two entries. They are ten bytes apart, at 8 and 18, and begin with
                  // the position to change, followed by the preset id.
                  put16(b, 4, 1), put16(b, 6, 2);
                  put16(b, 8, 1), put16(b, 10, 4), put16(b, 12, 3);
                  put16(b, 18, 1), put16(b, 20, 6), put16(b, 22, 8), put16(b, 24, 2);
              }),
         groupLists, Saved::groups,
         [](PresetCommands& t) {
             // Both entries aim at position 1, so {4, ...} is overwritten by {6, 2, 8}: 8 from
             // offset 22 is stored last and 2 from offset 24 in the middle. Position 0 is not
             // named and keeps its scene. Preset 6 does not exist, so ids are not checked against
             // the store.
             EXPECT_EQ(t.sceneLists()[0], (Scenes{{5, 0, 10}, {6, 2, 8}}));
         }},
        {"rename group", 0x100805, body(38, [](Bytes& b) { put16(b, 4, 2), putText(b, 6, "quiet"); }), groupLists,
         Saved::groups, nullptr},
        {"rename group, counted", 0x100807,
         body(13, [](Bytes& b) { put16(b, 4, 2), put32(b, 6, 3), putText(b, 10, "abc"); }), groupLists, Saved::groups,
         nullptr},
        {"rename an unknown group", 0x100807,
         body(13, [](Bytes& b) { put16(b, 4, 8), put32(b, 6, 3), putText(b, 10, "abc"); }), none, Saved::nothing,
         nullptr},
        {"replace scenes", 0x100806, body(20, [](Bytes& b) { put16(b, 4, 2), put16(b, 6, 1), put16(b, 12, 9); }),
         groupLists, Saved::groups, [](PresetCommands& t) { EXPECT_EQ(t.sceneLists()[1], (Scenes{{9, 0, 0}})); }},
        {"replace scenes by the same list", 0x100806,
         body(20, [](Bytes& b) { put16(b, 4, 2), put16(b, 6, 1), put16(b, 12, 1), put16(b, 14, 10); }), none,
         Saved::nothing, nullptr},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        // Gives the row its own screen and empty captures; without it, deletes and renames would
        // carry over into the next rows.
        SetUp();
        EXPECT_TRUE(run(c.command, c.body).empty());
        EXPECT_EQ(pushes.names(), c.pushed);
        // Every push carries the request's sequence number.
        for (const IDataToHost::PushList& call : pushes.objects()) {
            for (const auto& object : call) {
                EXPECT_EQ(object->getCmdID(), kSequence);
            }
        }
        // Resolved here, after the setup, when the pointers refer to this row's screen. The sets
        // must match exactly, so saving the groups along with the presets would fail.
        const std::set<IBaseStoreParam*> expected = c.save == Saved::presets  ? std::set<IBaseStoreParam*>{store}
                                                    : c.save == Saved::groups ? std::set<IBaseStoreParam*>{groups}
                                                                              : std::set<IBaseStoreParam*>{};
        EXPECT_EQ(saved(), expected);
        if (c.check) {
            c.check(*this);
        }
    }
}

// Sends commands to screen 9, which was never made, while screen 2 holds data that a wrong
// fallback would damage.
TEST_F(PresetCommands, AnUnknownScreenChangesNothing)
{
    for (const uint32_t command : {0x100300u, 0x100400u, 0x100500u, 0x100701u, 0x100702u, 0x100704u, 0x100705u,
                                   0x10070au, 0x100801u, 0x100802u, 0x100803u, 0x100805u, 0x100806u}) {
        // 80 bytes are more than any of these commands needs in the table above, so the frame's
        // length cannot be what stops it.
        Bytes body = payload(80, 9);
        // Preset 5 exists on screen 2, and the 1 written at offset 12 is a valid count for
        // replacing all presets. The unknown screen is thus the reason nothing happens.
        put16(body, 1, 5);
        put32(body, 12, 1);
        EXPECT_TRUE(run(command, body).empty()) << std::hex << command;
    }
    // Checked once after the loop: pushes, saves and state add up over all the commands, so a
    // single stray one is enough to fail.
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saved().empty());
    EXPECT_EQ(presetIds(), (Ids{5, 1, 9}));
    EXPECT_EQ(sceneLists().size(), 2u);
}

TEST_F(PresetCommands, OverLongNamesAndShortDeleteListsAreRefusedWithStatus10)
{
    // Where the 32-bit name length is written, and where the name's bytes begin.
    struct Case {
        uint32_t command;
        std::size_t lengthAt;
        std::size_t fixed;
    };
    for (const Case& c : {Case{0x100709, 12, 16}, Case{0x100710, 6, 10}, Case{0x100807, 6, 10}, Case{0x100808, 4, 8}}) {
        SCOPED_TRACE(c.command);
        // 2048 is taken, 2049 refused.
        Bytes body = payload(c.fixed + 2049 + 30);
        // Names preset 5 for the counted rename. It has to precede the length: for 0x100808 the
        // length lies at offset 4 too and must overwrite it.
        put16(body, 4, 5);
        put32(body, c.lengthAt, 2048);
        putText(body, c.fixed, std::string(2048, 'n'));
        EXPECT_TRUE(run(c.command, body).empty());
        // Forgets what the accepted run pushed and saved, so the checks below see the refused one
        // alone.
        pushes.clear();
        saves.clear();
        // The payload was sized for 2049 name bytes plus 30 more, so the refusal comes from the
        // limit and not from a frame that is too short.
        put32(body, c.lengthAt, 2049);
        const auto answers = run(c.command, body);
        ASSERT_EQ(answers.size(), 1u);
        const Bytes bytes = hostframe_test::frameBytes(*answers[0]);
        // The status is the 16-bit value at offset 20 of the answer frame.
        EXPECT_EQ(hostframe_test::le16(bytes, 20), 10);
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saved().empty());
    }
    // The accepted rename took effect and the refused one after it did not touch the name.
    EXPECT_EQ(store->getPresetSceneName(5), std::string(2048, 'n'));

    // A delete list too short to name its screen and count deletes nothing.
    const auto answers = run(0x100704, Bytes{kScreen, 1});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(hostframe_test::le16(hostframe_test::frameBytes(*answers[0]), 20), 10);
    // Three presets from the setup and one saved by the accepted 0x100709 run, as the screen is
    // not rebuilt between cases.
    EXPECT_EQ(presetIds().size(), 4u);
}

// Screen 0 with preset 0 and scene group 0 is what the missing bytes of a short frame would name.
TEST_F(PresetCommands, DeletesAndClearsWithoutTheFieldNamingTheirTargetChangeNothing)
{
    // Makes the dangerous target real. If missing bytes were read as zeros, the commands would
    // find screen 0, preset 0 and group 0 and visibly change them.
    const std::shared_ptr<COutputGroup> zero = manager()->NewOutputGroup(SScreenGroupId(0), OgScreenType_VideoPort);
    ASSERT_NE(zero, nullptr);
    COutputGroupPreset* zeroStore = zero->getPreset();
    CPresetSceneInfo preset;
    preset.setID(0);
    preset.setValidFlag(1);
    preset.setName("kept");
    zeroStore->setPresetSceneInfos({preset});
    COgPresetScenesGroup* zeroGroups = zeroStore->getOgPresetScenesGroup();
    zeroGroups->NewPresetSceneGroupById(0, true);
    zeroGroups->SetOGPresetSceneGroupPresetScenes(0, {{0, 0, 5}}, true);
    pushes.clear();
    saves.clear();

    struct Case {
        const char* what;
        uint32_t command;
        Bytes body;
    };
    // Each body stops before a field the command cannot do without. The record of 15 bytes, for
    // example, lacks the last byte of the count at 12 to 15.
    const std::vector<Case> table = {
        {"delete preset, only the screen byte", 0x100400, Bytes{0}},
        {"delete preset, no payload", 0x100400, Bytes{}},
        {"delete presets, no count", 0x100704, Bytes{0, 1}},
        {"replace all presets, record cut short", 0x10070a, Bytes(15, 0)},
        {"delete group, no group id", 0x100802, Bytes{0, 0, 0, 0}},
        {"replace scenes, no scene count", 0x100806, Bytes{0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        const auto answers = run(c.command, c.body);
        EXPECT_EQ(answers.size(), 1u);
        // A loop instead of an index, so a case without any answer fails the count above and does
        // not read past the list.
        for (const auto& answer : answers) {
            EXPECT_EQ(hostframe_test::le16(hostframe_test::frameBytes(*answer), 20), 10);
        }
        // The screen is not rebuilt between cases, so these checks cover the damage of earlier
        // cases as well.
        EXPECT_EQ(zeroStore->getPresetSceneName(0), "kept");
        tagSOGPresetSceneGroup group;
        ASSERT_TRUE(zeroGroups->GetOGPresetSceneGroup(0, group));
        EXPECT_EQ(group.scenes, (Scenes{{0, 0, 5}}));
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saved().empty());
    }
}

// A scene count larger than the frame takes only the whole entries the frame holds: the rest would
// read as zeros and be stored as scenes of preset 0. A list that replaces a group's is refused.
TEST_F(PresetCommands, SceneCountsBeyondTheFrameTakeTheEntriesItHoldsOrAreRefused)
{
    struct Case {
        const char* what;
        uint32_t command;
        Bytes body;
        uint16_t group;
    };
    // Written in frame order 9, 30, 4 but stored as {9, 4, 30}: the last two change places.
    auto entry = [](Bytes& b, std::size_t at) { put16(b, at, 9), put16(b, at + 2, 30), put16(b, at + 4, 4); };
    Bytes fixedName = payload(58);
    // Claims 1000 scenes, while the 58 bytes leave room for one eight-byte entry from offset 50.
    put16(fixedName, 44, 1000);
    entry(fixedName, 50);
    Bytes countedName = payload(32);
    put32(countedName, 4, 2);
    putText(countedName, 8, "ab");
    put16(countedName, 18, 1000);
    entry(countedName, 24);
    const std::vector<Case> table = {
        {"new group", 0x100801, fixedName, 3},
        {"new group, counted name", 0x100808, countedName, 3},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        // A fresh screen for each case, so the new group gets id 3 both times.
        SetUp();
        EXPECT_TRUE(run(c.command, c.body).empty());
        tagSOGPresetSceneGroup group;
        ASSERT_TRUE(groups->GetOGPresetSceneGroup(c.group, group));
        EXPECT_EQ(group.scenes, (Scenes{{9, 4, 30}}));
    }

    // A replaced list is the group's whole list: a frame that holds fewer entries than it counts
    // would leave part of it, or none, in the group. Refused, the group keeps its list.
    for (const std::size_t length : {std::size_t{12}, std::size_t{27}}) {
        // 12 bytes end right where the entries would start; 27 hold one whole entry at 12 to 19
        // and seven of the eight bytes of a second.
        SCOPED_TRACE(length);
        Bytes replace = payload(length);
        put16(replace, 4, 1);
        put16(replace, 6, 1000);
        // Writing the entry into the 12-byte body would make it grow and spoil the case.
        if (length >= 20) {
            entry(replace, 12);
        }
        // The new-group commands before this loop pushed and queued saves of their own.
        pushes.clear();
        saves.clear();
        const auto answers = run(0x100806, replace);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(hostframe_test::le16(hostframe_test::frameBytes(*answers[0]), 20), 10);
        EXPECT_EQ(sceneLists()[0], (Scenes{{5, 0, 10}, {9, 1, 20}}));
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saved().empty());
    }

    // By position: entries past the frame would all set position 0 to preset 0.
    Bytes positions = payload(18);
    put16(positions, 4, 1);
    // An entry takes ten bytes here, so 18 bytes hold exactly one after the eight-byte head,
    // despite the count of 1000.
    put16(positions, 6, 1000);
    put16(positions, 8, 1), put16(positions, 10, 7), put16(positions, 12, 3), put16(positions, 14, 2);
    EXPECT_TRUE(run(0x100804, positions).empty());
    // The one whole entry is applied to position 1 and position 0 keeps its scene. Unlike a full
    // replacement this is not refused, because positions that are not named simply stay as they
    // are.
    EXPECT_EQ(sceneLists()[0], (Scenes{{5, 0, 10}, {7, 2, 3}}));
}

TEST_F(PresetCommands, NameFieldsTakeUtf8AsItCameAndConvertGbk)
{
    // A 64-byte field without a NUL gives a 64-byte name.
    Bytes body = payload(71);
    put16(body, 1, 5);
    // The field runs from 7 to the end of the 71-byte payload, so the reader must stop at the
    // field's width.
    putText(body, 7, std::string(64, 'z'));
    run(0x100300, body);
    EXPECT_EQ(store->getPresetSceneName(5), std::string(64, 'z'));
    // GBK text is stored as UTF-8.
    body = payload(71);
    put16(body, 1, 1);
    putText(body, 7, "\xd6\xd0");
    run(0x100300, body, 0);
    // Two GBK bytes have become three UTF-8 bytes, which shows a conversion and not a copy.
    EXPECT_EQ(store->getPresetSceneName(1), "\xe4\xb8\xad");
    // A 32-byte group name: bytes after the NUL are ignored.
    body = payload(38);
    put16(body, 4, 1);
    // The explicit length 5 keeps the NUL and the letters behind it; without it the string would
    // end at "ab" and the case would test nothing.
    putText(body, 6, std::string("ab\0cd", 5));
    run(0x100805, body);
    tagSOGPresetSceneGroup group;
    ASSERT_TRUE(groups->GetOGPresetSceneGroup(1, group));
    EXPECT_EQ(group.name.name, "ab");
}

}  // namespace
