// Hot standby: the settings and their file, the two host commands and answer 0x01B2, the back
// board's per-screen records (0x43) and the net ports' backup flags with their frames, pushes and
// saves, the delayed re-send after a screen change and the flags of an inserted card.
#include "core/interface/SBoardHotPlug.h"
#include "module/dualMachine/CDetect01b2.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/outputGroup/SOgSizeChangeInfo.h"
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/toFpgaFrame/CArmToFpgaDualMachineHotStandby.h"
#include "runtime/message/SelfMessager.h"
#include "tests/module/og/FeatureCommandKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

using namespace featurecmd;
namespace DMHS = DOdeV::DMHS;

namespace {

using Ids = std::vector<SScreenGroupId>;

// Builds each id in place from its byte, so the tests can write screen lists as plain numbers and
// compare them with what the settings return.
Ids ids(std::initializer_list<uint8_t> values)
{
    Ids result;
    for (uint8_t v : values) {
        result.emplace_back(v);
    }
    return result;
}

// Lends the answer a zeroed buffer, lets doDetect fill it and cuts the buffer to the size doDetect
// returns. A return of 0 therefore gives an empty result, which is how a refused answer shows.
Bytes answerOf(IDataToHost& answer, std::size_t capacity = 256)
{
    Bytes buffer(capacity, 0);
    answer.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(answer.doDetect());
    // The answer object outlives this call while the buffer passes to the caller, so its pointer
    // is taken back first.
    answer.setAnswerData(nullptr, 0);
    return buffer;
}

// The hot-standby frame of one screen as the raw link carries it.
Bytes standbyFrame(uint8_t valid, uint8_t screen, uint8_t enable, uint8_t trigger)
{
    // Offsets that matter to the helpers below: byte 4 is the valid flag liveRecordsSent filters
    // on and byte 16 the command sentWithCommand looks for. Bytes 19 and 20 carry the stand-by
    // flag and the trigger.
    Bytes bytes(21, 0);
    bytes[0] = 1;
    bytes[1] = 0xF1;
    bytes[3] = 5;
    bytes[4] = valid;
    bytes[5] = screen;
    bytes[6] = 0xF1;
    bytes[14] = 5;
    bytes[16] = 0x43;
    bytes[19] = enable;
    bytes[20] = trigger;
    return framekit::onWire(bytes);
}

// Screens made or deleted tell the hot standby on a delivery thread: a marker published behind
// them arrives once those deliveries are done.
void drainSizeChanges()
{
    static const std::string kMarkerTopic = "test_og_size_change_drain";
    static int owner = 0;
    // Shared with the callback: should the wait below give up after 10 seconds, a late marker
    // still sets a promise that exists.
    auto reached = std::make_shared<std::promise<void>>();
    SMsgObj<Msg::OG::SizeChange::SChangeInfo> marker;
    marker.owner = &owner;
    marker.callback = [reached](Msg::OG::SizeChange::SChangeInfo&) { reached->set_value(); };
    SelfMessager::subcribeObj<Msg::OG::SizeChange::SChangeInfo>(kMarkerTopic, std::move(marker));
    SelfMessager::publish<Msg::OG::SizeChange::SChangeInfo>(kMarkerTopic, {});
    EXPECT_EQ(reached->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The same owner address names the subscription to end. The callback must not stay on the
    // topic, since a promise can be set only once and the next drain publishes there again.
    SMsgObj<Msg::OG::SizeChange::SChangeInfo> subscription;
    subscription.owner = &owner;
    SelfMessager::unSubscribe<Msg::OG::SizeChange::SChangeInfo>(kMarkerTopic, subscription);
}

// Works on the device's own hot-standby object, which outlives a single test, so its settings are
// put back to the defaults before and after each one. Expected frames are built whole by
// standbyFrame and compared with what the links were given.
class HotStandby : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        // The base sets up first because standby() is reached through the device; TearDown goes
        // the other way round for the same reason.
        FeatureCommandTest::SetUp();
        standby()->init();
    }
    void TearDown() override
    {
        standby()->init();
        FeatureCommandTest::TearDown();
    }
    static CDualMachineHoStandby* standby() { return device()->getDeviceSimulatorHelper()->getDualMachineHoStandby(); }

    // The frames handed to the links, groups first, each as the raw link carries it.
    std::vector<Bytes> sent() const
    {
        std::vector<Bytes> all;
        for (const auto& group : out.composites) {
            const auto frames = framekit::lanFrames(group->getFrameWrappers());
            all.insert(all.end(), frames.begin(), frames.end());
        }
        // Lone frames are appended after the groups whatever the order they were sent in, so a
        // position in the result says nothing about timing between a group and a lone frame.
        const auto alone = framekit::lanFrames({out.queued.begin(), out.queued.end()});
        all.insert(all.end(), alone.begin(), alone.end());
        return all;
    }
    // The records of the screens the manager keeps as removed (earlier tests leave some), which
    // go ahead of the asked ones on every build.
    std::vector<Bytes> withRemoved(const std::vector<Bytes>& records) const
    {
        // The removed screens are read at the time of the call. A test that deletes a screen has
        // to build its expected list after the deletion, or the new invalid record is missing from
        // it.
        std::vector<Bytes> all;
        for (const auto& removed : ogManager()->getRemovedOutputGroups()) {
            all.push_back(standbyFrame(0, removed->getOutputGroupIdx().getValue(), 0, 0));
        }
        all.insert(all.end(), records.begin(), records.end());
        return all;
    }
    // The sent records of live screens.
    std::vector<Bytes> liveRecordsSent() const
    {
        // Byte 4 is 0 in the record of a removed screen. Dropping those keeps the counts
        // independent of the screens that earlier tests left behind.
        std::vector<Bytes> live;
        for (const Bytes& frame : sentWithCommand(0x43)) {
            if (frame[4] == 1) {
                live.push_back(frame);
            }
        }
        return live;
    }
    std::vector<Bytes> sentWithCommand(uint8_t command) const
    {
        std::vector<Bytes> found;
        for (const Bytes& frame : sent()) {
            // The size is checked first so that a frame too short to hold a command byte is passed
            // over instead of read past its end.
            if (frame.size() > 16 && frame[16] == command) {
                found.push_back(frame);
            }
        }
        return found;
    }
    // One net-port card on screen 1 and one on screen 2, and a back board.
    void twoScreens()
    {
        backBoard();
        // Two ports here and one on the other card, so the flag lists of the two cards differ in
        // length: {1, 1} against {1} when both stand by.
        m_card1 = netportCard(3, {{0, 0}, {0, 1}});
        m_card2 = netportCard(4, {{0, 0}});
        giveCanvas(m_card1);
        giveCanvas(m_card2);
        m_screen1 = screenOf(1, {m_card1});
        m_screen2 = screenOf(2, {m_card2});
        // Without this wait a delivery from making the screens could still run after a test's
        // forget(), changing the screen list or adding frames to those being counted.
        drainSizeChanges();
    }
    // One backup flag per net port, in the order the card lists its ports: 1 after the backup role
    // was applied, 0 on a fresh card.
    static std::vector<uint8_t> flagsOf(CNetportOrFiberBoardSimulator* card)
    {
        std::vector<uint8_t> flags;
        for (CNetportSimulator* port : card->getPortSimulators<CNetportSimulator*>()) {
            flags.push_back(port->GetBackup());
        }
        return flags;
    }

    // The fixture never deletes the cards. A test that makes only one of them leaves the other
    // pointer null, so flagsOf may be used only on cards the test made.
    CNetportOrFiberBoardSimulator* m_card1 = nullptr;
    CNetportOrFiberBoardSimulator* m_card2 = nullptr;
    std::shared_ptr<COutputGroup> m_screen1;
    std::shared_ptr<COutputGroup> m_screen2;
};

}  // namespace

// ---- Settings and file

TEST(HotStandbySettings, DefaultsSettersAndTheScreenList)
{
    CDualMachineHoStandby settings;
    const SDualMachineHoStandbyData fresh = settings.getSDualMachineHoStandbyData();
    // The numbers run against intuition: 1 is closed and 0 is open, so a fresh object has the
    // function switched off.
    EXPECT_EQ(fresh.funcEnable, 1);
    EXPECT_EQ(fresh.workMode, 0);
    EXPECT_EQ(fresh.backupLevel, 1);
    EXPECT_EQ(fresh.backupSwitchTrigger, 1);
    EXPECT_TRUE(fresh.screenGroupIds.empty());
    EXPECT_EQ(fresh.isAllOutputGroup, 1);

    // Each setter reports a change only for a new value; any byte is kept.
    EXPECT_FALSE(settings.setFuncEnable(DMHS::close));
    // 7 has no name in the enum, yet it is stored and comes back as 7 further down. Code that
    // reads the settings must expect values besides the named ones.
    EXPECT_TRUE(settings.setFuncEnable(static_cast<DMHS::EBackEnable>(7)));
    EXPECT_FALSE(settings.setWorkMode(DMHS::primary));
    EXPECT_TRUE(settings.setWorkMode(DMHS::backup));
    EXPECT_FALSE(settings.setBackupLevel(DMHS::screenLevel));
    EXPECT_TRUE(settings.setBackupLevel(static_cast<DMHS::EBackuplevel>(9)));
    EXPECT_TRUE(settings.setBackupSwitchTrigger(0xEE));
    EXPECT_FALSE(settings.setBackupSwitchTrigger(0xEE));
    EXPECT_TRUE(settings.setIsAllOutputGroup(0));

    // The first occurrence wins; a reordering is a change.
    EXPECT_TRUE(settings.setScreenGroupIds(ids({3, 1, 3})));
    // From {3, 1, 3} the second 3 is dropped and the order of the rest is kept. Setting {3, 1}
    // afterwards is thus no change, although the list first passed in was longer.
    EXPECT_EQ(settings.getScreenGroupIds(), ids({3, 1}));
    EXPECT_FALSE(settings.setScreenGroupIds(ids({3, 1})));
    EXPECT_TRUE(settings.setScreenGroupIds(ids({1, 3})));

    const SDualMachineHoStandbyData now = settings.getSDualMachineHoStandbyData();
    EXPECT_EQ(now.funcEnable, 7);
    EXPECT_EQ(now.backupLevel, 9);
    EXPECT_EQ(now.backupSwitchTrigger, 0xEE);

    // By now the object holds unnamed values, a list and a cleared all-screens flag; init has to
    // replace them and not just fill gaps.
    settings.init();
    EXPECT_EQ(settings.getFuncEnable(), DMHS::close);
    EXPECT_EQ(settings.getBackupLevel(), DMHS::screenLevel);
    EXPECT_TRUE(settings.getScreenGroupIds().empty());
    EXPECT_EQ(settings.getIsAllOutputGroup(), 1);
}

TEST(HotStandbySettings, FileRoundTripAndWhatAFileMayHold)
{
    CDualMachineHoStandby written;
    nlohmann::json json;
    ASSERT_TRUE(written.paramToJson(json));
    // The text is compared exactly, so this pins the key names and the version. The key is spelled
    // allOutpurGroup both here and in the load cases below; another spelling would no longer match
    // files already written.
    EXPECT_EQ(IBaseStoreParam::dumpParamText(json),
              R"({"dualMachineHoStandby":{"allOutpurGroup":1,"backupLevel":1,"backupSwitchTrigger":1,"funcEnable":1,)"
              R"("screenGroupIds":[],"workMode":0},"version":1})");

    written.setFuncEnable(DMHS::open);
    written.setWorkMode(DMHS::backup);
    written.setBackupLevel(DMHS::boardLevel);
    written.setBackupSwitchTrigger(4);
    written.setScreenGroupIds(ids({5, 2}));
    written.setIsAllOutputGroup(0);
    // Starts from an empty document, so the values read back can't be left over from the defaults
    // written above.
    json = nlohmann::json();
    written.paramToJson(json);
    // A second object does the reading: whatever differs from the defaults in it can only have
    // come from the JSON.
    CDualMachineHoStandby read;
    ASSERT_TRUE(read.loadParamFromJson(json));
    const SDualMachineHoStandbyData back = read.getSDualMachineHoStandbyData();
    EXPECT_EQ(back.funcEnable, 0);
    EXPECT_EQ(back.workMode, 1);
    EXPECT_EQ(back.backupLevel, 2);
    EXPECT_EQ(back.backupSwitchTrigger, 4);
    EXPECT_EQ(back.screenGroupIds, ids({5, 2}));
    EXPECT_EQ(back.isAllOutputGroup, 0);
    EXPECT_EQ(json["version"], 1);

    // The fields after the file text are the settings expected once it is loaded into a fresh
    // object, so a default there means that key had no effect.
    struct Case {
        const char* what;
        const char* file;
        uint8_t funcEnable, workMode, backupLevel, trigger;
        Ids list;
        uint8_t all;
    };
    // In the id case [1, true, 300], true counts as 1 and falls away as a duplicate, and 300 keeps
    // its low byte, 300 - 256 = 44, which gives {1, 44}. The last case shows that reading order
    // matters: funcEnable is taken before workMode fails, while backupLevel, the list and the
    // all-screens flag stay at their defaults. A bad all-screens flag or list is skipped alone.
    const Case cases[] = {
        {"no settings object: all as it was", R"({"version":1})", 1, 0, 1, 1, {}, 1},
        {"ids narrowed, a boolean is 0 or 1, duplicates fall away",
         R"({"dualMachineHoStandby":{"screenGroupIds":[1,true,300]}})", 1, 0, 1, 1, ids({1, 44}), 1},
        {"a flag that is no number is ignored",
         R"({"dualMachineHoStandby":{"allOutpurGroup":"1","funcEnable":0}})",
         0,
         0,
         1,
         1,
         {},
         1},
        {"a list that is no array is ignored",
         R"({"dualMachineHoStandby":{"screenGroupIds":5,"allOutpurGroup":0}})",
         1,
         0,
         1,
         1,
         {},
         0},
        {"a byte key that is no number: it and the rest count as missing",
         R"({"dualMachineHoStandby":{"funcEnable":0,"workMode":"1","backupLevel":2,"screenGroupIds":[3],)"
         R"("allOutpurGroup":0}})",
         0,
         0,
         1,
         1,
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDualMachineHoStandby fresh;
        // Loading reports success even when keys are absent or of the wrong type, so the result
        // can't be used to tell whether a file was complete.
        EXPECT_TRUE(fresh.loadParamFromJson(nlohmann::json::parse(c.file)));
        const SDualMachineHoStandbyData got = fresh.getSDualMachineHoStandbyData();
        EXPECT_EQ(got.funcEnable, c.funcEnable);
        EXPECT_EQ(got.workMode, c.workMode);
        EXPECT_EQ(got.backupLevel, c.backupLevel);
        EXPECT_EQ(got.backupSwitchTrigger, c.trigger);
        EXPECT_EQ(got.screenGroupIds, c.list);
        EXPECT_EQ(got.isAllOutputGroup, c.all);
    }
}

TEST_F(HotStandby, SettingsFileOfTheHubSurvivesSaveAndLoad)
{
    CDualMachineHoStandby* settings = standby();
    EXPECT_EQ(std::filesystem::path(settings->getStorePath()).filename(), "dualMachineHoStandby.json");
    settings->setWorkMode(DMHS::backup);
    settings->setScreenGroupIds(ids({7}));
    ASSERT_FALSE(settings->saveParam().empty());
    // Clears the values in memory between saving and loading, so that the checks below can pass
    // only through the file.
    settings->init();
    ASSERT_TRUE(settings->loadParam());
    EXPECT_EQ(settings->getWorkMode(), DMHS::backup);
    EXPECT_EQ(settings->getScreenGroupIds(), ids({7}));
    // The file lies at the path the device's own object uses, so it is removed to keep a later
    // load from picking up the backup role and screen 7.
    std::filesystem::remove(settings->getStorePath());
}

// ---- Answer 0x01B2

TEST_F(HotStandby, Answer01b2PerLevel)
{
    // Counted from byte 11, the tail has the level at byte 13 and the block length in bytes 14 to
    // 17, low byte first. At screen level the id count follows in bytes 18 and 19, then the
    // trigger and the all-screens flag; at device and board level byte 18 is the trigger.
    struct Case {
        const char* what;
        uint8_t level;
        uint8_t trigger;
        Ids list;
        uint8_t all;
        Bytes tail;  // from byte 11
    };
    const Case cases[] = {
        {"defaults: screen level, no ids", 1, 1, {}, 1, {1, 0, 1, 16, 0, 0, 0, 0, 0, 1, 1}},
        {"screen level with two ids", 1, 3, ids({5, 2}), 0, {1, 0, 1, 20, 0, 0, 0, 2, 0, 3, 0}},
        {"device level", 0, 4, {}, 1, {1, 0, 0, 12, 0, 0, 0, 4}},
        {"board level", 2, 9, ids({1}), 1, {1, 0, 2, 12, 0, 0, 0, 9}},
        {"a level of no name has no block", 7, 1, {}, 1, {1, 0, 7, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standby()->setBackupLevel(static_cast<DMHS::EBackuplevel>(c.level));
        standby()->setBackupSwitchTrigger(c.trigger);
        standby()->setScreenGroupIds(c.list);
        standby()->setIsAllOutputGroup(c.all);
        CDetect01b2 answer("CDetect01b2");
        const Bytes bytes = answerOf(answer);
        // The head takes 18 bytes and the block follows. Screen level has a block of 16 bytes plus
        // 2 per id, so two ids give 20 and a total of 18 + 20 = 38. Device and board level have
        // 12, in total 30, and an unnamed level stops after the head.
        const std::size_t total = c.level == 1 ? 34 + 2 * c.list.size() : (c.level == 0 || c.level == 2) ? 30 : 18;
        ASSERT_EQ(bytes.size(), total);
        // Four marker bytes, then the command and the total size, both low byte first. The size
        // written into the answer must agree with the number of bytes returned.
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
                  (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0xB2, 0x01, static_cast<uint8_t>(total), 0}));
        EXPECT_EQ(Bytes(bytes.begin() + 11, bytes.begin() + 11 + c.tail.size()), c.tail);
        // The ids sit at the end of the screen-level block, two bytes each with the high byte 0,
        // so id i starts at 34 + 2 * i.
        for (std::size_t i = 0; c.level == 1 && i < c.list.size(); ++i) {
            EXPECT_EQ(bytes[34 + 2 * i], c.list[i].getValue());
            EXPECT_EQ(bytes[35 + 2 * i], 0);
        }
    }
    // No room for the block: no answer at all.
    standby()->setBackupLevel(DMHS::screenLevel);
    // 20 bytes would hold the 18-byte head but not the 16-byte block behind it. The result is 0
    // bytes, not a head whose length field promises more than follows.
    CDetect01b2 cramped("CDetect01b2");
    EXPECT_TRUE(answerOf(cramped, 20).empty());
}

// ---- Host commands

TEST_F(HotStandby, RoleCommandChangesPortsSavesSendsAndAlwaysPushes)
{
    twoScreens();
    forget();
    // Backup machine, function open: both changed.
    run(0x0021, 0x01, {1, 0, 0, 0, 0});
    EXPECT_EQ(standby()->getWorkMode(), DMHS::backup);
    EXPECT_EQ(standby()->getFuncEnable(), DMHS::open);
    EXPECT_EQ(flagsOf(m_card1), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(flagsOf(m_card2), (std::vector<uint8_t>{1}));
    // One 0x00A1 per changed card, then the state for the hosts.
    EXPECT_EQ(pushes.names(), (Names{{"CUpload00a1", "CUpload00a1"}, {"CUpload0060", "CDetect01b2"}}));
    // The cards are saved together in one request, ahead of the settings in a second one.
    const auto requests = saved();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], (std::set<IBaseStoreParam*>{m_card1, m_card2}));
    EXPECT_EQ(requests[1], (std::set<IBaseStoreParam*>{standby()}));
    // The changed cards' backup frames (0x36), then every card's again from the FPGA send.
    EXPECT_EQ(sentWithCommand(0x36).size(), 4u);

    forget();
    // The same role again changes nothing, so neither frames nor saves follow, but the hosts still
    // get the current state.
    run(0x0021, 0x01, {1, 0, 0, 0, 0});
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(saved().empty());
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0060", "CDetect01b2"}}));

    // Closing the function leaves the flags as they are.
    forget();
    // This also turns the role to primary, yet the ports keep their 1: the role reaches the port
    // flags only while the function is open.
    run(0x0021, 0x01, {0, 1, 0, 0, 0});
    EXPECT_EQ(flagsOf(m_card1), (std::vector<uint8_t>{1, 1}));

    // A short request changes nothing and pushes nothing.
    forget();
    // Four bytes where five are needed. Had it been accepted, the role would have become backup;
    // it stays primary from the request before.
    run(0x0021, 0x01, {1, 0, 0, 0});
    EXPECT_EQ(standby()->getWorkMode(), DMHS::primary);
    EXPECT_TRUE(pushes.names().empty());
}

TEST_F(HotStandby, FunctionSwitchOutsideTheNamesSetsNoFlags)
{
    twoScreens();
    forget();
    // Asks for the backup role with 2 as function switch. The byte is stored as it came, but only
    // 0, open, lets the role command touch the port flags.
    run(0x0021, 0x01, {1, 2, 0, 0, 0});
    EXPECT_EQ(standby()->getFuncEnable(), 2);
    EXPECT_EQ(flagsOf(m_card1), (std::vector<uint8_t>{0, 0}));
}

TEST_F(HotStandby, LevelCommandStoresTheRecordOfItsLevel)
{
    // Three kinds of payload are needed, because what follows the five-byte head depends on the
    // level in byte 0.
    twoScreens();
    struct Case {
        const char* what;
        Bytes payload;
        uint8_t level, trigger;
        Ids list;
        uint8_t all;
        bool pushed;
    };
    // The count goes into bytes 5 and 6, the trigger into 7, the all-screens flag into 8, and the
    // ids start at byte 21 with two bytes each. The count is passed apart from the ids so that a
    // case can claim more than it sends.
    auto screenLevel = [](uint16_t count, uint8_t trigger, uint8_t all, std::initializer_list<uint16_t> sent) {
        Bytes p{1, 0, 0, 0, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), trigger, all};
        p.resize(21, 0);
        for (uint16_t id : sent) {
            p.push_back(static_cast<uint8_t>(id));
            p.push_back(static_cast<uint8_t>(id >> 8));
        }
        return p;
    };
    // Device and board level share one layout of 17 bytes with the trigger in byte 5; only the
    // level in byte 0 differs.
    Bytes deviceLevel(17, 0);
    deviceLevel[5] = 6;
    Bytes boardLevel = deviceLevel;
    boardLevel[0] = 2;
    // The settings carry over from one case to the next, so the order counts. The list {1, 2} set
    // by the all-screens case, where the sent 9 is replaced by the live screens, is still expected
    // at the end, and the cut-short cases expect level 7 and trigger 6 from the last accepted
    // ones. Id 0x0105 is stored as its low byte, 5.
    const Case cases[] = {
        {"screen level, the low bytes of the ids", screenLevel(2, 3, 0, {0x0105, 0x0002}), 1, 3, ids({5, 2}), 0, true},
        {"fewer ids than counted", screenLevel(3, 3, 0, {0x0001, 0x0002}), 1, 3, ids({1, 2}), 0, true},
        {"all screens whatever was sent", screenLevel(1, 2, 1, {9}), 1, 2, ids({1, 2}), 1, true},
        {"device level", deviceLevel, 0, 6, ids({1, 2}), 1, true},
        {"board level", boardLevel, 2, 6, ids({1, 2}), 1, true},
        {"a level of no name: the head is enough", {7, 0, 0, 0, 0}, 7, 6, ids({1, 2}), 1, true},
        // Cut short: nothing changes, the level included, and nothing is saved, sent or pushed.
        {"board level cut short", Bytes{2, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 7, 6, ids({1, 2}), 1, false},
        {"screen level cut short", Bytes{1, 0, 0, 0, 0, 1, 0, 5}, 7, 6, ids({1, 2}), 1, false},
        {"no head", Bytes{1, 0}, 7, 6, ids({1, 2}), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears only what was captured, so pushes, saves and frames are counted per case while
        // the settings stay.
        forget();
        run(0x0021, 0x02, c.payload);
        const SDualMachineHoStandbyData now = standby()->getSDualMachineHoStandbyData();
        EXPECT_EQ(now.backupLevel, c.level);
        EXPECT_EQ(now.backupSwitchTrigger, c.trigger);
        EXPECT_EQ(now.screenGroupIds, c.list);
        EXPECT_EQ(now.isAllOutputGroup, c.all);
        if (c.pushed) {
            EXPECT_EQ(pushes.names(), (Names{{"CUpload0060", "CDetect01b2"}}));
            EXPECT_EQ(saved(), (std::vector<std::set<IBaseStoreParam*>>{{standby()}}));
            EXPECT_FALSE(sentWithCommand(0x36).empty());
        } else {
            EXPECT_TRUE(pushes.names().empty());
            EXPECT_TRUE(saved().empty());
            EXPECT_TRUE(sent().empty());
        }
    }
}

// ---- Back-board records

TEST_F(HotStandby, RecordsOfEachScreenByRoleAndList)
{
    twoScreens();
    CArmToFpgaDualMachineHotStandby builder;
    // Builds the frames anew at each call, so one expression shows the effect of the settings
    // changed in between.
    auto frames = [&builder] { return framekit::lanFrames(builder.setDualMachineHotStandby()); };

    // Function closed: every screen valid, nothing stands by.
    EXPECT_EQ(frames(), withRemoved({standbyFrame(1, 1, 0, 0), standbyFrame(1, 2, 0, 0)}));
    // Open on the backup machine: every screen stands by, without trigger.
    standby()->setFuncEnable(DMHS::open);
    standby()->setWorkMode(DMHS::backup);
    EXPECT_EQ(frames(), withRemoved({standbyFrame(1, 1, 1, 0), standbyFrame(1, 2, 1, 0)}));
    // Open on the primary machine: the listed screens carry the trigger.
    standby()->setWorkMode(DMHS::primary);
    standby()->setScreenGroupIds(ids({2}));
    standby()->setBackupSwitchTrigger(3);
    // On the primary machine the list decides: screen 2 stands by with trigger 3, while screen 1,
    // which isn't listed, gets 0 for both.
    EXPECT_EQ(frames(), withRemoved({standbyFrame(1, 1, 0, 0), standbyFrame(1, 2, 1, 3)}));

    // Only the board level gives the whole device's records.
    EXPECT_TRUE(builder.setDualMachineHotStandby_boardLevel().empty());
    standby()->setBackupLevel(DMHS::boardLevel);
    EXPECT_EQ(framekit::lanFrames(builder.setDualMachineHotStandby_boardLevel()), frames());

    // A deleted screen goes first, invalid, on every call.
    ogManager()->DeleteOutputGroup(SScreenGroupId(1));
    // Deleting a screen also notifies the hot standby on the delivery thread; this lets it finish
    // before the records are compared.
    drainSizeChanges();
    const std::vector<Bytes> removedFirst = withRemoved({standbyFrame(1, 2, 1, 3)});
    // Makes sure the deleted screen really is among the expected records. Otherwise the comparison
    // below would also hold if the manager had forgotten it.
    EXPECT_NE(std::find(removedFirst.begin(), removedFirst.end(), standbyFrame(0, 1, 0, 0)), removedFirst.end());
    // Only screen 2 is asked for, and the record of deleted screen 1 comes all the same.
    EXPECT_EQ(framekit::lanFrames(builder.setDualMachineHotStandby({m_screen2})), removedFirst);
}

TEST_F(HotStandby, NoBackBoardNoRecords)
{
    // Set up by hand because twoScreens would add the back board whose absence is tested here.
    m_card1 = netportCard(3, {{0, 0}});
    giveCanvas(m_card1);
    m_screen1 = screenOf(1, {m_card1});
    drainSizeChanges();
    EXPECT_TRUE(CArmToFpgaDualMachineHotStandby().setDualMachineHotStandby().empty());
    // The FPGA send still re-sends the port backup frames.
    standby()->setScreenGroupIds(ids({1}));
    forget();
    standby()->sendDataToFpga();
    EXPECT_TRUE(sentWithCommand(0x43).empty());
    EXPECT_EQ(sentWithCommand(0x36).size(), 1u);
}

TEST_F(HotStandby, FpgaSendCarriesTheListedScreensRecordsAfterTheirLayers)
{
    twoScreens();
    // No screen 9 exists, so it yields no record and only that of screen 2 is expected. The
    // function is closed by default, hence the zeros in it.
    standby()->setScreenGroupIds(ids({2, 9}));
    forget();
    standby()->sendDataToFpga();
    EXPECT_EQ(liveRecordsSent(), (std::vector<Bytes>{standbyFrame(1, 2, 0, 0)}));
    EXPECT_EQ(sentWithCommand(0x36).size(), 2u);

    // An empty list sends no records, the port backup frames all the same.
    standby()->setScreenGroupIds({});
    forget();
    standby()->sendDataToFpga();
    // Checked over all 0x43 frames and not just the live ones: with an empty list the records of
    // removed screens stay away too.
    EXPECT_TRUE(sentWithCommand(0x43).empty());
    EXPECT_EQ(sentWithCommand(0x36).size(), 2u);
}

// ---- Screen changes and inserted cards

TEST_F(HotStandby, ScreenChangeResendsAfterADelayWhenTheListFollowsAllScreens)
{
    twoScreens();
    standby()->setFuncEnable(DMHS::open);
    // Leaves screen 2 out on purpose. The all-screens flag is still 1, so the notification below
    // finds a list that differs from the live screens and has something to update.
    standby()->setScreenGroupIds(ids({1}));
    forget();
    const auto start = std::chrono::steady_clock::now();
    // Called directly instead of through a publish, so the new list can be checked as soon as it
    // returns; only the sending is put off.
    standby()->watchOgSizeChange({});
    EXPECT_EQ(standby()->getScreenGroupIds(), ids({1, 2}));
    EXPECT_TRUE(sent().empty());  // nothing on the delivery thread
    EXPECT_EQ(standby()->resendsInFlightForTesting(), 1);
    // Polls for up to 300 * 10 ms = 3 seconds, so a slow machine doesn't fail the test while a
    // re-send that never ends still does.
    for (int wait = 0; wait < 300 && standby()->resendsInFlightForTesting() != 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(liveRecordsSent().size(), 2u);
    EXPECT_EQ(pushes.names(), (Names{{"CDetect01b2"}}));
    EXPECT_EQ(saved(), (std::vector<std::set<IBaseStoreParam*>>{{standby()}}));

    // The same screens again: nothing to send.
    forget();
    // The list already reads {1, 2}, so the comparison finds no difference and no re-send is
    // started.
    standby()->watchOgSizeChange({});
    EXPECT_EQ(standby()->resendsInFlightForTesting(), 0);
    // A list of its own is left as it is, even with a deleted screen in it.
    standby()->setIsAllOutputGroup(0);
    standby()->setScreenGroupIds(ids({1, 5}));
    standby()->watchOgSizeChange({});
    EXPECT_EQ(standby()->getScreenGroupIds(), ids({1, 5}));
    EXPECT_EQ(standby()->resendsInFlightForTesting(), 0);
    EXPECT_TRUE(sent().empty());

    // Function closed: the records go at once, on this thread.
    standby()->setFuncEnable(DMHS::close);
    // Here the records are sent although the list didn't change. It holds {1, 5} and screen 5
    // doesn't exist, which leaves one live record.
    standby()->watchOgSizeChange({});
    EXPECT_EQ(standby()->resendsInFlightForTesting(), 0);
    EXPECT_EQ(liveRecordsSent().size(), 1u);
}

TEST_F(HotStandby, AResendStillWaitingEndsWithItsObject)
{
    twoScreens();
    // An object of its own, so it can be destroyed in mid-wait without touching the one the device
    // holds.
    auto own = std::make_unique<CDualMachineHoStandby>(device()->getDeviceSimulatorHelper());
    own->setFuncEnable(DMHS::open);
    // The new object has an empty list and follows all screens, so two live screens are a change
    // and start the delayed re-send.
    own->watchOgSizeChange({});
    ASSERT_EQ(own->resendsInFlightForTesting(), 1);
    forget();
    const auto start = std::chrono::steady_clock::now();
    own.reset();
    // The delay is at least 300 ms, as the test above measures. Ending within 250 ms shows that
    // destruction cuts the wait short instead of sitting it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    // Waits past the moment the re-send would have been due, so a push from it would have been
    // captured by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(pushes.names().empty());
}

TEST_F(HotStandby, InsertedCardOfAListedScreenTakesTheRolesFlags)
{
    twoScreens();
    standby()->setFuncEnable(static_cast<DMHS::EBackEnable>(2));  // not closed: the handler goes on
    standby()->setWorkMode(DMHS::backup);
    standby()->setScreenGroupIds(ids({1}));
    forget();
    Message::tagSBoardHotPlug plug;
    plug[SBoard{3, framekit::kNetportCard}].flags = {SubBoardChange_StartDone};
    plug[SBoard{4, framekit::kNetportCard}].flags = {SubBoardChange_StartDone};
    // The synchronous publish returns after the handlers have run, so the flags can be read
    // without a drain. Card 4 reports the same start, but its screen 2 isn't in the list {1}.
    SelfMessager::publish_sync<Message::tagSBoardHotPlug>("board_hot_plug", plug);
    // Only the card of the listed screen, sent and pushed at once but not saved.
    EXPECT_EQ(flagsOf(m_card1), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(flagsOf(m_card2), (std::vector<uint8_t>{0}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload00a1"}}));
    EXPECT_EQ(sentWithCommand(0x36).size(), 1u);
    EXPECT_TRUE(saved().empty());

    // A card that only changed, or a closed function, changes nothing.
    standby()->setWorkMode(DMHS::primary);
    forget();
    plug[SBoard{3, framekit::kNetportCard}].flags = {SubBoardChange_Temperature};
    SelfMessager::publish_sync<Message::tagSBoardHotPlug>("board_hot_plug", plug);
    standby()->setFuncEnable(DMHS::close);
    plug[SBoard{3, framekit::kNetportCard}].flags = {SubBoardChange_StartDone};
    SelfMessager::publish_sync<Message::tagSBoardHotPlug>("board_hot_plug", plug);
    EXPECT_EQ(flagsOf(m_card1), (std::vector<uint8_t>{1, 1}));
    EXPECT_TRUE(pushes.names().empty());
}
