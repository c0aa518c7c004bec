/*
 * Checks which answers the upload thread pushes to the host when a board is plugged, pulled or
 * changed, and in what order. A test builds a hot-plug message, hands it straight to
 * onBoardHotPlug and reads the pushes back through the hand-off hook of IDataToHost, which
 * PushCapture turns into short texts that the case table can compare. The last test puts a second
 * upload thread behind that hook and looks at the packets it sends, to see how pushes are held and
 * joined during a device start. Hook, screens and device status are shared by the tests, so
 * whoever sets one puts it back.
 */
#include "core/upload/CActiveUploadDataThread.h"
#include "module/base/detectAnswer/CUploadSubBoardManager.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/CDetect0035.h"
#include "module/og/outputGroup/CDetectOutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "runtime/message/SelfMessager.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/support/BoardTestKit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>

using namespace hostframe_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Push = std::vector<std::string>;

namespace {
// Every push call, each as the descriptions of its objects in order.
struct PushCapture {
    // Empties both lists before installing the hook, because they are static and still hold what
    // an earlier capture took. Captures must not overlap: a second one would clear the lists of
    // the first, and the one destroyed first would remove the hook for both.
    PushCapture()
    {
        calls().clear();
        methods().clear();
        IDataToHost::setUploadHandOffForTesting(&PushCapture::take);
    }
    ~PushCapture() { IDataToHost::setUploadHandOffForTesting(nullptr); }
    // Static, because the hook is a plain function pointer and take() has no object to write to.
    // This list and methods() grow together, so entry i of one belongs to entry i of the other.
    static std::vector<Push>& calls()
    {
        static std::vector<Push> list;
        return list;
    }
    static std::vector<EUploadMethod>& methods()
    {
        static std::vector<EUploadMethod> list;
        return list;
    }
    // Writes the slot in decimal and the type in at least two hex digits, with nothing between
    // boards: slot 2 with type 0xa1 gives "@2/a1". An empty list adds nothing to the class name.
    static std::string cards(const std::list<SBoard>& boards)
    {
        std::string text;
        for (const SBoard& b : boards) {
            text += fmt::format("@{}/{:02x}", b.slot, static_cast<int>(b.type));
        }
        return text;
    }
    // The casts are tried one after the other, not as alternatives, and each that succeeds appends
    // its part to the class name: boards as in cards(), screens as "#" and the id. An object that
    // matches none of them stays a bare name.
    static std::string describe(IDataToHost& object)
    {
        std::string text = object.getClassName();
        if (auto* boards = dynamic_cast<CDetectSubBoard*>(&object)) {
            text += cards(boards->_getSubBoards());
        }
        if (auto* previews = dynamic_cast<CUploadPreviewBoard*>(&object)) {
            text += cards(previews->_getPreviewBoards());
        }
        if (auto* screens = dynamic_cast<CUploadOutputGrpoup*>(&object)) {
            for (auto id : screens->_getOutputGroups()) {
                text += fmt::format("#{}", id.getValue());
            }
        }
        if (auto* areas = dynamic_cast<CUpload0035*>(&object)) {
            for (const auto& entry : areas->getOutputPortAreas()) {
                text += fmt::format("#{}", entry.first.getValue());
            }
        }
        return text;
    }
    // One call of the hook becomes one Push, even for an empty list, so the result shows how
    // answers were grouped and not just which ones were sent. The objects are turned into text at
    // once and need not outlive the call.
    static void take(const IDataToHost::PushList& list, EUploadMethod how)
    {
        Push push;
        for (const auto& object : list) {
            push.push_back(describe(*object));
        }
        calls().push_back(push);
        methods().push_back(how);
    }
};

// A tuple names slot, type, set and flags, while the stored value takes the flags before the set.
// The board is the key, so a board listed twice keeps its last entry.
Message::tagSBoardHotPlug message(
    std::initializer_list<std::tuple<uint16_t, ESubBoardID, EBoardSET, std::set<ESubBoardChangeFlag>>> cards)
{
    Message::tagSBoardHotPlug m;
    for (const auto& [slot, type, set, flags] : cards) {
        m[SBoard{slot, type}] = {flags, set};
    }
    return m;
}
}  // namespace

// A chassis with one card of each kind and two screens (1 and 2).
class BoardHotPlugPush : public boardkit::BoardModelTest {
protected:
    // The base set-up runs before any card is put in service. If an ASSERT fails here, gtest skips
    // the test body, so no test runs on a chassis that lacks a card. Slots and types return in the
    // expected texts: the fibre card in slot 3 is "@3/80" there.
    void SetUp() override
    {
        boardkit::BoardModelTest::SetUp();
        ASSERT_NE(putInService<CInputBoardSimulator>(1, Board_HDMIx4In, BoardSet_Input), nullptr);
        ASSERT_NE(putInService<CVideoOutputBoardSimulator>(2, Board_HDMIx4Out, BoardSet_Output), nullptr);
        ASSERT_NE(putInService<COutputBoardSimulatorFiberx4_10G>(3, Board_10GFiber, BoardSet_Output), nullptr);
        ASSERT_NE(putInService<CNetportBoardSimulator>(4, Board_RJ45x8Netport, BoardSet_Output), nullptr);
        ASSERT_NE(putInService<CBackBoardSimulator>(20, Board_Back, BoardSet_Back), nullptr);
        ASSERT_NE(putInService<CPreviewBoardSimulator>(21, Board_PreViewOut, BoardSet_Preview), nullptr);
        screens()->NewOutputGroup(SScreenGroupId(1), OgScreenType_VideoPort);
        screens()->NewOutputGroup(SScreenGroupId(2), OgScreenType_VideoPort);
    }
    // The screens belong to the shared device and not to the fixture, so they would still be there
    // for the next test if they were not deleted.
    void TearDown() override
    {
        screens()->DeleteOutputGroup(SScreenGroupId(1));
        screens()->DeleteOutputGroup(SScreenGroupId(2));
        boardkit::BoardModelTest::TearDown();
    }
    static COutputGroupManger* screens()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }

    // The hook is in place for this one call. The result is copied out of the static list before
    // the capture ends, and every push must have been an active upload, whatever the message was.
    std::vector<Push> run(const Message::tagSBoardHotPlug& m)
    {
        PushCapture capture;
        upload.onBoardHotPlug(m);
        for (EUploadMethod method : PushCapture::methods()) {
            EXPECT_EQ(method, UploadMethod_Active);
        }
        return PushCapture::calls();
    }

    // The tests call it directly, although its constructor also subscribes to the hot-plug
    // message, as the first test shows.
    CActiveUploadDataThread upload;
};

TEST_F(BoardHotPlugPush, SubscribesLastAndUnsubscribesWhenDestroyed)
{
    // Searches by owner, because the fixture's own upload thread is subscribed under the same name
    // and would otherwise be found too. The result points into the registry, so it has to be read
    // while the subscription still exists.
    auto find = [](void* owner) -> const SMsgObjPriority* {
        auto& registry = SelfMessager::get_messagerObj_map<Message::tagSBoardHotPlug>();
        auto it = registry.find("board_hot_plug");
        if (it == registry.end()) {
            return nullptr;
        }
        for (const auto& [priority, subscription] : it->second) {
            if (subscription.obj.owner == owner) {
                return &priority;
            }
        }
        return nullptr;
    };
    auto other = std::make_unique<CActiveUploadDataThread>();
    const SMsgObjPriority* priority = find(other.get());
    ASSERT_NE(priority, nullptr);
    EXPECT_EQ(*priority, (SMsgObjPriority{255, 255}));
    // Keeps the bare address for the lookup after the thread is gone; it is compared and never
    // dereferenced.
    void* owner = other.get();
    other.reset();
    EXPECT_EQ(find(owner), nullptr);
}

// The field pushes lists the expected calls in order, and an empty list means that nothing may be
// pushed. The name ends up in the gtest name, so it has to be unique and free of spaces and
// punctuation.
struct HotPlugCase {
    const char* name;
    Message::tagSBoardHotPlug message;
    std::vector<Push> pushes;
};

class BoardHotPlugCases : public BoardHotPlugPush, public ::testing::WithParamInterface<HotPlugCase> {};

TEST_P(BoardHotPlugCases, PushesTheAnswersInTheirOrder)
{
    EXPECT_THAT(run(GetParam().message), ElementsAreArray(GetParam().pushes));
}

// The three pushes that open the answer to a start or a pull, one object in each. It must stay
// above kPlugged, which copies it, since these objects are initialised in the order of their
// definition.
const Push kPlugOrPull[] = {{"CUpload0062"}, {"CUpload0063"}, {"CUpload0002"}};

// Joins lists of calls end to end and never merges objects into one call: the three of kPlugged
// and four more give the seven that OutputCardStarted expects.
std::vector<Push> concat(std::initializer_list<std::vector<Push>> parts)
{
    std::vector<Push> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}
const std::vector<Push> kPlugged(std::begin(kPlugOrPull), std::end(kPlugOrPull));

// The outer braces hold the pushes, the inner ones the objects of one push: InputCardVideoInfo
// expects three pushes, the first with six objects, then one for each screen. Starts and pulls
// open with kPlugged, the other flags do not. Empty lists pin down what stays silent: a card the
// chassis lacks, the signal and HDCP flags, and a board without flags. LowerSlotFirst writes slot
// 4 before slot 3 and still expects 3 first, so the order in which a message was written does not
// matter.
INSTANTIATE_TEST_SUITE_P(
    Cards, BoardHotPlugCases,
    ::testing::Values(
        HotPlugCase{
            "OutputCardStarted", message({{2, Board_HDMIx4Out, BoardSet_Output, {SubBoardChange_StartDone}}}),
            concat({kPlugged,
                    {{"CUpload0035#1"}, {"CUpload0035#2"}, {"CUploadSubBoardManager@2/a1"}, {"CUpload00f0@2/a1"}}})},
        HotPlugCase{"InputCardPulled", message({{1, Board_HDMIx4In, BoardSet_Input, {SubBoardChange_PullOut}}}),
                    concat({kPlugged, {{"CUploadSubBoardManager@1/11"}, {"CUpload0036#1"}, {"CUpload0036#2"}}})},
        HotPlugCase{"BackBoardStarted", message({{20, Board_Back, BoardSet_Back, {SubBoardChange_StartDone}}}),
                    concat({kPlugged, {{"CUploadSubBoardManager@20/f1"}, {"CUpload01b0"}, {"CUpload00f0@20/f1"}}})},
        HotPlugCase{"InputCardVideoInfo",
                    message({{1, Board_HDMIx4In, BoardSet_Input, {SubBoardChange_VideoInfo}}}),
                    {{"CUpload0002@1/11", "CUpload0003@1/11", "CUpload0004@1/11", "CUpload0063@1/11",
                      "CUpload000c@1/11", "CUpload0027@1/11"},
                     {"CUpload0036#1"},
                     {"CUpload0036#2"}}},
        HotPlugCase{"VideoOutputCardVideoInfo",
                    message({{2, Board_HDMIx4Out, BoardSet_Output, {SubBoardChange_VideoInfo}}}),
                    {{"CUpload0064", "CUpload0090@2/a1"}}},
        HotPlugCase{"FibreCardVideoInfo",
                    message({{3, Board_10GFiber, BoardSet_Output, {SubBoardChange_VideoInfo}}}),
                    {{"CUpload00a0@3/80"}, {"CUpload00a1@3/80"}, {"CUpload0064"}}},
        HotPlugCase{"NetportCardVideoInfo",
                    message({{4, Board_RJ45x8Netport, BoardSet_Output, {SubBoardChange_VideoInfo}}}),
                    {{"CUpload00a1@4/82"}, {"CUpload0064"}}},
        HotPlugCase{"BackBoardVideoInfo",
                    message({{20, Board_Back, BoardSet_Back, {SubBoardChange_VideoInfo}}}),
                    {{"CUpload0066"}, {"CUpload0066"}}},
        HotPlugCase{"PreviewBoardVideoInfo",
                    message({{21, Board_PreViewOut, BoardSet_Preview, {SubBoardChange_VideoInfo}}}),
                    {{"CUpload009c@21/c1"}}},
        HotPlugCase{
            "UnknownCardVideoInfo", message({{9, Board_Audio, BoardSet_Audio, {SubBoardChange_VideoInfo}}}), {}},
        HotPlugCase{
            "TemperatureAndVersion",
            message({{3, Board_10GFiber, BoardSet_Output, {SubBoardChange_Temperature, SubBoardChange_Version}}}),
            {{"CUpload00f1@3/80"}, {"CUpload00f0@3/80"}}},
        HotPlugCase{"SignalAndHdcpAreIgnored",
                    message({{1, Board_HDMIx4In, BoardSet_Input, {SubBoardChange_Signal, SubBoardChange_Hdcp}},
                             {2, Board_HDMIx4Out, BoardSet_Output, {}}}),
                    {}},
        HotPlugCase{"LowerSlotFirst",
                    message({{4, Board_RJ45x8Netport, BoardSet_Output, {SubBoardChange_Temperature}},
                             {3, Board_10GFiber, BoardSet_Output, {SubBoardChange_Temperature}}}),
                    {{"CUpload00f1@3/80"}, {"CUpload00f1@4/82"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardHotPlugPush, LayerLogFollowsTheScreensOnceAlsoWithoutScreens)
{
    // Without screens the two CUpload0036 pushes of InputCardPulled fall away and four pushes
    // remain. The layer log line must still come exactly once, so it may not depend on there being
    // a screen.
    screens()->DeleteOutputGroup(SScreenGroupId(1));
    screens()->DeleteOutputGroup(SScreenGroupId(2));
    LogCapture log;
    EXPECT_THAT(run(message({{1, Board_HDMIx4In, BoardSet_Input, {SubBoardChange_PullOut}}})),
                ElementsAreArray(concat({kPlugged, {{"CUploadSubBoardManager@1/11"}}})));
    EXPECT_EQ(log.count(spdlog::level::info, "tarvik CActiveUploadDataThread setProtocolBlocks AHT_OGLayerInfo"), 1u);
}

TEST_F(BoardHotPlugPush, PulledCardIsNoLongerFoundForVideoAnswers)
{
    // Marks the input card as not valid but leaves it in the device. The lookup for its video
    // answers has to fail then, and the request ends in one log line without a push.
    CDeviceSimulator::getInstance()
        ->getSubBoardSimulator<CInputBoardSimulator*>(1, Board_HDMIx4In, 0)
        ->SetBoardValid(0);
    LogCapture log;
    PushCapture capture;
    upload.setBoardVideoInfo({1, Board_HDMIx4In}, 0x10, tagSInterface{});
    EXPECT_TRUE(PushCapture::calls().empty());
    EXPECT_EQ(log.count(spdlog::level::info, "setBoardVideoInfo"), 1u);
}

TEST_F(BoardHotPlugPush, VideoAnswersCarryTheGivenRequest)
{
    tagSInterface from;
    from.source = 4;
    std::vector<std::shared_ptr<IDataToHost>> pushed;
    // Keeps the pushed objects themselves, because this test asks for their command id and
    // interface, which the texts of PushCapture leave out. The list sits inside a function since a
    // local class cannot have static data members.
    struct Keep {
        static std::vector<std::shared_ptr<IDataToHost>>& all()
        {
            static std::vector<std::shared_ptr<IDataToHost>> list;
            return list;
        }
        static void take(const IDataToHost::PushList& list, EUploadMethod)
        {
            all().insert(all().end(), list.begin(), list.end());
        }
    };
    Keep::all().clear();
    IDataToHost::setUploadHandOffForTesting(&Keep::take);
    upload.setBoardVideoInfo({2, Board_HDMIx4Out}, 0x0123, from);
    // Removed before the ASSERT below, which leaves the test when it fails and would otherwise
    // leave the hook installed.
    IDataToHost::setUploadHandOffForTesting(nullptr);
    ASSERT_EQ(Keep::all().size(), 2u);
    for (const auto& object : Keep::all()) {
        EXPECT_EQ(object->getCmdID(), 0x0123);
        EXPECT_EQ(object->getInterface().source, 4);
    }
    Keep::all().clear();
}

namespace {
// One subscriber; every packet the upload thread sends it.
class CapturedTargets : public IUploadTargets {
public:
    // Holds a reference, so the vector must outlive the upload thread that owns this object. The
    // test below declares sent before receiver for that reason: it is destroyed after it.
    explicit CapturedTargets(std::vector<std::vector<uint8_t>>& sent) : m_sent(sent) {}
    // Gives one active connection that wants upload data, built anew on each call. Its bev is a
    // made-up non-null number that must not be dereferenced.
    std::vector<SHostConnection> getUploadDataTcpClientContexts() override
    {
        SHostConnection subscriber;
        subscriber.bev = reinterpret_cast<bufferevent*>(static_cast<uintptr_t>(0x1000));
        subscriber.generation = 1;
        subscriber.active = true;
        subscriber.activeUploadData = true;
        return {subscriber};
    }
    std::optional<SHostConnection> getTcpClientInfo(bufferevent* /*bev*/, uint64_t /*generation*/) override
    {
        return std::nullopt;
    }
    void setOutputFrame(const std::shared_ptr<SFrameWrapper>& frame) override { m_sent.push_back(frameBytes(*frame)); }

private:
    std::vector<std::vector<uint8_t>>& m_sent;
};

// The hook carries no context, so the receiving thread has to be reachable from a global. handOn()
// does not check it for null: set it before the hook is installed and clear it after the hook is
// removed.
CActiveUploadDataThread* g_receiver = nullptr;
void handOn(const IDataToHost::PushList& objects, EUploadMethod method)
{
    g_receiver->addSharedPtrPushObjAndActive(objects, method);
}

// How many answers of each id the packets carry (the id at answer bytes 4-5 of each first packet).
std::map<uint16_t, std::size_t> answersOf(const std::vector<std::vector<uint8_t>>& packets)
{
    std::map<uint16_t, std::size_t> answers;
    for (const auto& packet : packets) {
        // The size is tested first because it guards the reads behind it: the id lies at bytes 36
        // and 37, so 38 bytes are needed. Packets with something other than zero at byte 12 or in
        // the word at 22 are passed over, so they do not add to the count.
        if (packet.size() >= 32 + 6 && packet[12] == 0 && le16(packet, 22) == 0) {
            ++answers[static_cast<uint16_t>(le16(packet, 32 + 4))];
        }
    }
    return answers;
}
}  // namespace

// Cards that start one after the other while the device starts: the card pushes the device makes
// itself wait for the end of the start and take in the later ones, so the subscriber gets each
// kind once (the sub-board list on its own and in the cards' push, each station answer once for
// each card of the device); what reports a screen by its own field (0x0035) goes out at once.
TEST_F(BoardHotPlugPush, CardsStartingTogetherArePushedOnceForEachKind)
{
    std::vector<std::vector<uint8_t>> sent;
    CActiveUploadDataThread receiver(std::make_unique<CapturedTargets>(sent));
    g_receiver = &receiver;
    IDataToHost::setUploadHandOffForTesting(&handOn);
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    // Remembered and put back at the end, because the status belongs to the shared device.
    const bool wasStarting = hub->getDevicesWorkStatus(DeviceWorkStatus_Starting);
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, true);

    // Sends after each round, so that a push which does not wait for the end of the start would
    // show up in the packets. The output card's start reports screens 1 and 2, which makes two
    // answers in a round and four in all.
    for (int round = 0; round < 2; ++round) {
        upload.onBoardHotPlug(message({{1, Board_HDMIx4In, BoardSet_Input, {SubBoardChange_StartDone}}}));
        upload.onBoardHotPlug(message({{2, Board_HDMIx4Out, BoardSet_Output, {SubBoardChange_StartDone}}}));
        upload.onBoardHotPlug(message({{1, Board_HDMIx4In, BoardSet_Input, {SubBoardChange_VideoInfo}}}));
        receiver.fillFrameAndSend();
    }
    EXPECT_EQ(answersOf(sent), (std::map<uint16_t, std::size_t>{{0x0035, 4}})) << "only the screen areas";

    // Ending the start releases what was waiting, and the single send below must carry both rounds
    // joined. The packets so far are dropped first, so the later counts leave out the four screen
    // areas.
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, false);
    sent.clear();
    receiver.fillFrameAndSend();
    // The hook goes first, then the pointer it uses. No ASSERT stands between installing and
    // removing it, so a failed check cannot leave it behind.
    IDataToHost::setUploadHandOffForTesting(nullptr);
    g_receiver = nullptr;
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, wasStarting);

    // An id that never came makes at() throw, which fails the test; the hook and the device status
    // are already restored by then.
    const std::map<uint16_t, std::size_t> answers = answersOf(sent);
    const std::size_t boards = CDeviceSimulator::getInstance()->getSubBoardSimulatorsKey<CSubBoardSimulator*>(1).size();
    EXPECT_EQ(answers.at(0x0062), 2u);
    EXPECT_EQ(answers.at(0x00f0), 1u) << "one answer of both cards";
    EXPECT_EQ(answers.at(0x0036), 2u) << "one for each screen";
    // Compared with the number of cards the device reports, not with the two that started, since a
    // station answer comes for every card.
    for (const uint16_t station : {0x0005, 0x0006, 0x002a}) {
        EXPECT_EQ(answers.at(station), boards) << station;
    }
}
