// The audio command: what each type sends, pushes, saves and pauses; the connection rules; the
// power-on, the reset and the two kinds of hot plug.
#include "tests/module/subBoard/audio/AudioWorkerKit.h"

#include "module/subBoard/audio/CAudioAnswers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace audiokit;

// Runs the audio command against a simulated device and compares recorded text with the expected
// text. The usual path is to put cards in the device, fill the connection table or the scenes,
// drop the records that this set-up made, run one command, and then check sends, pushes, saves and
// pauses. A send is a list of frame descriptions and a push is a list of class names, so grouping
// and order both count. The table is state shared by the commands of a test, which is why the
// table-driven tests initialise it before every row.
const std::string kReset = "channel m0 c0 from 0/0";

// Builds the sixteen channel resets with the module as the outer loop: m0 c0 to m0 c3, then m1 c0,
// up to m3 c3. The lists are compared element by element, so swapping the loops would break the
// tests that clear the connections.
std::vector<std::string> channelResets()
{
    std::vector<std::string> all;
    for (int m = 0; m < 4; ++m) {
        for (int c = 0; c < 4; ++c) {
            all.push_back(fmt::format("channel m{} c{} from 0/0", m, c));
        }
    }
    return all;
}

// Takes `a` by value, so the caller's list stays as it was. The reset test depends on this: it
// expects `clearing` once alone and once more as the start of a longer send.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every interface of the audio card: volume, then delay when `withDelay`.
std::vector<std::string> audioCardPorts(uint16_t slot, bool withDelay)
{
    std::vector<std::string> all;
    for (uint8_t p = 0; p < 8; ++p) {
        all.push_back(volumeOf(slot, p));
        if (withDelay) {
            all.push_back(delayOf(slot, p));
        }
    }
    return all;
}

// An output card is expected to get a volume for ports 0 and 1 and no delay frame, unlike the
// audio card, whose delays are sent at power-on, reset and insertion.
std::vector<std::string> netCardVolumes(uint16_t slot)
{
    return {volumeOf(slot, 0, framekit::kNetportCard), volumeOf(slot, 1, framekit::kNetportCard)};
}

// The expected texts spell this slot out, as in "card 4107" and "module 4107 m0", so a new value
// here has to be carried into those strings. It is also above the audio card's 4101, which matches
// the expected order: the audio card's frames first, then this card's.
constexpr uint16_t kNetSlot = 4107;
constexpr uint16_t kPlainNetSlot = 4108;

// Fixture for the whole file. Its helper has to return void because the ASSERT_ macros leave the
// function they stand in with a plain return.
class AudioWorker : public AudioTest {
protected:
    // An audio card, an audio-capable net-port card and one that carries no audio.
    void threeCards()
    {
        ASSERT_NE(audioCard(), nullptr);
        ASSERT_NE(netCard(kNetSlot, true), nullptr);
        ASSERT_NE(netCard(kPlainNetSlot, false), nullptr);
    }
};

// ---- Types 5 to 15

TEST_F(AudioWorker, EachHostTypeSendsPushesSavesAndPausesAsOneTable)
{
    threeCards();
    const SBoard audio{kAudioSlot, Board_Audio};
    const SBoard net{kNetSlot, framekit::kNetportCard};
    // One row is one command run from an empty table. `prepare` may be null, and `curBoard` is the
    // board the table must name as current once the command has ended.
    struct SCase {
        const char* what;
        tagEAudioCmdType type;
        // The first value is the slot and the last one the port index: the delay row passes 4101
        // and 6 and expects delayOf(4101, 6).
        COMMON::tagSSetAudioSourceHead head;
        std::function<void()> prepare;
        // The outer list has one entry per send and the inner list holds that send's frames. An
        // empty outer list therefore means that nothing was sent, as for the name rows.
        Sends sends;
        Pushes pushes;
        std::vector<std::string> saves;
        int pauses;
        SBoard curBoard;
    };
    // The two mute rows differ in one step: eAudio_oneClickMute also saves the table and pushes
    // CUpload03d8 first, while the apply type goes straight to the cards. Both pause twice, once
    // for each of the two audio-capable cards, and leave 4107 current because it is visited last.
    // The card at 4108 appears in no expectation, since it carries no audio. A name for slot 0 is
    // still pushed, but no card is saved.
    const std::vector<SCase> cases{
        {"name",
         eAudio_port_name,
         {kAudioSlot, 0xD0, 0, 0, 5},
         nullptr,
         {},
         {{"CUpload02d8"}},
         {"card 4101"},
         0,
         audio},
        {"name of a port without slot",
         eAudio_port_name,
         {0, 0xD0, 0, 0, 5},
         nullptr,
         {},
         {{"CUpload02d8"}},
         {},
         0,
         SBoard{0, Board_Audio}},
        {"volume of an output card's port",
         eAudio_port_valume,
         {kNetSlot, 0x84, 0, 0, 1},
         nullptr,
         {{volumeOf(kNetSlot, 1, framekit::kNetportCard)}},
         {{"CUpload02d8"}},
         {"card 4107"},
         0,
         net},
        {"delay",
         eAudio_port_delay,
         {kAudioSlot, 0xD0, 0, 0, 6},
         nullptr,
         {{delayOf(kAudioSlot, 6)}},
         {{"CUpload02d8"}},
         {"card 4101"},
         0,
         audio},
        {"one-click mute: saved, announced, then every audio port's volume again",
         eAudio_oneClickMute,
         {},
         nullptr,
         {join(audioCardPorts(kAudioSlot, false), netCardVolumes(kNetSlot))},
         {{"CUpload03d8"}, {"CUpload02d8"}, {"CUpload02d8"}},
         {"table", "card 4101", "card 4107"},
         2,
         net},
        {"one-click mute applied",
         eAudio_oneClickMuteApply,
         {},
         nullptr,
         {join(audioCardPorts(kAudioSlot, false), netCardVolumes(kNetSlot))},
         {{"CUpload02d8"}, {"CUpload02d8"}},
         {"card 4101", "card 4107"},
         2,
         net},
        {"connection",
         eAudio_conn,
         {},
         [] { connect(kAudioSlot, 0xD0, 5, {inputOf(kAudioSlot, 0xD0, 1)}); },
         {{"inPair 4101 0", "outPair 4101 0", mixOf(kAudioSlot, 5, true, 1)}},
         {{"CUpload05d8"}},
         {"table"},
         0,
         SBoard{}},
        {"clearing an empty table", eAudio_clearConn, {}, nullptr, {channelResets()}, {}, {"table"}, 0, SBoard{}},
        {"scene added",
         eAudio_presetSceneAdd,
         {},
         nullptr,
         {},
         {{"CUpload01d7", "CUpload02d7", "CUpload03d7", "CUpload04d7"}},
         {"scenes"},
         0,
         SBoard{}},
        {"scene changed",
         eAudio_presetSceneModifyOrDel,
         {},
         nullptr,
         {},
         {{"CUpload01d7", "CUpload02d7"}},
         {"scenes"},
         0,
         SBoard{}},
        {"no such type", static_cast<tagEAudioCmdType>(16), {}, nullptr, {}, {}, {}, 0, SBoard{}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what the row before left in the table. Without it the connection made by the
        // "connection" row would still be there when the next row clears a table it expects to be
        // empty.
        table()->init();
        if (c.prepare) {
            c.prepare();
        }
        // Must come after `prepare` and right before the run, so that the records hold the
        // command's own work and nothing from the set-up.
        clearRecords();
        run(c.type, c.head);
        EXPECT_EQ(sends(), c.sends);
        EXPECT_EQ(pushed(), c.pushes);
        EXPECT_EQ(saved(), c.saves);
        EXPECT_EQ(s_pauses.load(), c.pauses);
        EXPECT_EQ(table()->getCurBoard(), c.curBoard);
    }
}

TEST_F(AudioWorker, PortModeEmptiesTheConnectionsOfThatPortAndKeepsSharedInputsOn)
{
    ASSERT_NE(audioCard(), nullptr);
    // Used by both connections below, so emptying the first one must not switch this input off.
    // The input 4099/0 belongs to the first connection alone and is the one expected to go off.
    const tagSSetAudioInInterface shared = inputOf(4098, 0x11, 2);
    const uint16_t mine = connect(kAudioSlot, 0xD0, 5, {inputOf(kAudioSlot, 0xD0, 1), shared, inputOf(4099, 0x11, 0)});
    const uint16_t other = connect(kAudioSlot, 0xD0, 6, {shared});
    clearRecords();

    run(eAudio_port_mode, {kAudioSlot, 0xD0, 0, 1, 5});

    // The input that the other connection still uses keeps its audio on.
    EXPECT_EQ(sends(), (Sends{{volumeOf(kAudioSlot, 5), "source 4099 0 off", mixOf(kAudioSlot, 5, false, 0)}}));
    // The connection change is announced before the port change, and the single pause expected
    // below belongs to this pair of pushes.
    EXPECT_EQ(pushed(), (Pushes{{"CUpload05d8"}, {"CUpload02d8"}}));
    EXPECT_EQ(saved(), (std::vector<std::string>{"table", "card 4101"}));
    EXPECT_EQ(s_pauses.load(), 1);
    std::vector<tagSSetAudioInInterface> inputs;
    // The connection is emptied but its id is still used for the lookup here; the second lookup
    // shows that port 6 keeps its one input.
    table()->getInPortsConnInfo(mine, inputs);
    EXPECT_TRUE(inputs.empty());
    table()->getInPortsConnInfo(other, inputs);
    EXPECT_EQ(inputs, std::vector<tagSSetAudioInInterface>{shared});
    // The other port's connection was visited, and so is current.
    EXPECT_EQ(table()->getCurId(), other);
}

TEST_F(AudioWorker, SceneApplySetsThePortsThenRebuildsTheTableFromTheScene)
{
    CReadyAudioCard* card = audioCard();
    ASSERT_NE(card, nullptr);
    // An old connection on port 6 that the scene does not contain. It must be gone afterwards: the
    // table is expected to hold 0x0505 and nothing else.
    connect(kAudioSlot, 0xD0, 6, {inputOf(kAudioSlot, 0xD0, 0)});
    scenes()->addAudioPresetScene(9);
    // The checks further down read the first entry back from port 5: mode 1, volume {0, 60}, delay
    // 300 and mixing switch 1. The second entry names slot 4120, where no card was put, to cover
    // ports of a missing card.
    scenes()->setAudioPresetScenePortParam(
        9, {{kAudioSlot, 0xD0, 0, {{0x51, 5, 1, 0, 60, 300, 1}}}, {4120, 0xD0, 0, {{0x51, 4, 0, 1, 50, 0, 0}}}});
    tagSAudioPresetSceneConnsInfo conn;
    // The scene brings its own connection id, and the table must take it over as it is instead of
    // giving out a new one.
    conn.connId = 0x0505;
    conn.outPort = {kAudioSlot, 0xD0, 0, 1, 5};
    conn.inPorts = {inputOf(kAudioSlot, 0xD0, 1)};
    scenes()->setAudioPresetSceneConns(9, {conn});
    scenes()->setAudioPresetSceneOneClickMute(9, 1);
    scenes()->setCurSceneId(9);
    clearRecords();

    run(eAudio_presetSceneApply);

    // The card that is not there still gets its frames: the builders answer for it.
    EXPECT_EQ(sends(), (Sends{{delayOf(kAudioSlot, 5), volumeOf(kAudioSlot, 5), delayOf(4120, 4), volumeOf(4120, 4),
                               "inPair 4101 0", "outPair 4101 0", mixOf(kAudioSlot, 5, true, 1)}}));
    EXPECT_EQ(pushed(), (Pushes{{"CUpload03d8"}, {"CUpload04d7", "CUpload03d7"}, {"CUpload05d8"}, {"CUpload02d8"}}));
    // Slot 4120 is missing from the saves although its frames were sent: there is no card whose
    // parameters could be written.
    EXPECT_EQ(saved(), (std::vector<std::string>{"table", "card 4101"}));
    EXPECT_EQ(s_pauses.load(), 2);
    CAudioSource* source = sourceOf(*card, 5);
    EXPECT_EQ(source->getAudioInterfaceMode(), 1);
    EXPECT_EQ(source->getAudioInterfaceVolume(), (tagSAudioValumeParam{0, 60}));
    EXPECT_EQ(source->getAudioDelay(), 300u);
    EXPECT_EQ(source->getAudioMixingSwitch(), 1);
    EXPECT_EQ(table()->getConnIDs(), std::set<uint16_t>{0x0505});
    EXPECT_TRUE(table()->getOneClickMute());

    // A scene id that names no scene leaves an empty table.
    scenes()->setCurSceneId(77);
    // Starts the records afresh, so that the pushes checked below come from the second apply
    // alone.
    clearRecords();
    run(eAudio_presetSceneApply);
    EXPECT_TRUE(table()->getConnIDs().empty());
    EXPECT_FALSE(table()->getOneClickMute());
    // Same pushes as for scene 9 except for CUpload05d8, since there is no connection left to
    // announce.
    EXPECT_EQ(pushed(), (Pushes{{"CUpload03d8"}, {"CUpload04d7", "CUpload03d7"}, {"CUpload02d8"}}));
}

// Two commands from two threads do not interleave: the second waits for the first's whole run.
TEST_F(AudioWorker, ASecondCommandWaitsForTheFirstToEnd)
{
    ASSERT_NE(audioCard(), nullptr);
    // The sleeper and the thread functions capture nothing, so what they share with the test needs
    // static storage.
    static std::mutex gate;
    static std::condition_variable changed;
    static bool inside = false;
    static bool release = false;
    // Statics outlive a single run of the test. When the test is repeated in one process, a
    // `release` left true would let the first command through its pause at once.
    inside = false;
    release = false;
    // Replaces the real pause by a gate: the command reports that it is inside its pause and stays
    // there until the test lets it go. This holds the first command half done for as long as the
    // check needs.
    CAudioWorker::setSleeperForTesting([](std::chrono::milliseconds) {
        std::unique_lock lock(gate);
        inside = true;
        changed.notify_all();
        // The wait gives up `gate` while it blocks, which lets the test thread take the lock to
        // read `inside` and later to set `release`.
        changed.wait(lock, [] { return release; });
    });
    clearRecords();
    std::thread first([] { run(eAudio_oneClickMuteApply); });
    {
        std::unique_lock lock(gate);
        // Starts the second thread only when the first command is known to be in its pause;
        // otherwise the second could win the race and run first.
        changed.wait(lock, [] { return inside; });
    }
    std::thread second([] { run(eAudio_presetSceneModifyOrDel); });
    // Gives the second command time to push something if it were not held back. One push is
    // expected at this point, the first command's CUpload02d8.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pushes.names().size(), 1u) << "the second command ran while the first paused";
    {
        // The inner scope ends the lock before the notify. `release` stays true, so a later pause
        // would pass straight through.
        std::lock_guard lock(gate);
        release = true;
    }
    changed.notify_all();
    first.join();
    second.join();
    EXPECT_EQ(pushed(), (Pushes{{"CUpload02d8"}, {"CUpload01d7", "CUpload02d7"}}));
}

// ---- Connections

TEST_F(AudioWorker, ConnectionFramesFollowTheGatherPathRules)
{
    // One row makes a single connection after `prepare` and lists the frames of one send.
    // `moduleAfter` is the gather module that the output card holds at the end, or kNone.
    struct SCase {
        const char* what;
        std::function<void()> prepare;
        uint16_t outSlot;
        uint8_t outType;
        uint8_t outIdx;
        std::vector<tagSSetAudioInInterface> inputs;
        std::vector<std::string> frames;
        uint8_t moduleAfter;
    };
    // A card needs a gather module once an input comes from another card. Inputs on the same card
    // use pairs, numbered from 0, while remote ones take a channel and switch their source on. In
    // the row where the card is already on the gather path, port 6 holds channel 0 for 4099/1, so
    // port 5 gets channel 1. With slots 4102 to 4105 holding the four modules, the fifth card gets
    // neither module nor channel frames, yet its source, output pair and mix are still sent.
    const std::vector<SCase> cases{
        {"inputs on the output's card, no module",
         nullptr,
         kAudioSlot,
         0xD0,
         5,
         {inputOf(kAudioSlot, 0xD0, 1), inputOf(kAudioSlot, 0xD0, 2)},
         {"inPair 4101 0", "inPair 4101 1", "outPair 4101 0", mixOf(kAudioSlot, 5, true, 2)},
         CAudioSwitchConn::kNone},
        {"the card still holds a module: its channels are reset and it is freed",
         [] { table()->distributeModuleIdx(kAudioSlot); },
         kAudioSlot,
         0xD0,
         5,
         {inputOf(kAudioSlot, 0xD0, 1)},
         {kReset, "channel m0 c1 from 0/0", "channel m0 c2 from 0/0", "channel m0 c3 from 0/0", "inPair 4101 0",
          "outPair 4101 0", mixOf(kAudioSlot, 5, true, 1)},
         CAudioSwitchConn::kNone},
        {"an input on another card",
         nullptr,
         kAudioSlot,
         0xD0,
         5,
         {inputOf(4098, 0x11, 2)},
         {"module 4101 m0", "channel m0 c0 from 4098/2", "source 4098 2 on", "outPair 4101 0",
          mixOf(kAudioSlot, 5, true, 1)},
         0},
        {"a card already on the gather path keeps its module and sends it again",
         [] {
             connect(kAudioSlot, 0xD0, 6, {inputOf(4099, 0x11, 1)});
             run(eAudio_conn);
         },
         kAudioSlot,
         0xD0,
         5,
         {inputOf(4098, 0x11, 2)},
         {"module 4101 m0", "channel m0 c1 from 4098/2", "source 4098 2 on", "outPair 4101 0",
          mixOf(kAudioSlot, 5, true, 1)},
         0},
        {"a fifth card while four modules are taken",
         [] {
             for (uint16_t slot = 4102; slot < 4106; ++slot) {
                 table()->distributeModuleIdx(slot);
             }
         },
         kAudioSlot,
         0xD0,
         5,
         {inputOf(4098, 0x11, 2)},
         {"source 4098 2 on", "outPair 4101 0", mixOf(kAudioSlot, 5, true, 1)},
         CAudioSwitchConn::kNone},
        {"an output card's port: no output pair",
         nullptr,
         kNetSlot,
         0x84,
         1,
         {inputOf(4098, 0x11, 0)},
         {"module 4107 m0", "channel m0 c0 from 4098/0", "source 4098 0 on",
          mixOf(kNetSlot, 1, true, 1, framekit::kNetportCard)},
         0},
        {"no inputs", nullptr, kAudioSlot, 0xD0, 5, {}, {mixOf(kAudioSlot, 5, false, 0)}, CAudioSwitchConn::kNone},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        table()->init();
        if (c.prepare) {
            c.prepare();
        }
        // Made after `prepare` so that it is the latest connection. The command is expected to
        // send this one and not the one that `prepare` may have made.
        connect(c.outSlot, c.outType, c.outIdx, c.inputs);
        // Also drops the frames of the run inside `prepare`, which sent port 6's connection.
        clearRecords();
        run(eAudio_conn);
        // The braces wrap the row's frames into a list of one entry: everything must go out in a
        // single send.
        EXPECT_EQ(sends(), Sends{c.frames});
        EXPECT_EQ(table()->getGatherModuleIdx(c.outSlot), c.moduleAfter);
    }
}

TEST_F(AudioWorker, CrossCardIsDecidedPerOutputCard)
{
    // The worker is built but not run; the test only asks it questions while connections are added
    // to the table step by step.
    CAudioWorker worker(eAudio_conn, 0, tagSInterface{});
    EXPECT_FALSE(worker.whetherCrossSubBoard(kAudioSlot)) << "no connection";
    connect(kAudioSlot, 0xD0, 5, {inputOf(kAudioSlot, 0xD0, 1)});
    EXPECT_FALSE(worker.whetherCrossSubBoard(kAudioSlot)) << "local inputs only";
    // Mixes a local and a remote input. One remote input on one port is enough to turn the answer
    // for the whole card, although port 5 still has local inputs only.
    connect(kAudioSlot, 0xD0, 6, {inputOf(kAudioSlot, 0xD0, 0), inputOf(4098, 0x11, 3)});
    EXPECT_TRUE(worker.whetherCrossSubBoard(kAudioSlot)) << "one connection with a remote input";
    EXPECT_FALSE(worker.whetherCrossSubBoard(4098)) << "the input's card outputs nothing";
}

// ---- Power-on, reset, hot plug

TEST_F(AudioWorker, PowerOnSendsEveryPortThenEveryConnectionInOneSendAndSavesNothing)
{
    threeCards();
    // Made first on purpose, so that it has the lower id. Its frames are then expected before
    // those of 4101, although the ports go out with 4101 first.
    const uint16_t onNet = connect(kNetSlot, 0x84, 1, {inputOf(4098, 0x11, 0)});
    const uint16_t onAudio = connect(kAudioSlot, 0xD0, 5, {inputOf(kAudioSlot, 0xD0, 1)});
    // The expected frame order below rests on this relation between the ids, so the test stops
    // here if it does not hold.
    ASSERT_LT(onNet, onAudio);
    clearRecords();

    run(eAudio_powerOn);

    EXPECT_EQ(sends(), (Sends{join(join(audioCardPorts(kAudioSlot, true), netCardVolumes(kNetSlot)),
                                   {"module 4107 m0", "channel m0 c0 from 4098/0", "source 4098 0 on",
                                    mixOf(kNetSlot, 1, true, 1, framekit::kNetportCard), "inPair 4101 0",
                                    "outPair 4101 0", mixOf(kAudioSlot, 5, true, 1)})}));
    EXPECT_EQ(pushed(), (Pushes{{"CUpload01d8", "CUpload03d8", "CUpload07d8"},
                                {"CUpload02d8"},
                                {"CUpload02d8"},
                                {"CUpload05d8"},
                                {"CUpload05d8"},
                                {"CUpload01d7", "CUpload02d7"}}));
    EXPECT_TRUE(saved().empty());
    // Matches the two card pushes and the two connection pushes above; the opening and closing
    // pushes add no pause.
    EXPECT_EQ(s_pauses.load(), 4);
}

TEST_F(AudioWorker, PowerOnOfADeviceWithoutAudioOnlyPushes)
{
    ASSERT_NE(netCard(kPlainNetSlot, false), nullptr);
    run(eAudio_powerOn);
    EXPECT_TRUE(sends().empty());
    // With no audio port and no connection, just the opening and closing pushes remain.
    EXPECT_EQ(pushed(), (Pushes{{"CUpload01d8", "CUpload03d8", "CUpload07d8"}, {"CUpload01d7", "CUpload02d7"}}));
    EXPECT_EQ(s_pauses.load(), 0);
}

TEST_F(AudioWorker, ResetSendsTheClearingTwiceAndReturnsEveryPortToFactoryValues)
{
    threeCards();
    auto* audio = device()->getSubBoardSimulator<CAudioBoardSimulator*>(kAudioSlot, Board_Audio, 1);
    auto* net = device()->getSubBoardSimulator<COutputBoardSimulator*>(kNetSlot, framekit::kNetportCard, 1);
    // Moves the volumes and the delay away from the default values, so that the checks at the end
    // can tell a reset from ports that were left alone.
    sourceOf(*audio, 5)->setAudioInterfaceVolume({0, 20});
    sourceOf(*audio, 5)->setAudioDelay(100);
    net->getPortSimulator<COutputPortSimulator*>(0)->getAudioSource()->setAudioInterfaceVolume({0, 10});
    connect(kAudioSlot, 0xD0, 5, {inputOf(4098, 0x11, 2)});
    // Sends the connection, so the input 4098/2 has been switched on before the reset is expected
    // to switch it off.
    run(eAudio_conn);
    scenes()->addAudioPresetScene(3);
    clearRecords();

    run(eAudio_resetAudio);

    // What clearing one connection takes: all sixteen channels reset, its remote source off, and
    // the mix of its output port switched off with no inputs.
    const std::vector<std::string> clearing =
        join(channelResets(), {"source 4098 2 off", mixOf(kAudioSlot, 5, false, 0)});
    // The first send is the clearing alone. The second repeats it and then carries every port's
    // frames, volume and delay for the audio card and volume for the output card.
    EXPECT_EQ(sends(),
              (Sends{clearing, join(join(clearing, audioCardPorts(kAudioSlot, true)), netCardVolumes(kNetSlot))}));
    EXPECT_EQ(pushed(), (Pushes{{"CUpload05d8"},
                                {"CUpload01d8", "CUpload03d8"},
                                {"CUpload02d8"},
                                {"CUpload02d8"},
                                {"CUpload01d7", "CUpload02d7"}}));
    // The reset expects a "manager" save after the cards and no separate "table" save.
    EXPECT_EQ(saved(), (std::vector<std::string>{"card 4101", "card 4107", "manager"}));
    EXPECT_EQ(s_pauses.load(), 3);
    EXPECT_EQ(sourceOf(*audio, 5)->getAudioInterfaceVolume(), tagSAudioValumeParam{});
    EXPECT_EQ(sourceOf(*audio, 5)->getAudioDelay(), 0u);
    EXPECT_EQ(net->getPortSimulator<COutputPortSimulator*>(0)->getAudioSource()->getAudioInterfaceVolume(),
              tagSAudioValumeParam{});
    EXPECT_TRUE(table()->getConnIDs().empty());
    EXPECT_TRUE(scenes()->getAudioPresetSceneInfos().empty());
}

TEST_F(AudioWorker, AnInsertedInputCardRebuildsEveryConnectionOnlyWhenOneUsesIt)
{
    ASSERT_NE(audioCard(), nullptr);
    connect(kAudioSlot, 0xD0, 5, {inputOf(4098, 0x11, 2)});
    connect(kAudioSlot, 0xD0, 6, {inputOf(kAudioSlot, 0xD0, 0)});
    clearRecords();

    // No connection takes an input from slot 4099, so the insertion is announced but no frame is
    // sent and nothing is saved.
    run(eAudio_inputBoardHotPlug, {4099, 0x11, 0, 0, 0});
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(saved().empty());
    EXPECT_EQ(pushed(), (Pushes{{"CUpload0062"}, {"CUpload0063"}, {"CUpload07d8"}}));
    // Looks into the third push itself, because the class name alone does not show which board was
    // reported as inserted.
    auto* embedded = dynamic_cast<CUpload07d8*>(pushes.objects().at(2).at(0).get());
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(embedded->getInputBoards(), (std::list<SBoard>{{4099, static_cast<ESubBoardID>(0x11)}}));

    clearRecords();
    run(eAudio_inputBoardHotPlug, {4098, 0x11, 0, 0, 0});
    // Port 6 has a local input only, yet its frames start with the module frame too: port 5's
    // remote input puts the whole card 4101 on the gather path. The pairs go on counting across
    // the card, so port 6 gets output pair 1.
    EXPECT_EQ(sends(), (Sends{{"module 4101 m0", "channel m0 c0 from 4098/2", "source 4098 2 on", "outPair 4101 0",
                               mixOf(kAudioSlot, 5, true, 1), "module 4101 m0", "inPair 4101 0", "outPair 4101 1",
                               mixOf(kAudioSlot, 6, true, 1)}}));
    EXPECT_EQ(pushed(), (Pushes{{"CUpload0062"},
                                {"CUpload0063"},
                                {"CUpload07d8"},
                                {"CUpload05d8"},
                                {"CUpload05d8"},
                                {"CUpload01d7", "CUpload02d7"}}));
    EXPECT_EQ(saved(), std::vector<std::string>{"table"});
    EXPECT_EQ(s_pauses.load(), 2);
}

TEST_F(AudioWorker, AnInsertedAudioOrOutputCardGetsItsPortsThenItsOwnConnections)
{
    threeCards();
    // One connection per output card, with the second taking its input from the audio card.
    // Inserting a card must send the connections that output on it, not those that merely read
    // from it.
    connect(kAudioSlot, 0xD0, 5, {inputOf(kAudioSlot, 0xD0, 1)});
    connect(kNetSlot, 0x84, 0, {inputOf(kAudioSlot, 0xD0, 2)});
    clearRecords();

    run(eAudio_audioOutBoardHotPlug, {kAudioSlot, 0xD0, 0, 0, 0});
    // The connection of 4107 is absent here although its input 4101/2 lies on the inserted card.
    EXPECT_EQ(sends(), (Sends{join(audioCardPorts(kAudioSlot, true),
                                   {"inPair 4101 0", "outPair 4101 0", mixOf(kAudioSlot, 5, true, 1)})}));
    EXPECT_EQ(pushed(), (Pushes{{"CUpload0062"}, {"CUpload01d8"}, {"CUpload02d8"}, {"CUpload05d8"}}));
    EXPECT_EQ(saved(), std::vector<std::string>{"table"});
    EXPECT_EQ(table()->getCurBoard(), (SBoard{kAudioSlot, Board_Audio}));

    // An output card's ports get their volume only.
    clearRecords();
    run(eAudio_audioOutBoardHotPlug, {kNetSlot, 0x84, 0, 0, 0});
    // The input 4101/2 gets pair 1 because port 5's input already has pair 0 on that card. As it
    // also crosses to another card, it needs the module, a channel and its source switched on as
    // well.
    EXPECT_EQ(sends(), (Sends{join(netCardVolumes(kNetSlot),
                                   {"module 4107 m0", "inPair 4101 1", "channel m0 c0 from 4101/2", "source 4101 2 on",
                                    mixOf(kNetSlot, 0, true, 1, framekit::kNetportCard)})}));

    // A card without audio output, and a card that is not there, get nothing at all.
    for (const COMMON::tagSSetAudioSourceHead& head : {COMMON::tagSSetAudioSourceHead{kPlainNetSlot, 0x84, 0, 0, 0},
                                                       COMMON::tagSSetAudioSourceHead{4102, 0xD0, 0, 0, 0}}) {
        // Needed in every pass: the insertion of 4107 above has left records that would fail the
        // empty checks.
        clearRecords();
        run(eAudio_audioOutBoardHotPlug, head);
        EXPECT_TRUE(sends().empty()) << head.slot;
        EXPECT_TRUE(pushed().empty()) << head.slot;
        EXPECT_TRUE(saved().empty()) << head.slot;
    }
}

}  // namespace
