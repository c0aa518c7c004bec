// The layer commands of command word 0x1027, created by their class names as the host parser does:
// what each changes in a screen's layers, and what it sends to the FPGAs, pushes to the hosts,
// queues for saving and announces on "ogLayerChange". None answers, whatever the request asks.
#include "core/interface/CObjectFactory.h"
#include "core/output/COutputBaseFrame.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/SOgLayerChangeInfo.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/message/SelfMessager.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"
#include "tests/support/CapturedPushes.h"
#include "tests/support/LittleEndianBytes.h"
#include "tests/support/ScreenFeatureKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;
using lebytes::put;
using Names = std::vector<std::vector<std::string>>;
using Ids = std::vector<uint32_t>;

// Set in each request that run() sends, so an empty result from process() shows that the command
// stays silent even when an answer is asked for.
constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint8_t kScreen = 3;
// None of these slots holds a card until a test puts one there. That matters for the expected
// flags, because a layer's valid bit depends on whether its source can be found.
constexpr uint16_t kCardSlot = 0x1002;
constexpr uint16_t kOtherSlot = 0x1003;
constexpr uint16_t kIpSlot = 0x1004;
constexpr auto kHdmi = static_cast<ESubBoardID>(Board_HDMIx4In);
// Used for the ports that inputCard() makes as well as for the sources in the items, so that the
// two match.
constexpr uint8_t kPortType = 17;

// A layer list: the 24-byte header, then the items as given.
Bytes list(uint8_t screen, uint8_t isLayerIdx, uint32_t subblockLen, uint32_t layerCnt,
           const std::vector<Bytes>& items = {})
{
    // Byte 4 tells whether the items name layers by id (0) or by position (1). The item length and
    // count are written as passed in, not worked out from the items, so a test can send a header
    // that disagrees with its payload.
    Bytes bytes(24, 0);
    bytes[0] = screen;
    bytes[4] = isLayerIdx;
    put(bytes, 8, subblockLen, 4);
    put(bytes, 20, layerCnt, 4);
    for (const Bytes& item : items) {
        bytes.insert(bytes.end(), item.begin(), item.end());
    }
    return bytes;
}

// The fields of the full layer item (132 bytes).
struct SFull {
    // Read as an id or a position by the set command 0x05; the add command ignores it and gives
    // out its own ids.
    uint32_t layerId = 0;
    uint8_t sourceType = 0;
    uint32_t ipcId = 0;
    uint32_t ipcConfigId = 0;
    uint16_t slot = kCardSlot;
    uint8_t boardType = kHdmi;
    uint8_t boardIdx = 0;
    uint8_t videoType = kPortType;
    uint8_t videoIdx = 0;
    uint32_t clipId = 0;
    uint8_t flag = 0;
    uint8_t status = 0;
    int32_t x = 10, y = 20;
    uint32_t width = 640, height = 360;
    // The four restore values all differ, so a field read from a neighbour's offset would show up
    // in a comparison.
    int32_t restoreX = 1, restoreY = 2;
    uint32_t restoreWidth = 3, restoreHeight = 4;
    uint32_t aspectWidth = 16, aspectHeight = 9;
};
Bytes fullItem(const SFull& f)
{
    // Bytes that no field below covers stay zero. The offsets are the layout the handlers read, so
    // a change here has to be matched against them.
    Bytes b(132, 0);
    put(b, 0, f.layerId, 4);
    b[16] = f.sourceType;
    // The camera, joint and clip ids take four bytes each in the item although the layer keeps
    // fewer. Tests use this to send values that are too wide, such as clip 0x104, which is stored
    // as 0x04.
    put(b, 20, f.ipcId, 4);
    put(b, 24, f.ipcConfigId, 4);
    put(b, 44, f.slot, 2);
    b[46] = f.boardType;
    b[47] = f.boardIdx;
    b[48] = f.videoType;
    b[49] = f.videoIdx;
    put(b, 52, f.clipId, 4);
    b[60] = f.flag;
    b[68] = f.status;
    // The cast keeps the two's complement bits of a negative position: -30 is sent as 0xFFFFFFE2
    // and has to come back as -30.
    put(b, 72, static_cast<uint32_t>(f.x), 4);
    put(b, 76, static_cast<uint32_t>(f.y), 4);
    put(b, 80, f.width, 4);
    put(b, 84, f.height, 4);
    put(b, 96, static_cast<uint32_t>(f.restoreX), 4);
    put(b, 100, static_cast<uint32_t>(f.restoreY), 4);
    put(b, 104, f.restoreWidth, 4);
    put(b, 108, f.restoreHeight, 4);
    put(b, 120, f.aspectWidth, 4);
    put(b, 124, f.aspectHeight, 4);
    return b;
}

// The whole item of a delete: a layer id or a position, depending on the list header. The windows
// test also uses it as an item that is cut short after its first field.
Bytes u32Item(uint32_t value)
{
    Bytes b;
    put(b, 0, value, 4);
    return b;
}

// A source item of 0x15 (48 bytes).
Bytes sourceItem(uint32_t layerId, uint8_t sourceType, uint16_t slot, uint8_t videoIdx, uint8_t clipId = 0,
                 uint32_t ipcId = 0)
{
    // Input id 7 and bind id 8 are fixed. A test that wants an item to repeat a layer's present
    // source must give the layer these same two values first.
    Bytes b(48, 0);
    put(b, 0, layerId, 4);
    b[8] = sourceType;
    put(b, 12, ipcId, 4);
    put(b, 28, 7, 4);  // input id
    put(b, 32, 8, 4);  // bind id
    put(b, 36, slot, 2);
    b[38] = kHdmi;
    b[40] = kPortType;
    b[41] = videoIdx;
    put(b, 44, clipId, 4);
    return b;
}

// The kinds of a traced step "name {a,b,...}".
std::set<int> kindsOf(const std::string& step)
{
    // Collects into a set, so neither the order nor a repeat of kinds in the trace affects a
    // comparison.
    std::set<int> kinds;
    std::size_t at = step.find('{');
    // A step without a brace puts the position at the end of the text, so the loop doesn't run and
    // the set stays empty.
    at = at == std::string::npos ? step.size() : at + 1;
    while (at < step.size() && step[at] != '}') {
        std::size_t used = 0;
        kinds.insert(std::stoi(step.substr(at), &used));
        // Skips the digits and the character after them. In "{20,24}", reading 20 uses two
        // characters and moves on three, to 24; after 24 the same step passes the closing brace
        // and reaches the end. The brace must therefore be the last character, or std::stoi would
        // be given the text behind it.
        at += used + 1;
    }
    return kinds;
}

// Whether `expected` is sent as one run somewhere in `sent`.
bool containsRun(const std::vector<Bytes>& sent, const std::vector<Bytes>& expected)
{
    // std::search finds an empty sequence at the start of whatever it searches, so without the
    // first test an expectation that produced no frames would pass unnoticed.
    return !expected.empty() && std::search(sent.begin(), sent.end(), expected.begin(), expected.end()) != sent.end();
}
// The frames sent in groups, in order, then those sent alone.
std::vector<Bytes> sentFrames(const RecordingFpgaOutput& out)
{
    // The two kinds of output are recorded in separate lists and merely joined here. The result
    // therefore can't show whether a lone frame was sent before or after a group; only the order
    // within each list is real.
    std::vector<Bytes> all;
    for (const auto& group : out.composites) {
        const auto frames = framekit::lanFrames(group->getFrameWrappers());
        all.insert(all.end(), frames.begin(), frames.end());
    }
    const auto alone = framekit::lanFrames({out.queued.begin(), out.queued.end()});
    all.insert(all.end(), alone.begin(), alone.end());
    return all;
}

// What "ogLayerChange" carried, as seen by a subscriber.
class LayerChanges {
public:
    LayerChanges()
    {
        // The callback holds a pointer to this object. That is why copying is ruled out and why
        // the destructor must unsubscribe before the members go away.
        m_subscription.owner = this;
        m_subscription.callback = [this](Msg::OG::Layer::SChangeInfo& info) {
            // The callback and take() share m_seen, and a message may be delivered on another
            // thread than the test's, hence the lock and the notification.
            std::lock_guard lock(m_mutex);
            m_seen.push_back(info.groupId);
            m_changed.notify_all();
        };
        SelfMessager::subcribeObj("ogLayerChange", m_subscription);
    }
    ~LayerChanges() { SelfMessager::unSubscribe("ogLayerChange", m_subscription); }
    LayerChanges(const LayerChanges&) = delete;
    LayerChanges& operator=(const LayerChanges&) = delete;

    // The screen ids published so far (emptied). A marker published behind them comes after them.
    std::vector<int> take()
    {
        // Published before the lock is taken: if the delivery ran inside publish(), the callback
        // would otherwise wait for a mutex that this same thread holds.
        SelfMessager::publish("ogLayerChange", Msg::OG::Layer::SChangeInfo{kMarker});
        std::unique_lock lock(m_mutex);
        const bool marked = m_changed.wait_for(lock, std::chrono::seconds(10),
                                               [&] { return !m_seen.empty() && m_seen.back() == kMarker; });
        // Leaves out the marker at the end: screen 3 followed by 0xEE gives {3}.
        std::vector<int> seen(m_seen.begin(), m_seen.end() - (marked ? 1 : 0));
        m_seen.clear();
        // If the marker didn't arrive in time, the result is {-1}. No published id can be
        // negative, so a comparison fails instead of taking a late message for silence.
        return marked ? seen : std::vector<int>{-1};
    }

private:
    // Must differ from the screen ids used in the tests, which are 3 and 9, or a real change could
    // be mistaken for the end of the list.
    static constexpr uint8_t kMarker = 0xEE;
    SMsgObj<Msg::OG::Layer::SChangeInfo> m_subscription;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint8_t> m_seen;
};

class LayerCommands : public outputkit::OutputCardFrameTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the manager and the frame engine used below belong
        // to the device it sets up.
        OutputCardFrameTest::SetUp();
        ogManager()->ClearOutputGroupVector();
        // The engine keeps a pointer to this fixture's vector, so TearDown() has to take it back
        // before the fixture is destroyed.
        engine()->setStepTraceForTesting(&steps);
        screen = ogManager()->NewOutputGroup(SScreenGroupId(kScreen), OgScreenType_VideoPort);
        ASSERT_NE(screen, nullptr);
        // A screen id comes back as the parked screen of that id, 3D settings and all.
        screen->get3D()->init();
        // Drops whatever creating the screen has sent or announced, so each test starts its counts
        // from zero.
        forget();
    }
    void TearDown() override
    {
        // The parked screen may be handed to the next test under the same id, so the 3D settings a
        // test has switched on are reset here too.
        screen->get3D()->init();
        engine()->setStepTraceForTesting(nullptr);
        OutputCardFrameTest::TearDown();
    }
    static CArmToFpgaFrame* engine() { return device()->getDeviceSimulatorHelper()->getArmToFpgaFrame(); }

    // Runs command 0x1027/`sub` (asking for an answer) through the handler registered for it.
    void run(uint8_t sub, const Bytes& payload)
    {
        char name[32];
        // The subcommand is written as two lower-case hex digits: 0x15 gives
        // "CHostToArmFrame102715". The factory finds the handler by this text, so a renamed class
        // would end in the nullptr check.
        std::snprintf(name, sizeof(name), "CHostToArmFrame1027%02x", sub);
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        // A fatal assertion in a helper only leaves the helper. The calling test goes on, and its
        // own checks then fail as well.
        ASSERT_NE(handler, nullptr) << name;
        SHostFrame request;
        request.cmd = 0x1027;
        request.sub = sub;
        request.flags = kAnswerWanted;
        // A recognizable serial number. The add test finds it again as the command id of the
        // second pushed object.
        request.sn = 0x4321;
        request.payload = payload;
        handler->setFrameWrapper(makeFrame(request.bytes()));
        EXPECT_TRUE(handler->process().empty()) << name;
    }

    // An input card in service with ports 0 and 1, each offering clip 0.
    CInputBoardSimulator* inputCard(uint16_t slot)
    {
        auto* card = putInService<CInputBoardSimulator>(slot, kHdmi, BoardSet_Input);
        // The ports can't be made without a card. Tests that need one assert on the returned
        // pointer.
        if (card == nullptr) {
            return nullptr;
        }
        for (uint8_t idx : {0, 1}) {
            auto* port = card->createPortSimulator<CInputPortSimulator>(EVideoPortType{kPortType}, SAllChipIdx(0),
                                                                        SFpgaChipPort(idx), card);
            // The board index equals the chip port here, so videoIdx 0 or 1 in a layer finds the
            // port of that number, while a higher index finds none.
            port->setPortIdxToBoard(idx);
            port->getVideoSource()->getClipObj()->AddVibVideoMultiClip(SVibVideoMultiClip{});
        }
        return card;
    }

    COutputGroupLayer& layers() const { return *screen->getLayer(); }
    // Ids in the screen's layer order, so one comparison checks both which layers exist and how
    // they are ordered.
    Ids order() const
    {
        Ids ids;
        for (const auto& entry : layers().getLayers()) {
            ids.push_back(entry.id);
        }
        return ids;
    }
    // If the id isn't there the expectation fails and a default record comes back, so the test
    // runs on to its other checks.
    SOGLayerInfoData layer(uint32_t id) const
    {
        SOGLayerInfoData stored;
        EXPECT_TRUE(layers().GetOGLayerInfo(id, stored)) << id;
        return stored;
    }
    // Adds layers straight to the screen, one per item.
    void addLayers(const std::vector<SFull>& items)
    {
        // Goes through the add command instead of a setter, so the layers get ids 0, 1, 2 and so
        // on in item order, with the same normalization a host's request gets. The traces of the
        // add are dropped afterwards.
        std::vector<Bytes> bytes;
        for (const SFull& f : items) {
            bytes.push_back(fullItem(f));
        }
        run(0x01, list(kScreen, 0, 132, static_cast<uint32_t>(bytes.size()), bytes));
        forget();
    }
    // Forgets what was sent, pushed, saved and published so far.
    void forget()
    {
        steps.clear();
        pushes.clear();
        out.queued.clear();
        out.composites.clear();
        logs.clear();
        // take() waits until its marker has come through, so an announcement still on its way is
        // removed here and can't turn up in the next check.
        changes.take();
    }

    // The kind sets of the FPGA sends, in order.
    std::vector<std::set<int>> sends() const
    {
        // Picks out only the display sends. Other traced steps are skipped here, whereas
        // expectNothingDone() demands that the whole trace is empty.
        std::vector<std::set<int>> all;
        for (const std::string& step : steps) {
            if (step.rfind("sendDisplayRelateFrames_ex", 0) == 0) {
                all.push_back(kindsOf(step));
            }
        }
        return all;
    }
    // Save requests of the command (none has a save thread to go to here, so each is logged).
    std::size_t saves() const { return logs.count(spdlog::level::warn, "SStoreParamItem: no parameter-save thread"); }
    // The ids the layer-id push (0x0033) carries for the screen.
    static std::vector<uint32_t> pushedIds(const IDataToHost::PushList& call)
    {
        // The id list is expected as the first object of the push. If another type is there, the
        // odd value 99999 makes the comparison fail without using a null pointer.
        auto* ids = dynamic_cast<CUpload0033*>(call.at(0).get());
        if (ids == nullptr) {
            return {99999};
        }
        const SOGParamIdSet set = ids->getOutputGroupParamID();
        EXPECT_EQ(set.kind, EOGParamCntType::layer);
        std::vector<uint32_t> all;
        for (const auto& [screenId, list] : set.ids) {
            EXPECT_EQ(screenId, SScreenGroupId(kScreen));
            all.insert(all.end(), list.begin(), list.end());
        }
        return all;
    }
    void expectNothingDone()
    {
        // Looks only at what happened since the last forget(), so callers must forget their
        // preparations first. Warnings and errors in the log don't count, apart from the one that
        // stands for a save.
        EXPECT_TRUE(steps.empty());
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(out.queued.empty());
        EXPECT_TRUE(out.composites.empty());
        EXPECT_EQ(saves(), 0u);
        EXPECT_TRUE(changes.take().empty());
    }

    std::shared_ptr<COutputGroup> screen;
    std::vector<std::string> steps;
    CapturedPushes pushes;
    LogCapture logs;
    LayerChanges changes;
};

// ---- Add

TEST_F(LayerCommands, AddStoresEachItemAsANewLayerAndTellsEveryoneOnce)
{
    SFull first;
    // All six low bits are set. Clearing bits 4 and 5 leaves 0x0F, and with no card in the slot
    // bit 3 falls as well, which gives the 0x07 expected below.
    first.flag = 0x3F;
    first.status = 5;
    first.boardIdx = 2;
    first.videoIdx = 1;
    first.clipId = 0x104;
    first.x = -30;
    first.restoreY = -7;
    SFull second;
    second.layerId = 77;  // ignored by the add
    second.width = 1920;
    // The header asks for positions, but that makes no difference to an add: each item becomes a
    // new layer, and the ids follow the item order.
    run(0x01, list(kScreen, 1, 132, 2, {fullItem(first), fullItem(second)}));

    EXPECT_EQ(order(), (Ids{0, 1}));
    const SOGLayerInfoData made = layer(0);
    // Bits 4 and 5 are cleared; bit 3 follows the source (no card here).
    EXPECT_EQ(made.flag, 0x07);
    EXPECT_EQ(made.status, 5);
    EXPECT_EQ(made.OGLayerVideo.boardSlot, kCardSlot);
    EXPECT_EQ(made.OGLayerVideo.boardType, kHdmi);
    EXPECT_EQ(made.OGLayerVideo.boardIdx, 2);
    EXPECT_EQ(made.OGLayerVideo.videoType, kPortType);
    EXPECT_EQ(made.OGLayerVideo.videoIdx, 1);
    EXPECT_EQ(made.OGLayerVideo.clipId, 0x04);
    EXPECT_EQ(made.OGLayerVideo.inputId, 0);
    EXPECT_EQ(made.x, -30);
    EXPECT_EQ(made.y, 20);
    EXPECT_EQ(made.width, 640u);
    EXPECT_EQ(made.height, 360u);
    EXPECT_EQ(made.restoreX, 1);
    EXPECT_EQ(made.restoreY, -7);
    EXPECT_EQ(made.restoreWidth, 3u);
    EXPECT_EQ(made.restoreHeight, 4u);
    EXPECT_EQ(made.aspectRatioWidth, 16u);
    EXPECT_EQ(made.aspectRatioHeight, 9u);
    EXPECT_EQ(layer(1).width, 1920u);

    // Two layers were added, but the announcement, the push, the send and the save each happen
    // once for the command, not once per layer.
    EXPECT_EQ(changes.take(), (std::vector<int>{kScreen}));
    ASSERT_EQ(pushes.names(), (Names{{"CUpload0033", "CUpload0036"}}));
    EXPECT_EQ(pushedIds(pushes.objects()[0]), (Ids{0, 1}));
    EXPECT_EQ(pushes.objects()[0][1]->getCmdID(), 0x4321);
    EXPECT_EQ(pushes.methods(), (std::vector<EUploadMethod>{UploadMethod_Active}));
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20, 24}}));
    EXPECT_EQ(saves(), 1u);
}

TEST_F(LayerCommands, AddReadsOnlyWhatTheItemLengthAndThePayloadHold)
{
    struct Case {
        const char* what;
        uint32_t subblockLen;
        uint32_t layerCnt;
        std::size_t itemsSent;
        std::size_t layersMade;
        bool logged;
    };
    const Case cases[] = {
        {"item length 0 reads no item", 0, 5, 2, 0, true},
        {"a count beyond the payload reads the items sent", 132, 1000, 2, 2, true},
        {"no more than 96 layers", 132, 100, 100, 96, true},
        {"count 0 adds nothing", 132, 0, 2, 0, false},
        {"a short item's missing fields are zero", 100, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected number is that of all layers on the screen, so each case has to begin with
        // none.
        layers().clearLayers();
        forget();
        Bytes payload = list(kScreen, 0, c.subblockLen, c.layerCnt);
        for (std::size_t i = 0; i < c.itemsSent; ++i) {
            Bytes item = fullItem({});
            // Each item is cut to the length the header declares. For length 0 whole items are
            // still sent, to show that bytes being present isn't enough for them to be read.
            item.resize(c.subblockLen == 0 ? 132 : c.subblockLen);
            payload.insert(payload.end(), item.begin(), item.end());
        }
        run(0x01, payload);
        EXPECT_EQ(layers().getLayers().size(), c.layersMade);
        // Checks only whether there was a warning, not how many there were.
        EXPECT_EQ(logs.count(spdlog::level::warn, "CHostToArmFrame102701") != 0, c.logged);
        // Without a new layer the command has no effects at all: no send, no push, no save, no
        // announcement. This holds for count 0 as well as for item length 0.
        if (c.layersMade == 0) {
            expectNothingDone();
        }
    }
    // The 100-byte item: restore y, restore size and aspect ratio (bytes 100-131) stay zero.
    layers().clearLayers();
    const Bytes whole = fullItem({});
    run(0x01, list(kScreen, 0, 100, 1, {Bytes(whole.begin(), whole.begin() + 100)}));
    const SOGLayerInfoData cut = layer(0);
    // restoreX takes bytes 96 to 99 and is the last field that fits in 100 bytes; restoreY would
    // begin at byte 100.
    EXPECT_EQ(cut.restoreX, 1);
    EXPECT_EQ(cut.restoreY, 0);
    EXPECT_EQ(cut.restoreWidth, 0u);
    EXPECT_EQ(cut.aspectRatioHeight, 0u);
    EXPECT_EQ(cut.height, 360u);
}

TEST_F(LayerCommands, AnIpCameraLayerAsksTheIpCardsAndKeepsTheHostsCardWhenNoneReportsIt)
{
    // The card is in service but knows no camera, so the search for camera 0x42 finds nothing and
    // the slot and board type from the item stay.
    ASSERT_NE(putInService<CInputBoardIPx2Simulator>(kIpSlot, EBoard_IPx2In, BoardSet_Input), nullptr);
    SFull camera;
    camera.sourceType = 1;
    // Only the low 16 bits are kept, so 0x10042 is stored as 0x42.
    camera.ipcId = 0x10042;
    camera.slot = kOtherSlot;
    run(0x01, list(kScreen, 0, 132, 1, {fullItem(camera)}));

    EXPECT_EQ(layer(0).OGLayerVideo.boardSlot, kOtherSlot);
    EXPECT_EQ(layer(0).OGLayerVideo.boardType, kHdmi);
    EXPECT_EQ(layer(0).OGLayerVideo.ipcId, 0x42);
    // A camera layer adds kind 71 to the kinds 20 and 24 that an ordinary added layer sends.
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20, 24, 71}}));
}

TEST_F(LayerCommands, CommandsForAScreenThatIsNotThereDoNothing)
{
    // Screen 3 gets a layer to lose: a command for screen 9 that acted on the wrong screen would
    // show in its order or its record.
    addLayers({SFull{}});
    const SOGLayerInfoData before = layer(0);
    Bytes move(32, 0);
    move[0] = 9;
    // The bytes are the screen 9, position 0 in four bytes, slot 0x1002 with its low byte first,
    // and port 0.
    Bytes switchPort{9, 0, 0, 0, 0, 0x02, 0x10, 0};
    for (const auto& [sub, payload] : std::vector<std::pair<uint8_t, Bytes>>{
             {0x01, list(9, 0, 132, 1, {fullItem({})})},
             {0x02, list(9, 0, 4, 1, {u32Item(0)})},
             {0x03, {9}},
             {0x04, move},
             {0x05, list(9, 0, 132, 1, {fullItem({})})},
             {0x10, list(9, 0, 52, 1, {Bytes(52, 1)})},
             {0x12, list(9, 0, 12, 1, {Bytes(12, 1)})},
             {0x13, list(9, 0, 20, 1, {Bytes(20, 1)})},
             {0x15, list(9, 0, 48, 1, {sourceItem(0, 0, kOtherSlot, 1)})},
             {0x31, switchPort},
         }) {
        SCOPED_TRACE(static_cast<int>(sub));
        run(sub, payload);
        expectNothingDone();
    }
    EXPECT_EQ(order(), (Ids{0}));
    EXPECT_EQ(layer(0), before);
}

TEST_F(LayerCommands, WithThreeDOnAddAndDeleteSendTheirKindsWithTheSwitchAndPushTheThreeDParameters)
{
    featurekit::set3D(*screen, 1);
    run(0x01, list(kScreen, 0, 132, 1, {fullItem({})}));
    // With 3D on there are two sends and two pushes: first the usual ones, then the same kinds
    // together with 30, and the 3D parameters in CUpload0053.
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20, 24}, {20, 24, 30}}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0033", "CUpload0036"}, {"CUpload0053"}}));

    forget();
    run(0x02, list(kScreen, 0, 4, 1, {u32Item(0)}));
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20}, {20, 30}}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0033", "CUpload0036"}, {"CUpload0053"}}));

    // The set sent is the command's own: what an earlier command sent does not come along.
    forget();
    run(0x02, list(kScreen, 0, 4, 0));
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20}, {20, 30}}));
}

// ---- Delete and clear

TEST_F(LayerCommands, DeleteByPositionUsesTheOrderBeforeTheCommandAndNamesEachCardOnce)
{
    ASSERT_NE(inputCard(kCardSlot), nullptr);
    SFull other;
    other.slot = kOtherSlot;
    addLayers({SFull{}, SFull{}, other});
    // The items are looked up among the layers 0, 1, 2 as they stood before. Layers 0 and 1 go,
    // layer 2 stays, and the repeated 0 and the unknown 9 do no harm.
    run(0x02, list(kScreen, 1, 4, 4, {u32Item(0), u32Item(0), u32Item(1), u32Item(9)}));

    // Positions 0 and 0 name the same first layer; position 1 the second; 9 no layer.
    EXPECT_EQ(order(), (Ids{2}));
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20}}));
    ASSERT_EQ(pushes.names(), (Names{{"CUpload0033", "CUpload0036"}}));
    EXPECT_EQ(pushedIds(pushes.objects()[0]), (Ids{2}));
    EXPECT_EQ(saves(), 1u);
    // Unlike an add, a delete isn't announced on "ogLayerChange".
    EXPECT_TRUE(changes.take().empty());
    // The input-video deletion went to the one card of the deleted layers.
    EXPECT_TRUE(containsRun(sentFrames(out),
                            framekit::lanFrames(CArmToFpgaFrame::deleteInputVideo_ex({SBoard{kCardSlot, kHdmi}}))));
}

TEST_F(LayerCommands, DeleteSendsTheCameraKindsForACameraLayerAndStillSendsWhenNothingMatched)
{
    SFull camera;
    camera.sourceType = 1;
    addLayers({SFull{}, camera});
    run(0x02, list(kScreen, 0, 4, 1, {u32Item(1)}));
    // Removing a camera layer adds kinds 63 and 71. An ordinary layer needs only kind 20.
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20, 63, 71}}));
    EXPECT_EQ(order(), (Ids{0}));

    // One list names a layer that doesn't exist, the other has no items. Both change nothing, yet
    // the command still sends, pushes and saves, so a host can't tell from the push alone that a
    // layer was removed.
    for (const Bytes& payload : {list(kScreen, 0, 4, 1, {u32Item(5)}), list(kScreen, 0, 4, 0)}) {
        forget();
        run(0x02, payload);
        EXPECT_EQ(order(), (Ids{0}));
        EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20}}));
        EXPECT_EQ(pushes.names(), (Names{{"CUpload0033", "CUpload0036"}}));
        EXPECT_EQ(saves(), 1u);
    }
}

TEST_F(LayerCommands, ClearRemovesEveryLayerAndPushesTheIdsButAnEmptyScreenIsOnlySaved)
{
    addLayers({SFull{}, SFull{}});
    run(0x03, {kScreen, 0, 0, 0});
    EXPECT_TRUE(order().empty());
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20}}));
    // Only the id list is pushed, without the CUpload0036 that a delete adds. The list is empty,
    // which is how the hosts learn that no layer is left.
    ASSERT_EQ(pushes.names(), (Names{{"CUpload0033"}}));
    EXPECT_TRUE(pushedIds(pushes.objects()[0]).empty());
    EXPECT_EQ(saves(), 1u);

    forget();
    // The screen is already empty, so nothing is sent or pushed, but the save request is still
    // made.
    run(0x03, {kScreen, 0, 0, 0});
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_EQ(saves(), 1u);
}

// ---- Move, windows, several layers

TEST_F(LayerCommands, MovePutsTheLayerAfterOrBeforeTheReference)
{
    // Header: screen, isLayerIdx, moveOp, item length; item 0 the reference, item 1 the moved one.
    const auto move = [](uint8_t moveOp, uint32_t reference, uint32_t moved) {
        Bytes p(24, 0);
        p[0] = kScreen;
        p[4] = 1;
        p[8] = moveOp;
        put(p, 12, 4, 4);
        // The payload ends at byte 24 so far, so these two writes append the reference and the
        // moved layer behind the header.
        put(p, 24, reference, 4);
        put(p, 28, moved, 4);
        return p;
    };
    addLayers({SFull{}, SFull{}, SFull{}});
    // Operation 1 places the layer at position 2 right after the one at position 0: 0, 1, 2
    // becomes 0, 2, 1.
    run(0x04, move(1, 0, 2));
    EXPECT_EQ(order(), (Ids{0, 2, 1}));
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20}}));
    ASSERT_EQ(pushes.names(), (Names{{"CUpload0033", "CUpload0036"}}));
    EXPECT_EQ(pushedIds(pushes.objects()[0]), (Ids{0, 2, 1}));
    // A move asks for saving twice, unlike the other commands tested here.
    EXPECT_EQ(saves(), 2u);

    layers().moveOGlayer(2, 1, true);  // back to 0, 1, 2
    // Operation 0 places it before the reference instead: 0, 1, 2 becomes 2, 0, 1.
    run(0x04, move(0, 0, 2));
    EXPECT_EQ(order(), (Ids{2, 0, 1}));

    forget();
    // Reference and moved layer are the same, so the order can't change and none of the follow-up
    // steps take place.
    run(0x04, move(1, 1, 1));
    EXPECT_EQ(order(), (Ids{2, 0, 1}));
    expectNothingDone();
}

TEST_F(LayerCommands, WindowsChangeOnlyTheRectanglesAndStatusAndRepeatsChangeNothing)
{
    addLayers({SFull{}, SFull{}});
    const SOGLayerInfoData before = layer(1);
    // The 52-byte window item holds the layer id, the status at byte 8, the window from byte 12
    // and the restore rectangle from byte 36.
    Bytes item(52, 0);
    put(item, 0, 1, 4);
    item[8] = 6;
    put(item, 12, static_cast<uint32_t>(-5), 4);
    put(item, 16, 15, 4);
    put(item, 20, 800, 4);
    put(item, 24, 600, 4);
    put(item, 36, 11, 4);
    put(item, 40, 12, 4);
    put(item, 44, 13, 4);
    put(item, 48, 14, 4);
    run(0x10, list(kScreen, 0, 52, 1, {item}));

    // Starts from the complete earlier record and replaces only what the command may touch, so a
    // change to another field, such as the source or the flags, makes the comparison fail.
    SOGLayerInfoData expected = before;
    expected.status = 6;
    expected.x = -5;
    expected.y = 15;
    expected.width = 800;
    expected.height = 600;
    expected.restoreX = 11;
    expected.restoreY = 12;
    expected.restoreWidth = 13;
    expected.restoreHeight = 14;
    EXPECT_EQ(layer(1), expected);
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20}}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0033", "CUpload0036"}}));
    EXPECT_EQ(saves(), 1u);

    forget();
    // The first item repeats the values already stored. The second is cut off after its id and
    // names a layer that doesn't exist. Together they count as no change.
    run(0x10, list(kScreen, 0, 52, 2, {item, u32Item(9)}));
    expectNothingDone();

    // A 28-byte item sets the restore rectangle to zero.
    run(0x10, list(kScreen, 0, 28, 1, {Bytes(item.begin(), item.begin() + 28)}));
    EXPECT_EQ(layer(1).restoreWidth, 0u);
    // The 28 bytes end exactly after the height, so the window itself is read in full and stays
    // 800 wide.
    EXPECT_EQ(layer(1).width, 800u);
}

TEST_F(LayerCommands, SetSeveralReplacesTheRecordButKeepsTheIdsTheHostDoesNotSend)
{
    ASSERT_NE(inputCard(kCardSlot), nullptr);
    addLayers({SFull{}, SFull{}});
    SOGLayerInfoData kept = layer(1);
    // The full item has no place for these three values. They are put into the layer directly, so
    // that replacing the whole record would visibly lose them.
    kept.OGLayerVideo.inputId = 4;
    kept.OGLayerVideo.bindId = 5;
    kept.transparency = 300;
    ASSERT_TRUE(layers().SetOGLayer(1, kept));
    forget();

    SFull change;
    change.layerId = 1;
    change.videoIdx = 1;
    // Bits 1, 4 and 5 are sent. The layer's port exists, so the valid bit 0x08 is added and 0x3A
    // is stored.
    change.flag = 0x32;  // camera bits kept, unlike the add
    change.width = 1000;
    change.aspectWidth = 4;
    // No layer has id 8, so the second item is passed over. It neither creates a layer nor stops
    // the first item from taking effect.
    run(0x05, list(kScreen, 0, 132, 2, {fullItem(change), fullItem({.layerId = 8})}));

    const SOGLayerInfoData stored = layer(1);
    EXPECT_EQ(stored.OGLayerVideo.videoIdx, 1);
    EXPECT_EQ(stored.OGLayerVideo.inputId, 4);
    EXPECT_EQ(stored.OGLayerVideo.bindId, 5);
    EXPECT_EQ(stored.transparency, 300);
    EXPECT_EQ(stored.flag, 0x3A);  // the port is there: valid
    EXPECT_EQ(stored.width, 1000u);
    EXPECT_EQ(stored.aspectRatioWidth, 4u);
    EXPECT_EQ(order(), (Ids{0, 1}));
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20, 24}}));
    // The set of layers and their order are the same as before, so only CUpload0036 is pushed and
    // the id list is left out.
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0036"}}));
    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(logs.count(spdlog::level::info, "CHostToArmFrame102705 cost"), 1u);
    EXPECT_TRUE(changes.take().empty());

    // The same again, by position: nothing changes, nothing follows.
    forget();
    // The item's first field is now read as position 1, which is the same layer. Its flag is sent
    // as 0x32 while the layer holds 0x3A, but the valid bit alone doesn't make this a change.
    run(0x05, list(kScreen, 1, 132, 1, {fullItem(change)}));
    expectNothingDone();
    EXPECT_EQ(logs.count("CHostToArmFrame102705 cost"), 0u);
}

// ---- Lock and aspect ratio

TEST_F(LayerCommands, LockTakesBitZeroOnlyAndSendsNothingToTheFpgas)
{
    addLayers({SFull{}});
    const auto lock = [](uint8_t bLock) {
        Bytes item(12, 0);
        item[8] = bLock;
        return list(kScreen, 0, 12, 1, {item});
    };
    run(0x12, lock(0x01));
    EXPECT_EQ(layer(0).flag & SOGLayerInfoData::kFlagLocked, SOGLayerInfoData::kFlagLocked);
    EXPECT_TRUE(sends().empty());
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0033", "CUpload0036"}}));
    EXPECT_EQ(saves(), 1u);

    forget();
    // Only bit 0 is looked at: 0x03 asks for the same lock as 0x01, so there is nothing to do.
    run(0x12, lock(0x03));  // already locked
    expectNothingDone();

    // All bits except bit 0 are set, and this unlocks the layer. Testing the byte for non-zero
    // would lock it instead.
    run(0x12, lock(0xFE));
    EXPECT_EQ(layer(0).flag & SOGLayerInfoData::kFlagLocked, 0);
}

TEST_F(LayerCommands, AspectRatioNeedsExactItemsAllInThePayload)
{
    addLayers({SFull{}, SFull{}});
    const auto item = [](uint32_t id, uint8_t ratio, uint32_t w, uint32_t h) {
        Bytes b(20, 0);
        put(b, 0, id, 4);
        b[8] = ratio;
        put(b, 12, w, 4);
        put(b, 16, h, 4);
        return b;
    };
    // Bit 0 of the ratio byte turns the keeping on: 0x03 has it, 0x02 doesn't. The width and
    // height are stored either way, so layer 1 gets 21:9 without keeping it.
    run(0x13, list(kScreen, 1, 20, 2, {item(0, 0x03, 4, 3), item(1, 0x02, 21, 9)}));
    EXPECT_EQ(layer(0).flag & SOGLayerInfoData::kFlagKeepAspectRatio, SOGLayerInfoData::kFlagKeepAspectRatio);
    EXPECT_EQ(layer(0).aspectRatioWidth, 4u);
    EXPECT_EQ(layer(0).aspectRatioHeight, 3u);
    EXPECT_EQ(layer(1).flag & SOGLayerInfoData::kFlagKeepAspectRatio, 0);
    EXPECT_EQ(layer(1).aspectRatioWidth, 21u);
    EXPECT_TRUE(sends().empty());
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0033", "CUpload0036"}}));
    EXPECT_EQ(saves(), 1u);

    // Here the item length must be exactly 20. The add command is more lenient and reads shorter
    // items with zeros for the rest.
    Bytes longer = item(0, 0, 1, 1);
    longer.resize(24);
    for (const Bytes& refused :
         {list(kScreen, 0, 24, 1, {longer}), list(kScreen, 0, 20, 3, {item(0, 0, 1, 1), item(1, 0, 1, 1)})}) {
        forget();
        run(0x13, refused);
        expectNothingDone();
        EXPECT_EQ(logs.count(spdlog::level::err, "SSetOGLayerAspectRatioData: subDataLen != layers.size()"), 1u);
        // The refusal covers the whole list. In the second payload the first two items are
        // complete, but because a third is announced and not sent, none is applied and layer 0
        // keeps its 4:3.
        EXPECT_EQ(layer(0).aspectRatioWidth, 4u);
    }
}

// ---- Sources

TEST_F(LayerCommands, NewSourcesAdjustTheCardsPictureAnnounceOnceAndSendTheLayers)
{
    ASSERT_NE(inputCard(kCardSlot), nullptr);
    ASSERT_NE(inputCard(kOtherSlot), nullptr);
    addLayers({SFull{}, SFull{}, SFull{}});
    // Layer 1 already shows what the second item names.
    tagSOGLayerVideo shown;
    shown.id = 1;
    // Input id, bind id, slot and port must all equal what sourceItem() writes, or the second item
    // would count as a change.
    shown.inputId = 7;
    shown.bindId = 8;
    shown.boardSlot = kOtherSlot;
    shown.boardType = kHdmi;
    shown.videoType = kPortType;
    ASSERT_TRUE(layers().SetOGLayerVideo(1, shown, true));
    forget();

    // Item 1 changes layer 0, item 2 repeats layer 1's source, item 3 has a source type that is
    // left alone.
    run(0x15, list(kScreen, 0, 48, 3,
                   {sourceItem(0, 0, kCardSlot, 1), sourceItem(1, 0, kOtherSlot, 0), sourceItem(2, 3, kOtherSlot, 1)}));

    const SOGLayerInfoData first = layer(0);
    EXPECT_EQ(first.OGLayerVideo.videoIdx, 1);
    EXPECT_EQ(first.OGLayerVideo.inputId, 7);
    EXPECT_EQ(first.OGLayerVideo.bindId, 8);
    // With its new source the layer takes its own size as the aspect ratio, so 640 by 360 replaces
    // the 16 by 9 it was added with.
    EXPECT_EQ(first.aspectRatioWidth, first.width);
    EXPECT_EQ(first.aspectRatioHeight, first.height);
    // The third item asked for port 1, but its source type is 3, so layer 2 stays on port 0.
    EXPECT_EQ(layer(2).OGLayerVideo.videoIdx, 0);
    EXPECT_EQ(changes.take(), (std::vector<int>{kScreen}));
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20, 71}}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0036"}}));
    EXPECT_EQ(saves(), 1u);
    // Once a layer changed, every later item's card gets its picture adjustment.
    auto expected = framekit::lanFrames(CArmToFpgaFrame::setVideoPictureAdjust_ex(kCardSlot, kHdmi));
    // One adjustment each for the second and third item. Neither of them changed its layer, but
    // both come after the first item, which did.
    for (int i = 0; i < 2; ++i) {
        const auto other = framekit::lanFrames(CArmToFpgaFrame::setVideoPictureAdjust_ex(kOtherSlot, kHdmi));
        expected.insert(expected.end(), other.begin(), other.end());
    }
    EXPECT_TRUE(containsRun(sentFrames(out), expected));
}

TEST_F(LayerCommands, SourcesWithoutChangeStillPushAndSaveAndBadListsAreRefused)
{
    addLayers({SFull{}});
    // An empty but well-formed list is accepted: nothing goes to the FPGAs, yet the layers are
    // pushed and saved.
    run(0x15, list(kScreen, 0, 48, 0));
    EXPECT_TRUE(sends().empty());
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0036"}}));
    EXPECT_EQ(saves(), 1u);
    EXPECT_TRUE(changes.take().empty());

    Bytes longer = sourceItem(0, 0, kOtherSlot, 1);
    longer.resize(52);
    // Three ways to be refused: a payload one byte short of the 24-byte header, items of 52
    // instead of 48 bytes, and two items announced with only one sent.
    for (const Bytes& refused : {Bytes(23, 0), list(kScreen, 0, 52, 1, {longer}),
                                 list(kScreen, 0, 48, 2, {sourceItem(0, 0, kOtherSlot, 1)})}) {
        forget();
        run(0x15, refused);
        expectNothingDone();
        EXPECT_EQ(logs.count(spdlog::level::err, "CHostToArmFrame102715"), 1u);
    }
    EXPECT_EQ(layer(0).OGLayerVideo.boardSlot, kCardSlot);

    // With 3D on, the switch goes with the layers.
    featurekit::set3D(*screen, 1);
    forget();
    run(0x15, list(kScreen, 0, 48, 1, {sourceItem(0, 0, kOtherSlot, 1)}));
    // The 3D kind 30 travels in the same send as the layers, whereas add and delete make a second
    // send for it.
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20, 30, 71}}));
}

TEST_F(LayerCommands, SwitchingALayerToAnotherPortTakesTheNewCardAndKeepsTheClip)
{
    auto* card = inputCard(kOtherSlot);
    ASSERT_NE(card, nullptr);
    SFull gone;
    // The layer starts out without a working source, so the switch has to take everything from the
    // new slot and can't rely on the old card.
    gone.slot = kCardSlot;  // no card there
    gone.clipId = 9;
    addLayers({SFull{}, gone});
    featurekit::set3D(*screen, 1);

    // The request is packed into eight bytes without gaps: the screen, the position in bytes 1 to
    // 4, the slot in bytes 5 and 6, and the port in byte 7.
    const auto switchTo = [](uint32_t position, uint16_t slot, uint8_t port) {
        Bytes p(8, 0);
        p[0] = kScreen;
        put(p, 1, position, 4);
        put(p, 5, slot, 2);
        p[7] = port;
        return p;
    };
    run(0x31, switchTo(1, kOtherSlot, 1));
    const SOGLayerInfoData moved = layer(1);
    EXPECT_EQ(moved.OGLayerVideo.boardSlot, kOtherSlot);
    // The request carries only a slot and a port number. Board type and video type are taken from
    // the card and port found there.
    EXPECT_EQ(moved.OGLayerVideo.boardType, kHdmi);
    EXPECT_EQ(moved.OGLayerVideo.videoType, kPortType);
    EXPECT_EQ(moved.OGLayerVideo.videoIdx, 1);
    EXPECT_EQ(moved.OGLayerVideo.clipId, 9);
    EXPECT_FALSE(moved.isValid());  // the port has no clip 9
    EXPECT_EQ(changes.take(), (std::vector<int>{kScreen}));
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{20, 71}}));  // no 3D switch here
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0036"}}));
    EXPECT_EQ(saves(), 1u);
    EXPECT_TRUE(containsRun(sentFrames(out),
                            framekit::lanFrames(CArmToFpgaFrame::setVideoPictureAdjust_ex(kOtherSlot, kHdmi))));

    struct Refusal {
        Bytes payload;
        const char* log;
    };
    // In order: a payload one byte too short, position 2 on a screen whose last position is 1, a
    // slot without a card, and port 5 on a card that has only ports 0 and 1. Each is stopped
    // before the layer is touched and logs its own error.
    const Refusal refusals[] = {
        {Bytes(7, 0), "CHostToArmFrame102731 pheader == nullptr"},
        {switchTo(2, kOtherSlot, 1), "CHostToArmFrame102731 layerIdx:2 out of range, layer size:2"},
        {switchTo(0, kIpSlot, 1), "CHostToArmFrame102731:1519"},
        {switchTo(0, kOtherSlot, 5), "CHostToArmFrame102731:1525"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.log);
        forget();
        run(0x31, r.payload);
        expectNothingDone();
        EXPECT_EQ(logs.count(spdlog::level::err, r.log), 1u);
    }
}

}  // namespace
