// The fifteen audio host commands: what each reads, changes and runs, and what it answers.
#include "tests/module/subBoard/audio/AudioWorkerKit.h"

#include "core/interface/CObjectFactory.h"
#include "module/subBoard/audio/CAudioPortCommands.h"
#include "module/subBoard/audio/CAudioPresetCommands.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace audiokit;
using Bytes = std::vector<uint8_t>;
using hostframe_test::le16;
using hostframe_test::le32;

// Goes into the flags of each request that runAs builds, so every test here runs its handler as
// one whose sender asked for an answer.
constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint16_t kNetSlot = 4107;

// Borrowed from the running AudioCommands fixture: SetUp points it at the fixture's recorder and
// TearDown clears it. Probe::response reads it without a null check, so a Probe may only be run
// between those two.
const CapturedPushes* g_pushes = nullptr;

// A handler whose standard answers sent at once are kept, with the number of push calls made
// before each.
template <class Handler>
class Probe : public Handler {
public:
    explicit Probe(std::string name) : Handler(std::move(name)) {}
    // Replaces the real sending: the answer is stored as bytes and goes nowhere else. Both vectors
    // grow by one entry together, so pushesBefore[i] always belongs to sent[i]. A null frame is
    // ignored and leaves no entry in either.
    void response(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        if (frame) {
            sent.push_back(hostframe_test::frameBytes(*frame));
            pushesBefore.push_back(g_pushes->names().size());
        }
    }
    std::vector<Bytes> sent;
    std::vector<std::size_t> pushesBefore;
};

// The standard answer's status and value.
struct SAnswer {
    uint16_t status;
    uint32_t value;
    bool operator==(const SAnswer&) const = default;
};

// Keeps apart the two ways an answer can leave a handler: `returned` holds the frames process()
// gave back, `sent` those the handler passed to response() while it was still running. Several
// tests depend on which of the two was used.
struct SRun {
    std::vector<SAnswer> returned;
    std::vector<SAnswer> sent;
    std::vector<std::size_t> pushesBefore;
};

// Checks the answer's first word and that its serial is the one runAs put into the request, then
// reads the result. The value lies before the status in the frame (offsets 16 and 20), the reverse
// of the member order in SAnswer. The checks are EXPECTs, so a wrong head is reported and decoding
// goes on.
SAnswer decode(const Bytes& a)
{
    EXPECT_EQ(le16(a, 0), 0x00EF);
    EXPECT_EQ(le16(a, 8), kCmdId);
    return {le16(a, 20), le32(a, 16)};
}

// Runs one handler directly on a request built from bytes, without going through the registry. The
// template argument alone chooses the handler; cmd and sub merely fill the request, so a caller
// must keep all three in step.
template <class Handler>
SRun runAs(uint16_t cmd, uint8_t sub, const Bytes& payload)
{
    hostframe_test::SHostFrame request;
    request.cmd = cmd;
    request.sub = sub;
    request.flags = kAnswerWanted;
    request.encoding = 1;
    // decode() expects this same serial back in every answer.
    request.sn = kCmdId;
    request.payload = payload;
    auto frame = hostframe_test::makeFrame(request.bytes());
    frame->interface = kFrom;
    Probe<Handler> handler("handler");
    handler.setFrameWrapper(frame);
    SRun run;
    // process() must run before handler.sent is read, because the answers sent at once are
    // collected as a side effect of this call.
    for (const auto& answer : handler.process()) {
        run.returned.push_back(decode(hostframe_test::frameBytes(*answer)));
    }
    for (const Bytes& a : handler.sent) {
        run.sent.push_back(decode(a));
    }
    run.pushesBefore = handler.pushesBefore;
    return run;
}

// Writes the low byte first and lengthens the buffer with zeros when the field would reach past
// its end; a longer buffer is never cut. The slot 4107 is 0x100B and is stored as 0B 10.
void putU16(Bytes& b, std::size_t at, uint16_t v)
{
    if (b.size() < at + 2) {
        b.resize(at + 2, 0);
    }
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Two 16-bit halves, the low one first, so the four bytes are little-endian: 250 becomes FA 00 00
// 00.
void putU32(Bytes& b, std::size_t at, uint32_t v)
{
    putU16(b, at, static_cast<uint16_t>(v));
    putU16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// A head of `headLength` bytes with the text length at `lengthAt`, then the text.
Bytes withText(std::size_t headLength, std::size_t lengthAt, const std::string& text, uint32_t length)
{
    Bytes b(headLength, 0);
    // The length field takes the caller's number and not text.size(), so that a case can claim 10
    // bytes and carry only 3. The head must have room for the four bytes at lengthAt, or putU32
    // lengthens it and the text starts later than headLength.
    putU32(b, lengthAt, length);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// The first two bytes are all that the scene tests fill in. The commands for delete, overwrite and
// apply by id read them as a scene id, while apply by position reads them as an index into the
// scene list.
Bytes sceneId(uint16_t id)
{
    Bytes b(14, 0);
    putU16(b, 0, id);
    return b;
}

// A payload beginning with the port head.
Bytes portHead(uint16_t slot, uint8_t type, uint8_t srcIdx, std::size_t length)
{
    // The length must be at least 6: bytes 2 to 5 are written by plain index below, which does not
    // lengthen the buffer.
    Bytes b(length, 0);
    putU16(b, 0, slot);
    b[2] = type;
    b[3] = 9;  // board index: not part of the port's address
    b[4] = 1;
    b[5] = srcIdx;
    return b;
}

// Puts one audio card in service for each test and records what the commands push, send and save.
// Tests call clearRecords() after their own preparation, so that the expectations see only what
// the command under test caused.
class AudioCommands : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        g_pushes = &pushes;
        card = audioCard();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use `card`
        // without checking it again.
        ASSERT_NE(card, nullptr);
    }
    void TearDown() override
    {
        // Cleared before the base fixture is taken down, so the pointer cannot be left referring
        // to a recorder that is gone.
        g_pushes = nullptr;
        AudioTest::TearDown();
    }
    CAudioSource* port(uint8_t idx) { return sourceOf(*card, idx); }
    // A stored connection from input 1 to output outIdx of the same audio card. The id is not
    // worked out here; the caller has to pass the one that fits the port, for example 0x0505 for
    // port 5 (port number in the high byte, low byte of the slot in the low one).
    static tagSAudioPresetSceneConnsInfo sceneConn(uint16_t id, uint8_t outIdx)
    {
        tagSAudioPresetSceneConnsInfo conn;
        conn.connId = id;
        conn.outPort = {kAudioSlot, 0xD0, 0, 1, outIdx};
        conn.inPorts = {inputOf(kAudioSlot, 0xD0, 1)};
        return conn;
    }
    // The ids in list order, not sorted. That order is what a move changes and what a position in
    // the apply command counts through.
    std::vector<uint16_t> sceneOrder() const
    {
        std::vector<uint16_t> ids;
        for (const auto& scene : scenes()->getAudioPresetSceneInfos()) {
            ids.push_back(scene.id);
        }
        return ids;
    }

    CReadyAudioCard* card = nullptr;
};

// ---- Preset scenes (group 0x30)

TEST_F(AudioCommands, AddStoresThePresentStateAndAnswersTheIdBeforeThePushes)
{
    // These four settings are the present state that the new scene must capture. Each differs from
    // what the scene would show by accident: two inputs, mute on, volume off at level 70, delay
    // 40.
    const uint16_t conn = connect(kAudioSlot, 0xD0, 5, {inputOf(kAudioSlot, 0xD0, 1), inputOf(4098, 0x11, 2)});
    table()->setOneClickMute(true);
    port(5)->setAudioInterfaceVolume({0, 70});
    port(5)->setAudioDelay(40);

    const SRun run = runAs<CHostToArmFrame300100>(0x3001, 0, withText(16, 12, "Stage", 5));

    ASSERT_EQ(run.sent.size(), 1u);
    const uint16_t id = static_cast<uint16_t>(run.sent[0].value);
    // The id was narrowed to 16 bits above, so comparing it with the full 32-bit value also proves
    // that the upper half of the answer is zero.
    EXPECT_EQ(run.sent[0], (SAnswer{0, id}));
    EXPECT_NE(id, 0);
    // Zero push calls had been made when the answer went out. A host therefore knows the new id
    // before it receives the first message about the scene.
    EXPECT_EQ(run.pushesBefore, std::vector<std::size_t>{0});
    // The answer already went through response(); if it were returned as well, the host would be
    // answered twice.
    EXPECT_TRUE(run.returned.empty());
    // The inner braces matter: the four names form one group here, whereas the mode change further
    // down expects two groups of one name each.
    EXPECT_EQ(pushed(), (Pushes{{"CUpload01d7", "CUpload02d7", "CUpload03d7", "CUpload04d7"}}));
    EXPECT_EQ(saved(), std::vector<std::string>{"scenes"});
    EXPECT_EQ(scenes()->getCurSceneId(), id);
    const tagSAudioPresetSceneInfo scene = scenes()->getAudioPresetSceneInfo(id);
    EXPECT_EQ(scene.name, "Stage");
    EXPECT_EQ(scene.oneClickMute, 1);
    ASSERT_EQ(scene.conns.size(), 1u);
    EXPECT_EQ(scene.conns[0].connId, conn);
    EXPECT_EQ(scene.conns[0].inPorts.size(), 2u);
    // The audio card with its eight interfaces; net-port cards without audio output stay out.
    ASSERT_EQ(scene.boards.size(), 1u);
    EXPECT_EQ(scene.boards[0].slot, card->GetSlotToFPGA());
    ASSERT_EQ(scene.boards[0].ports.size(), 8u);
    const tagSAudioPresetScenePortParamInfo& five = scene.boards[0].ports[5];
    EXPECT_EQ(five.portIdx, 5);
    EXPECT_EQ(five.volumeEnable, 0);
    EXPECT_EQ(five.volume, 70);
    EXPECT_EQ(five.delay, 40u);
}

TEST_F(AudioCommands, NamesAreBoundAndCutAtAZeroOrAtTheFramesEnd)
{
    struct SCase {
        const char* what;
        std::string bytes;
        uint32_t length;
        bool refused;
        std::string name;
    };
    // The lengths lie on both sides of the limit: 2048 is accepted, 2049 refused. The text with a
    // zero inside is built with an explicit size, since a std::string made from the literal alone
    // would already end at the zero and the case would test nothing.
    const std::vector<SCase> cases{
        {"2048 bytes", std::string(2048, 'a'), 2048, false, std::string(2048, 'a')},
        {"2049 bytes", std::string(2049, 'a'), 2049, true, ""},
        {"a zero inside", std::string("ab\0cd", 5), 5, false, "ab"},
        {"longer than the frame", "abc", 10, false, "abc"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the scene list, so that scenes from the previous case cannot hide a refused add
        // or occupy id 5, which is added below.
        scenes()->init();
        clearRecords();
        const SRun add = runAs<CHostToArmFrame300100>(0x3001, 0, withText(16, 12, c.bytes, c.length));
        if (c.refused) {
            // A refused name comes back from process() with status 10, while a successful add
            // answers through response(). The refusal comes before anything is stored, so the list
            // stays empty and nothing is pushed.
            EXPECT_EQ(add.returned, std::vector<SAnswer>{(SAnswer{10, 0})});
            EXPECT_TRUE(add.sent.empty());
            EXPECT_TRUE(scenes()->getAudioPresetSceneInfos().empty());
            EXPECT_TRUE(pushed().empty());
        } else {
            ASSERT_EQ(add.sent.size(), 1u);
            EXPECT_EQ(scenes()->getAudioPresetSceneInfo(static_cast<uint16_t>(add.sent[0].value)).name, c.name);
        }

        // The same rule for a rename and for a port's name.
        scenes()->addAudioPresetScene(5);
        // The rename head is 18 bytes: the scene id at 0, the text length at 14 and the text from
        // 18. Scene 5 was just added without a name, so a refused rename shows as an empty name.
        Bytes rename = withText(18, 14, c.bytes, c.length);
        putU16(rename, 0, 5);
        const SRun renamed = runAs<CHostToArmFrame300300>(0x3003, 0, rename);
        EXPECT_EQ(scenes()->getAudioPresetSceneInfo(5).name, c.refused ? "" : c.name);
        EXPECT_EQ(renamed.returned, c.refused ? std::vector<SAnswer>{(SAnswer{10, 0})} : std::vector<SAnswer>{});

        // A known earlier name tells a refusal, which must leave it alone, from a name that was
        // taken and cut to nothing.
        port(2)->setAudioName({"before"});
        // The port head is padded to 34 bytes, with the text length in the last four of them (30
        // to 33) and the text directly behind.
        Bytes portName = portHead(kAudioSlot, 0xD0, 2, 34);
        putU32(portName, 30, c.length);
        portName.insert(portName.end(), c.bytes.begin(), c.bytes.end());
        const SRun named = runAs<CHostToArmFrame310001>(0x3100, 1, portName);
        EXPECT_EQ(port(2)->getAudioName().name, c.refused ? "before" : c.name);
        EXPECT_EQ(named.returned, c.refused ? std::vector<SAnswer>{(SAnswer{10, 0})} : std::vector<SAnswer>{});
    }
}

TEST_F(AudioCommands, AddWithEveryIdTakenAnswers12AndRunsNothing)
{
    // Takes every id from 1 to the maximum; 0 is left out because it is not a scene id and a
    // current scene of 0 means none. The 16-bit counter can only end the loop while the maximum is
    // below 65535.
    for (uint16_t id = 1; id <= CAudioPresetScene::kMaxSceneId; ++id) {
        scenes()->addAudioPresetScene(id);
    }
    clearRecords();
    const SRun run = runAs<CHostToArmFrame300100>(0x3001, 0, withText(16, 12, "x", 1));
    // Status 12 goes out through response(), as a successful add does, and not through the return
    // value as a refused name does. The value is 0 because no id was given.
    EXPECT_EQ(run.sent, std::vector<SAnswer>{(SAnswer{12, 0})});
    EXPECT_TRUE(pushed().empty());
    EXPECT_TRUE(saved().empty());
    EXPECT_EQ(scenes()->getAudioPresetSceneInfos().size(), CAudioPresetScene::kMaxSceneId);
}

TEST_F(AudioCommands, ApplyByIdOrPositionClearsThenAppliesAndNeedsItsField)
{
    struct SCase {
        const char* what;
        uint8_t sub;
        Bytes payload;
        std::set<uint16_t> connsAfter;
        uint16_t currentAfter;
        bool ran;
    };
    // Scene 4 is empty and scene 7 holds connection 0x0505, while 0x0605 is in the table
    // beforehand. A surviving 0x0605 therefore means that the command did nothing. Positions count
    // from 0 in list order: 0 is scene 4, 1 is scene 7, and 2 is already outside. The payload
    // {0x01} is one byte short of the two-byte position and must not be read as position 1.
    const std::vector<SCase> cases{
        {"by id", 0, sceneId(7), {0x0505}, 7, true},
        {"by id of an empty scene", 0, sceneId(4), {}, 4, true},
        {"by an id that names no scene: the table is cleared anyway", 0, sceneId(99), {}, 99, true},
        {"by position 1", 1, sceneId(1), {0x0505}, 7, true},
        {"by position 0", 1, sceneId(0), {}, 4, true},
        {"by a position equal to the number of scenes", 1, sceneId(2), {0x0605}, 0, false},
        {"by id, without the id", 0, {}, {0x0605}, 0, false},
        {"by position, without the position", 1, {0x01}, {0x0605}, 0, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the scenes and the table are reset, because the case before may have changed the
        // current scene and the connections.
        scenes()->init();
        table()->init();
        scenes()->addAudioPresetScene(4);
        scenes()->addAudioPresetScene(7);
        scenes()->setAudioPresetSceneConns(7, {sceneConn(0x0505, 5)});
        connect(kAudioSlot, 0xD0, 6, {inputOf(kAudioSlot, 0xD0, 0)});
        clearRecords();
        // The handler is a template argument and cannot be chosen at run time, hence one call for
        // each sub-command.
        const SRun run = c.sub == 0 ? runAs<CHostToArmFrame300200>(0x3002, c.sub, c.payload)
                                    : runAs<CHostToArmFrame300201>(0x3002, c.sub, c.payload);
        EXPECT_EQ(table()->getConnIDs(), c.connsAfter);
        EXPECT_EQ(scenes()->getCurSceneId(), c.currentAfter);
        EXPECT_EQ(!pushed().empty(), c.ran);
        EXPECT_TRUE(run.returned.empty());
        EXPECT_TRUE(run.sent.empty());
    }
}

TEST_F(AudioCommands, RenameDeleteMoveAndOverwrite)
{
    for (uint16_t id : {4, 7, 9}) {
        scenes()->addAudioPresetScene(id);
    }
    scenes()->setAudioPresetSceneName(7, "Seven");

    // The id to move is at 12, the reference id at 14 and the side at 16: 1 puts the scene behind
    // the reference, 2 in front of it. From 4 7 9, moving 4 behind 9 gives 7 9 4; moving 4 in
    // front of 7 then restores 4 7 9.
    Bytes move(17, 0);
    putU16(move, 12, 4);
    putU16(move, 14, 9);
    move[16] = 1;
    runAs<CHostToArmFrame300600>(0x3006, 0, move);
    EXPECT_EQ(sceneOrder(), (std::vector<uint16_t>{7, 9, 4}));
    move[16] = 2;
    putU16(move, 14, 7);
    runAs<CHostToArmFrame300600>(0x3006, 0, move);
    EXPECT_EQ(sceneOrder(), (std::vector<uint16_t>{4, 7, 9}));

    clearRecords();
    runAs<CHostToArmFrame300400>(0x3004, 0, sceneId(9));
    EXPECT_EQ(sceneOrder(), (std::vector<uint16_t>{4, 7}));
    EXPECT_EQ(pushed(), (Pushes{{"CUpload01d7", "CUpload02d7"}}));
    EXPECT_EQ(saved(), std::vector<std::string>{"scenes"});
    clearRecords();
    // Without an id in the payload nothing is deleted and nothing is pushed; a missing field is
    // not taken as id 0.
    runAs<CHostToArmFrame300400>(0x3004, 0, {});
    EXPECT_EQ(sceneOrder(), (std::vector<uint16_t>{4, 7}));
    EXPECT_TRUE(pushed().empty());

    // Overwrite: the present state under the old name, saved later, announced to nobody.
    const uint16_t conn = connect(kAudioSlot, 0xD0, 5, {inputOf(kAudioSlot, 0xD0, 1)});
    table()->setOneClickMute(true);
    clearRecords();
    // Overwriting replaces the connections, mute state and boards of scene 7, keeps its name and
    // makes it the current scene.
    const SRun overwrite = runAs<CHostToArmFrame300500>(0x3005, 0, sceneId(7));
    const tagSAudioPresetSceneInfo seven = scenes()->getAudioPresetSceneInfo(7);
    EXPECT_EQ(seven.name, "Seven");
    ASSERT_EQ(seven.conns.size(), 1u);
    EXPECT_EQ(seven.conns[0].connId, conn);
    EXPECT_EQ(seven.oneClickMute, 1);
    EXPECT_EQ(seven.boards.size(), 1u);
    EXPECT_EQ(scenes()->getCurSceneId(), 7);
    EXPECT_TRUE(overwrite.returned.empty());
    EXPECT_TRUE(overwrite.sent.empty());
    EXPECT_TRUE(pushed().empty());
    EXPECT_EQ(saved(), std::vector<std::string>{"scenes"});
}

// ---- Ports and routing (group 0x31)

TEST_F(AudioCommands, VolumeDelayAndNameReachTheAddressedPortOfEitherKindOfCard)
{
    CAudioNetCard* net = netCard(kNetSlot, true);
    ASSERT_NE(net, nullptr);
    CAudioSource* netPort = net->getPortSimulator<COutputPortSimulator*>(1)->getAudioSource();
    struct SCase {
        const char* what;
        uint8_t enable;
        uint8_t storedEnable;
    };
    // Any value other than 0 is stored as 1, so 2 reads back as 1. The level of 80 is stored in
    // both cases, even when the volume is switched off.
    for (const SCase& c : {SCase{"enable 2", 2, 1}, SCase{"enable 0", 0, 0}}) {
        SCOPED_TRACE(c.what);
        clearRecords();
        // The port head is padded to 18 bytes, then come the enable byte and the level.
        Bytes volume = portHead(kNetSlot, 0x84, 1, 20);
        volume[18] = c.enable;
        volume[19] = 80;
        runAs<CHostToArmFrame310003>(0x3100, 3, volume);
        EXPECT_EQ(netPort->getAudioInterfaceVolume(), (tagSAudioValumeParam{c.storedEnable, 80}));
        EXPECT_EQ(sends(), (Sends{{volumeOf(kNetSlot, 1, framekit::kNetportCard)}}));
        EXPECT_EQ(pushed(), Pushes{{"CUpload02d8"}});
        // The command also makes the addressed card the table's current board.
        EXPECT_EQ(table()->getCurBoard(), (SBoard{kNetSlot, framekit::kNetportCard}));
    }

    clearRecords();
    Bytes delay = portHead(kAudioSlot, 0xD0, 6, 22);
    // The delay is a 32-bit field directly after the 18 bytes of head, which gives the payload its
    // 22 bytes.
    putU32(delay, 18, 250);
    runAs<CHostToArmFrame310005>(0x3100, 5, delay);
    EXPECT_EQ(port(6)->getAudioDelay(), 250u);
    EXPECT_EQ(sends(), (Sends{{delayOf(kAudioSlot, 6)}}));
    EXPECT_EQ(saved(), std::vector<std::string>{"card 4101"});

    // A port that is not there: nothing is changed, sent or pushed.
    clearRecords();
    // Two ways to miss: slot 4102 holds no card, and the net-port card is there but has no port 7.
    runAs<CHostToArmFrame310005>(0x3100, 5, portHead(4102, 0xD0, 6, 22));
    runAs<CHostToArmFrame310003>(0x3100, 3, portHead(kNetSlot, 0x84, 7, 20));
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(pushed().empty());
}

TEST_F(AudioCommands, ModeChangeResetsThePortMixingAloneIsSavedNothingNewStillRunsTheMode)
{
    const uint16_t conn = connect(kAudioSlot, 0xD0, 5, {inputOf(kAudioSlot, 0xD0, 1)});
    // Mode and mixing switch are bytes 6 and 11 of the same command, so every request carries
    // both. The handler has to compare each with the stored value to tell what is new.
    auto command = [](uint8_t mode, uint8_t mixing) {
        Bytes b = portHead(kAudioSlot, 0xD0, 5, 23);
        b[6] = mode;
        b[11] = mixing;
        return b;
    };
    // Moves the volume away from its reset value {1, 50}; otherwise the reset would not be visible
    // below.
    port(5)->setAudioInterfaceVolume({0, 20});

    // A new mode: the mode-dependent settings go back, then the mixing switch is taken.
    runAs<CHostToArmFrame310002>(0x3100, 2, command(2, 1));
    EXPECT_EQ(port(5)->getAudioInterfaceMode(), 2);
    EXPECT_EQ(port(5)->getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 50}));
    EXPECT_EQ(port(5)->getAudioMixingSwitch(), 1);
    // One send carries both frames. The mix is switched off with 0 inputs because the mode change
    // has already emptied the port's connection.
    EXPECT_EQ(sends(), (Sends{{volumeOf(kAudioSlot, 5), mixOf(kAudioSlot, 5, false, 0)}}));
    EXPECT_EQ(pushed(), (Pushes{{"CUpload05d8"}, {"CUpload02d8"}}));
    std::vector<tagSSetAudioInInterface> inputs;
    table()->getInPortsConnInfo(conn, inputs);
    EXPECT_TRUE(inputs.empty());

    // The same mode, a new mixing switch: announced and saved, no port mode run.
    clearRecords();
    runAs<CHostToArmFrame310002>(0x3100, 2, command(2, 0));
    EXPECT_EQ(port(5)->getAudioMixingSwitch(), 0);
    EXPECT_TRUE(sends().empty());
    EXPECT_EQ(pushed(), Pushes{{"CUpload02d8"}});
    EXPECT_EQ(saved(), std::vector<std::string>{"card 4101"});

    // Nothing new: the port mode runs again and empties the port's connections again.
    table()->setInPortsConnInfo(conn, {inputOf(kAudioSlot, 0xD0, 1)});
    // The connection has just been given an input again, so finding it empty afterwards proves
    // that the port mode really ran a second time.
    clearRecords();
    runAs<CHostToArmFrame310002>(0x3100, 2, command(2, 0));
    EXPECT_EQ(sends(), (Sends{{volumeOf(kAudioSlot, 5), mixOf(kAudioSlot, 5, false, 0)}}));
    table()->getInPortsConnInfo(conn, inputs);
    EXPECT_TRUE(inputs.empty());

    // An output card's port has no mode.
    CAudioNetCard* net = netCard(kNetSlot, true);
    ASSERT_NE(net, nullptr);
    clearRecords();
    Bytes onNet = portHead(kNetSlot, 0x84, 0, 23);
    onNet[6] = 3;
    runAs<CHostToArmFrame310002>(0x3100, 2, onNet);
    // The request asked for mode 3; the port stays at 0, and the absence of pushes shows that the
    // command stopped there.
    EXPECT_EQ(net->getPortSimulator<COutputPortSimulator*>(0)->getAudioSource()->getAudioInterfaceMode(), 0);
    EXPECT_TRUE(pushed().empty());
}

TEST_F(AudioCommands, OneClickMuteWithAndWithoutApplyingItToThePorts)
{
    CAudioNetCard* net = netCard(kNetSlot, true);
    ASSERT_NE(net, nullptr);
    CAudioSource* netPort = net->getPortSimulator<COutputPortSimulator*>(0)->getAudioSource();
    // Both ports start switched on with different levels, so that a mute which touched the level
    // as well would be noticed.
    port(3)->setAudioInterfaceVolume({1, 30});
    netPort->setAudioInterfaceVolume({1, 90});

    // The first byte is the mute, the second says whether to apply it to the ports. With 0 there,
    // the mute is recorded and announced but the ports keep their stored volume.
    runAs<CHostToArmFrame310004>(0x3100, 4, Bytes{1, 0});
    EXPECT_TRUE(table()->getOneClickMute());
    EXPECT_EQ(port(3)->getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 30}));
    EXPECT_EQ(pushed(), (Pushes{{"CUpload03d8"}, {"CUpload02d8"}, {"CUpload02d8"}}));
    EXPECT_EQ(sends().size(), 1u);

    clearRecords();
    // A mute of 5 counts as on, like any value but 0. Applying it clears only the enable part,
    // which is why unmuting below brings 30 and 90 back without their having been saved elsewhere.
    runAs<CHostToArmFrame310004>(0x3100, 4, Bytes{5, 1});
    EXPECT_EQ(port(3)->getAudioInterfaceVolume(), (tagSAudioValumeParam{0, 30}));
    EXPECT_EQ(netPort->getAudioInterfaceVolume(), (tagSAudioValumeParam{0, 90}));
    // The mute's own command, then the one that sends every port's volume again.
    EXPECT_EQ(pushed(), (Pushes{{"CUpload03d8"}, {"CUpload02d8"}, {"CUpload02d8"}, {"CUpload02d8"}, {"CUpload02d8"}}));
    ASSERT_EQ(sends().size(), 2u);
    // One frame for each port: eight from the audio card and two from the net-port card.
    EXPECT_EQ(sends()[1].size(), 10u);

    clearRecords();
    runAs<CHostToArmFrame310004>(0x3100, 4, Bytes{0, 1});
    EXPECT_FALSE(table()->getOneClickMute());
    EXPECT_EQ(port(3)->getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 30}));
    EXPECT_EQ(netPort->getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 90}));
}

TEST_F(AudioCommands, OneConnectionTakesItsIdFromTheSlotsLowByteAndOnlyTheEntriesCarried)
{
    // Builds a 43-byte head with the output port from 23, the connect flag at 35 and the input
    // count at 36, then 12 bytes for each input. The count is the caller's number and need not
    // match the entries.
    auto connection = [](uint16_t slot, uint8_t type, uint8_t srcIdx, uint8_t flag, uint8_t count,
                         const std::vector<tagSSetAudioInInterface>& entries) {
        Bytes b(43, 0);
        putU16(b, 23, slot);
        b[25] = type;
        b[27] = 1;
        b[28] = srcIdx;
        b[35] = flag;
        b[36] = count;
        for (const tagSSetAudioInInterface& in : entries) {
            Bytes e(12, 0);
            putU16(e, 0, in.slot);
            e[2] = in.boardType;
            e[3] = in.boardIdx;
            e[4] = in.srcType;
            e[5] = in.srcIdx;
            e[6] = in.pageNum;
            e[7] = in.inputBoardMode;
            e[8] = in.isMerge;
            b.insert(b.end(), e.begin(), e.end());
        }
        return b;
    };
    // Page, board mode and merge flag get different values other than 0, so the comparison below
    // fails if one of them is skipped or read from another's place.
    tagSSetAudioInInterface first = inputOf(4098, 0x11, 2);
    first.pageNum = 3;
    first.inputBoardMode = 4;
    first.isMerge = 1;
    const tagSSetAudioInInterface second = inputOf(kAudioSlot, 0xD0, 0);

    // Count 5, two entries carried (and a partial third): the connection has the two.
    Bytes payload = connection(0x0102, 0xD0, 3, 1, 5, {first, second});
    // After the head there are 27 bytes: two whole entries of 12 and 3 left over. The number taken
    // is bounded by what is carried, not by the claimed 5, and the partial entry is dropped.
    payload.insert(payload.end(), {0x05, 0x10, 0xD0});
    runAs<CHostToArmFrame310006>(0x3100, 6, payload);
    // Port 3 goes into the high byte and the low byte of slot 0x0102 into the low one, giving
    // 0x0302. The slot's upper byte is lost, so slot 0x0202 with port 3 would get the same id.
    EXPECT_EQ(table()->getConnIDs(), std::set<uint16_t>{0x0302});
    COMMON::tagSSetAudioInOutInterface out;
    table()->getOutPortConnInfo(0x0302, out);
    EXPECT_EQ(out, (COMMON::tagSSetAudioInOutInterface{0x0102, 0xD0, 0, 1, 3}));
    std::vector<tagSSetAudioInInterface> inputs;
    table()->getInPortsConnInfo(0x0302, inputs);
    EXPECT_EQ(inputs, (std::vector<tagSSetAudioInInterface>{first, second}));
    EXPECT_EQ(pushed(), Pushes{{"CUpload05d8"}});
    EXPECT_EQ(sends().size(), 1u);

    // No inputs: the connection is emptied and switched off.
    clearRecords();
    runAs<CHostToArmFrame310006>(0x3100, 6, connection(0x0102, 0xD0, 3, 1, 0, {}));
    // `inputs` still holds the two entries from before, so an empty result also relies on the
    // getter replacing its contents.
    table()->getInPortsConnInfo(0x0302, inputs);
    EXPECT_TRUE(inputs.empty());
    // The card leaves the gather path: its module's channels are reset.
    EXPECT_EQ(sends(), (Sends{{"channel m0 c0 from 0/0", "channel m0 c1 from 0/0", "channel m0 c2 from 0/0",
                               "channel m0 c3 from 0/0", mixOf(0x0102, 3, false, 0)}}));

    // Connect flag 0: nothing at all.
    clearRecords();
    // With the flag set, this request would have made connection 0x0403; the table must still hold
    // 0x0302 alone.
    runAs<CHostToArmFrame310006>(0x3100, 6, connection(0x0203, 0xD0, 4, 0, 1, {first}));
    EXPECT_EQ(table()->getConnIDs(), std::set<uint16_t>{0x0302});
    EXPECT_TRUE(pushed().empty());
    EXPECT_TRUE(sends().empty());

    // Clearing: every connection announced, the table empty.
    clearRecords();
    runAs<CHostToArmFrame310007>(0x3100, 7, {});
    EXPECT_TRUE(table()->getConnIDs().empty());
    EXPECT_EQ(pushed(), Pushes{{"CUpload05d8"}});
}

TEST_F(AudioCommands, SignalSwitchIsPushedAndSavedEveryTimeAndTheLevelsWhenItGoesOff)
{
    struct SCase {
        uint8_t value;
        bool after;
        Pushes pushes;
    };
    // The cases run in order and each builds on the state left by the last. The first 0 really
    // switches off and also pushes the levels; the second finds the switch off already and pushes
    // the switch alone.
    const std::vector<SCase> cases{
        {1, true, {{"CUpload09d8"}}},
        {7, true, {{"CUpload09d8"}}},
        {0, false, {{"CUpload09d8"}, {"CUpload08d8"}}},
        {0, false, {{"CUpload09d8"}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(int(c.value));
        clearRecords();
        const SRun run = runAs<CHostToArmFrame310009>(0x3100, 9, Bytes{c.value});
        EXPECT_EQ(manager()->getAudioSignalSwitch(), c.after);
        EXPECT_EQ(pushed(), c.pushes);
        EXPECT_EQ(saved(), std::vector<std::string>{"manager"});
        EXPECT_TRUE(run.returned.empty());
    }
}

// The tests above name the handler types directly and would pass even if a handler were not
// registered. Here the factory must know all of them by name.
TEST(AudioCommandRegistry, EveryHandlerIsCreatedByItsName)
{
    for (const char* name :
         {"CHostToArmFrame300100", "CHostToArmFrame300200", "CHostToArmFrame300201", "CHostToArmFrame300300",
          "CHostToArmFrame300400", "CHostToArmFrame300500", "CHostToArmFrame300600", "CHostToArmFrame310001",
          "CHostToArmFrame310002", "CHostToArmFrame310003", "CHostToArmFrame310004", "CHostToArmFrame310005",
          "CHostToArmFrame310006", "CHostToArmFrame310007", "CHostToArmFrame310009"}) {
        const auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>(name);
        ASSERT_NE(handler, nullptr) << name;
        // "CHostToArmFrame" has 15 characters, so the two that follow are the command group, 30 or
        // 31. Each handler must derive from the base of its own group and not from the other's.
        const bool group30 = std::string(name).compare(15, 2, "30") == 0;
        EXPECT_EQ(dynamic_cast<CHostToArmFrame30*>(handler.get()) != nullptr, group30) << name;
        EXPECT_EQ(dynamic_cast<CHostToArmFrame31*>(handler.get()) != nullptr, !group30) << name;
    }
}

}  // namespace
