// The camera and IP-card commands, created by their class names as the host parser does: their
// busy rules, their entry layouts and bounds, the steps each takes on the camera list, the cards,
// the screens and the hosts, and the few answers they give.
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostLoginGate.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/IPx2/CH2AFrameProcess.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcOnvifProcess.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/IPx2/IpcKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"
#include "tests/support/CapturedPushes.h"
#include "tests/support/LittleEndianBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace {

using namespace ipckit;
using namespace hostframe_test;
using lebytes::put;
using Frame = CArmToFpgaIPCFrame;
using Names = std::vector<std::vector<std::string>>;

constexpr uint16_t kIpSlot = 4097;
// Bit in the request's flags that asks for a reply. run() sets it by default; with flags 0 a
// refused command gives no answer.
constexpr uint8_t kAnswerWanted = 0x04;

// A length-prefixed camera entry of an add (006707, 006708) or, with an id, of a change (006709).
Bytes prefixedCamera(const std::string& name, const std::string& url, uint8_t type, int id = -1,
                     uint32_t nameLength = 0xFFFFFFFF, uint32_t urlLength = 0xFFFFFFFF)
{
    Bytes e(8, 0);
    // The default 0xFFFFFFFF stands for the real size. Another value is written as it is, so a
    // test can declare a length that the bytes do not back.
    put(e, 4, nameLength != 0xFFFFFFFF ? nameLength : static_cast<uint32_t>(name.size()), 4);
    e.insert(e.end(), name.begin(), name.end());
    // A change entry carries the id (and two filler bytes) in front of the type.
    const std::size_t at = id >= 0 ? 4 : 0;
    // Without an id the type is at 4 and the URL length at 12. The id takes bytes 4 and 5 and
    // moves everything behind it by four, to 8 and 16.
    Bytes middle(16 + at, 0);
    if (id >= 0) {
        put(middle, 4, static_cast<uint32_t>(id), 2);
    }
    middle[4 + at] = type;
    middle[5 + at] = 7;  // brand
    middle[6 + at] = 1;  // add method
    put(middle, 12 + at, urlLength != 0xFFFFFFFF ? urlLength : static_cast<uint32_t>(url.size()), 4);
    e.insert(e.end(), middle.begin(), middle.end());
    e.insert(e.end(), url.begin(), url.end());
    return e;
}

// A 20-byte list head with `count` and entry size `size`, then the entries.
Bytes listHead(uint16_t count, uint16_t size, const std::vector<Bytes>& entries)
{
    // The count at 10 and the entry size at 18 are written as given and not derived from the
    // entries, so a test can overstate either. Length-prefixed entries vary in size, and their
    // lists pass 0 as the entry size.
    Bytes b(20, 0);
    put(b, 10, count, 2);
    put(b, 18, size, 2);
    for (const Bytes& e : entries) {
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

// A fixed entry of 006702 (166 bytes of fields) or, with an id, of 006704 (168).
Bytes fixedCamera(const std::string& name, const std::string& url, uint8_t type, std::size_t size, int id = -1)
{
    // The name has 32 bytes, the type follows at 32 and the URL starts at 38, which leaves 166 -
    // 38 = 128 bytes for it; an id in front shifts all of them by two. Nothing is clipped here, so
    // the name and URL passed in must fit. A size above the fields leaves zero bytes at the end of
    // the entry.
    Bytes e(size, 0);
    const std::size_t at = id >= 0 ? 2 : 0;
    if (id >= 0) {
        put(e, 0, static_cast<uint32_t>(id), 2);
    }
    std::copy(name.begin(), name.end(), e.begin() + static_cast<std::ptrdiff_t>(at));
    e[at + 32] = type;
    e[at + 33] = 7;
    e[at + 34] = 1;
    std::copy(url.begin(), url.end(), e.begin() + static_cast<std::ptrdiff_t>(at + 38));
    return e;
}

// Wraps a real handler and keeps the frames it sends through response(), which would otherwise
// bypass the list that process() returns. run() needs both to see the complete set of answers.
template <class Handler>
class Probe : public Handler {
public:
    explicit Probe(std::string name) : Handler(std::move(name)) {}
    void response(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        if (frame) {
            sent.push_back(frameBytes(*frame));
        }
    }
    std::vector<Bytes> sent;
};

// The two parts of an answer that the tests compare. Defaulted equality lets a whole list of
// answers be checked at once; {13, 0} is status 13 with value 0.
struct SAnswer {
    uint16_t status;
    uint32_t value;
    bool operator==(const SAnswer&) const = default;
};
// The status is two bytes at 20 and the value four bytes at 16, both low byte first. at() throws
// on a frame that is too short, so a cut answer fails the test instead of being read past its end.
SAnswer answerOf(const Bytes& frame)
{
    return SAnswer{static_cast<uint16_t>(frame.at(20) | (frame.at(21) << 8)),
                   static_cast<uint32_t>(frame.at(16) | (frame.at(17) << 8) | (frame.at(18) << 16) |
                                         (static_cast<uint32_t>(frame.at(19)) << 24))};
}

// Runs host commands against one started IP card and records what they cause. run() builds a
// request frame, lets a handler process it and returns the answers. The effects land in separate
// records: FPGA frames in `out`, host pushes in `pushes`, screen parameters in `sent`, operations
// in `started` and saves in `logs`. Recorded operations do not run, so their busy marks stay set
// until a test clears them, and forgetEffects() has to come between two commands that would block
// each other.
class IpcCommandsTest : public IpcTest {
protected:
    void SetUp() override
    {
        IpcTest::SetUp();
        // Operations are recorded instead of started, so a search, verification or batch add never
        // proceeds on its own during a test. The hook captures this fixture and is therefore taken
        // out first in TearDown.
        CIpcOnvifProcess::setStarterForTesting(
            [this](const std::shared_ptr<CProcessBase>& op) { started.push_back(op); });
        card = putStarted<CInputBoardIPx2Simulator>(kIpSlot, EBoard_IPx2In, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        // Drops the frames that starting the card may have queued, so the counts in the tests
        // begin at zero.
        out.queued.clear();
    }
    void TearDown() override
    {
        CIpcOnvifProcess::setStarterForTesting(nullptr);
        // Joint configurations and decode mode are state of the card, which the tests change
        // directly. They are reset here before the base class tears down.
        card->getIpcJointListData()->ClearVideoInputBoardIpcJointVector();
        card->setIpcDecodeModeForTesting(0);
        IpcTest::TearDown();
    }

    // Runs one command as the parser does; the answers it returned or sent at once.
    template <class Handler>
    std::vector<SAnswer> run(uint16_t cmd, uint8_t sub, const Bytes& payload, uint8_t flags = kAnswerWanted,
                             uint8_t encoding = 1)
    {
        SHostFrame request;
        request.cmd = cmd;
        request.sub = sub;
        request.flags = flags;
        request.encoding = encoding;
        // A fixed, recognizable number: the batch-add test finds it again as the command id of the
        // operation it started.
        request.sn = 0x4321;
        request.payload = payload;
        Probe<Handler> handler("handler");
        handler.setFrameWrapper(makeFrame(request.bytes()));
        std::vector<SAnswer> answers;
        // Returned answers are listed first and those sent through response() after them, so the
        // order in the result is not necessarily the order in time.
        for (const auto& frame : handler.process()) {
            answers.push_back(answerOf(frameBytes(*frame)));
        }
        for (const Bytes& frame : handler.sent) {
            answers.push_back(answerOf(frame));
        }
        return answers;
    }
    // Counts queued frames whose byte 16 marks a command and whose byte 38 is the wanted type,
    // both measured behind the raw header. The check of byte 16 matters because other kinds of
    // frame may carry the same value at 38.
    std::size_t sentMessages(uint8_t type) const
    {
        std::size_t n = 0;
        for (const auto& wrapper : out.queued) {
            const uint8_t* f = wrapper->data.get() + CArmToFpgaFrame::kRawHeaderSize;
            n += (f[16] == Frame::kCommand && f[38] == type) ? 1 : 0;
        }
        return n;
    }
    // No parameter-save thread runs in these tests, so a save shows up as this warning. The count
    // depends on the exact text and starts again when forgetEffects() clears the logs.
    std::size_t saves() const { return logs.count(spdlog::level::warn, "SStoreParamItem: no parameter-save thread"); }
    std::vector<uint16_t> listed() const
    {
        std::vector<uint16_t> ids;
        cameras().GetVibIpcListID(ids);
        return ids;
    }
    // Clears the records and the three busy marks, but not the camera list, the joint
    // configurations or the screens. Tests rely on that to keep their setup while looking at one
    // command; the tables that need a fresh state call forget() and clear the card themselves.
    void forgetEffects()
    {
        out.queued.clear();
        pushes.clear();
        sent.sends.clear();
        logs.clear();
        started.clear();
        for (auto status :
             {DeviceWorkStatus_CameraSearch, DeviceWorkStatus_CameraVerify, DeviceWorkStatus_CameraBatchAdd}) {
            hub()->setDeviceWorkStatus(status, 0);
        }
    }
    // Two Ethernet ports on the card, index 0 and 1.
    CEthernetInputPortSimulator* port(uint8_t index)
    {
        // Looks for the port first, so repeated calls return the same one and a test can read back
        // what a command changed on it.
        auto* found = card->getPortSimulator<CEthernetInputPortSimulator*>(index);
        if (found == nullptr) {
            found = dynamic_cast<CEthernetInputPortSimulator*>(
                card->CreateInputPortSimulator(EVideoPortType{40}, SAllChipIdx(3), SFpgaChipPort(index)));
            // The board index is set equal to the chip port, so that 0 and 1 name the same port in
            // a request and in the lookup above.
            found->setPortIdxToBoard(index);
        }
        return found;
    }

    CInputBoardIPx2Simulator* card = nullptr;
    RecordingFpgaOutput out;
    CapturedPushes pushes;
    SentParams sent;
    LogCapture logs;
    std::vector<std::shared_ptr<CProcessBase>> started;
};

}  // namespace

// The factory looks handlers up by a string at run time, so a missing or misspelled registration
// is not caught by the compiler but gives a null pointer here. The class name must come back
// unchanged too.
TEST_F(IpcCommandsTest, EveryHandlerIsCreatedByItsName)
{
    for (const char* name :
         {"CHostToArmFrame006707", "CHostToArmFrame006702", "CHostToArmFrame006708", "CHostToArmFrame006703",
          "CHostToArmFrame006704", "CHostToArmFrame006709", "CHostToArmFrame006705", "CHostToArmFrame006706",
          "CHostToArmFrame046001", "CHostToArmFrame046002", "CHostToArmFrame046010", "CHostToArmFrame04e006",
          "CHostToArmFrame04e007", "CHostToArmFrame04e003", "CHostToArmFrame04e008", "CHostToArmFrame04e004",
          "CHostToArmFrame04e005"}) {
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        ASSERT_NE(handler, nullptr) << name;
        EXPECT_EQ(handler->getClassName(), name);
    }
}

// A running verification turns the whole camera-list family away: a second verification with
// status 13, the others with a log line only. A running search or batch add turns away a second
// one of its kind, and a search the card network commands.
TEST_F(IpcCommandsTest, BusyRules)
{
    // One listed camera is enough to notice a command that gets past its busy check: an add would
    // lengthen the list and the delete below, which names camera 2, would empty it.
    listCameras({2});
    struct Case {
        const char* name;
        EDeviceWorkStatus running;
        std::function<std::vector<SAnswer>()> command;
        std::vector<SAnswer> answers;
        const char* log;
    };
    // A complete, valid add, so the busy mark is the one reason for turning it away.
    const Bytes addOne = listHead(1, 0, {prefixedCamera("a", "rtsp://127.0.0.1/a", 1)});
    const std::vector<Case> cases{
        {"006702 during a verification",
         DeviceWorkStatus_CameraVerify,
         [&] { return run<CHostToArmFrame006702>(0x0067, 0x02, listHead(1, 166, {fixedCamera("a", "u", 1, 166)})); },
         {{13, 0}},
         "The device is undergoing verify onvif operations"},
        {"006708 during a verification",
         DeviceWorkStatus_CameraVerify,
         [&] { return run<CHostToArmFrame006708>(0x0067, 0x08, addOne); },
         {{13, 0}},
         "The device is undergoing verify onvif operations"},
        {"006707 during a verification",
         DeviceWorkStatus_CameraVerify,
         [&] { return run<CHostToArmFrame006707>(0x0067, 0x07, addOne); },
         {},
         "CHostToArmFrame006707 The device is undergoing verify onvif operations"},
        {"006703 during a verification",
         DeviceWorkStatus_CameraVerify,
         [&] {
             // The count 1 is at offset 10 and the id 2 at 18, so this would delete the listed
             // camera if it were carried out.
             return run<CHostToArmFrame006703>(0x0067, 0x03,
                                               Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0});
         },
         {},
         "The device is undergoing verify onvif operations"},
        {"006706 during a verification",
         DeviceWorkStatus_CameraVerify,
         [&] { return run<CHostToArmFrame006706>(0x0067, 0x06, {}); },
         {},
         "The device is undergoing verify onvif operations"},
        {"006705 during a verification",
         DeviceWorkStatus_CameraVerify,
         [&] { return run<CHostToArmFrame006705>(0x0067, 0x05, {}); },
         {},
         "The device is undergoing verify onvif operations"},
        {"006705 during a search",
         DeviceWorkStatus_CameraSearch,
         [&] { return run<CHostToArmFrame006705>(0x0067, 0x05, {}); },
         {{13, 0}},
         "The device is undergoing search onvif operations"},
        {"006707 during a batch add",
         DeviceWorkStatus_CameraBatchAdd,
         [&] { return run<CHostToArmFrame006707>(0x0067, 0x07, addOne); },
         {{13, 0}},
         "CHostToArmFrame006707 The device is undergoing batch add ipc operations"},
        {"046001 during a search",
         DeviceWorkStatus_CameraSearch,
         [&] { return run<CHostToArmFrame046001>(0x0460, 0x01, Bytes(20, 0)); },
         {},
         "The device is undergoing search or verify onvif operations"},
        {"046010 during a verification",
         DeviceWorkStatus_CameraVerify,
         [&] { return run<CHostToArmFrame046010>(0x0460, 0x10, Bytes(12, 0)); },
         {},
         "The device is undergoing search or verify onvif operations"},
    };
    // The mark is set by hand in place of a running operation. A refused command must log exactly
    // one error line, change nothing and leave the mark alone, since clearing it would let further
    // commands in while the operation is still running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetEffects();
        hub()->setDeviceWorkStatus(c.running, 1);
        EXPECT_EQ(c.command(), c.answers);
        EXPECT_EQ(logs.count(spdlog::level::err, c.log), 1u);
        EXPECT_EQ(listed(), (std::vector<uint16_t>{2}));
        EXPECT_TRUE(out.queued.empty());
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(saves(), 0u);
        EXPECT_TRUE(hub()->getDevicesWorkStatus(c.running)) << "the running operation keeps its mark";
        // forgetEffects() does this for the following case; after the last one this line leaves
        // the device idle.
        hub()->setDeviceWorkStatus(c.running, 0);
    }
}

// Outside counts and lengths: a name or URL above 2048 bytes, an entry size below its fields and a
// delete without ids are refused with status 10 and change nothing; a count above the entries
// present is cut to the whole entries.
TEST_F(IpcCommandsTest, BoundsOfHostCountsAndLengths)
{
    listCameras({2});
    // One byte over the limit; the end of this test shows that 2048 is still accepted.
    const std::string big(2049, 'x');
    struct Case {
        const char* name;
        std::function<std::vector<SAnswer>()> command;
    };
    const std::vector<Case> refused{
        {"006708 name of 2049",
         [&] { return run<CHostToArmFrame006708>(0x0067, 0x08, listHead(1, 0, {prefixedCamera(big, "u", 1)})); }},
        {"006707 URL of 2049",
         [&] { return run<CHostToArmFrame006707>(0x0067, 0x07, listHead(1, 0, {prefixedCamera("n", big, 1)})); }},
        {"006709 declared URL length 2049 without the bytes",
         [&] {
             // The URL is empty but declared as 2049 bytes. The refusal with status 10 comes from
             // the declared length; an entry that merely lacks bytes is dropped without an answer,
             // as the cut entry further down shows.
             return run<CHostToArmFrame006709>(0x0067, 0x09,
                                               listHead(1, 0, {prefixedCamera("n", "", 1, 2, 0xFFFFFFFF, 2049)}));
         }},
        {"006702 entry size 165",
         [&] { return run<CHostToArmFrame006702>(0x0067, 0x02, listHead(1, 165, {Bytes(165, 0)})); }},
        {"006704 entry size 167",
         [&] { return run<CHostToArmFrame006704>(0x0067, 0x04, listHead(1, 167, {Bytes(167, 0)})); }},
        {"006703 without ids",
         [&] {
             // The count says 3, but the payload ends at 12, before offset 18, where the ids
             // start.
             return run<CHostToArmFrame006703>(0x0067, 0x03, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0});
         }},
        {"006703 too short for its count", [&] { return run<CHostToArmFrame006703>(0x0067, 0x03, Bytes(8, 0)); }},
        {"046010 entry size 15",
         [&] {
             // A 12-byte head with the entry size at 6 and the count at 8, followed by one entry
             // of the declared 15 bytes. The size itself is refused here, not a lack of data.
             Bytes b(12 + 15, 0);
             b[6] = 15;
             b[8] = 1;
             return run<CHostToArmFrame046010>(0x0460, 0x10, b);
         }},
        {"04e004 without the id",
         [&] {
             // The configuration id takes bytes 8 and 9; with nine bytes its upper half is
             // missing.
             return run<CHostToArmFrame04e004>(0x04e0, 0x04, Bytes{0x01, 0x10, 0x24, 0, 0, 0, 0, 0, 1});
         }},
    };
    // Refused requests must have no effect at all. The two marks matter in particular: if a
    // refusal left one set, no operation would be running to clear it, and later camera commands
    // would be turned away.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        forgetEffects();
        EXPECT_EQ(c.command(), (std::vector<SAnswer>{{10, 0}}));
        EXPECT_EQ(listed(), (std::vector<uint16_t>{2}));
        EXPECT_TRUE(out.queued.empty());
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(saves(), 0u);
        EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraVerify));
        EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraBatchAdd));
    }
    // Without an answer asked for, the refusal is silent.
    forgetEffects();
    EXPECT_TRUE(run<CHostToArmFrame006708>(0x0067, 0x08, listHead(1, 0, {prefixedCamera(big, "u", 1)}), 0).empty());

    // A count of 5 over two whole entries and a cut third: two cameras, the third entry dropped.
    forgetEffects();
    // Three bytes are taken from the end of the URL while its length field keeps the old value, so
    // the entry reaches past the payload.
    Bytes cut = prefixedCamera("c", "rtsp://127.0.0.1/c", 1);
    cut.resize(cut.size() - 3);
    EXPECT_TRUE(run<CHostToArmFrame006707>(0x0067, 0x07,
                                           listHead(5, 0,
                                                    {prefixedCamera("a", "rtsp://127.0.0.1/a", 1),
                                                     prefixedCamera("b", "rtsp://127.0.0.1/b", 2), cut}))
                    .empty());
    // The two whole entries get the next ids, 3 and 4. Neither the declared count of 5 nor the cut
    // entry adds a camera.
    EXPECT_EQ(listed(), (std::vector<uint16_t>{2, 3, 4}));
    // A name of exactly 2048 bytes is taken.
    forgetEffects();
    // The preceding forgetEffects() is needed: the last add left the batch-add mark set, and this
    // one would otherwise be answered with status 13. The new camera gets id 5.
    run<CHostToArmFrame006707>(0x0067, 0x07, listHead(1, 0, {prefixedCamera(std::string(2048, 'n'), "u", 1)}));
    tagSVibIpcInfo taken;
    ASSERT_TRUE(cameras().GetVibIpcListByIpcID(5, taken));
    EXPECT_EQ(taken.name.size(), 2048u);
}

// An add without verification acts at once: cameras enter the list with the next ids, the cards
// get one message for both, the hosts are told and the list is saved. The batch-add operation is
// started in the same command and holds its mark until it ends.
TEST_F(IpcCommandsTest, BatchAddPutsTheCamerasInTheListAndOnTheCards)
{
    listCameras({2});
    EXPECT_TRUE(run<CHostToArmFrame006707>(0x0067, 0x07,
                                           listHead(2, 0,
                                                    {prefixedCamera("gate", "rtsp://u:p@127.0.0.1/g", 3),
                                                     prefixedCamera("yard", "rtsp://127.0.0.1/y", 4)}))
                    .empty());
    EXPECT_EQ(listed(), (std::vector<uint16_t>{2, 3, 4}));
    tagSVibIpcInfo gate;
    // Brand 7 and add method 1 are the fixed values that prefixedCamera() writes.
    ASSERT_TRUE(cameras().GetVibIpcListByIpcID(3, gate));
    EXPECT_EQ(gate.name, "gate");
    EXPECT_EQ(gate.url, "rtsp://u:p@127.0.0.1/g") << "a stored URL is unchanged";
    EXPECT_EQ(gate.type, 3);
    EXPECT_EQ(gate.brand, 7);
    EXPECT_EQ(gate.addMethod, 1);
    EXPECT_EQ(sentMessages(Frame::kAddCameras), 1u);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(dynamic_cast<CBatchAddIpc*>(started[0].get()), nullptr);
    // The operation carries the sequence number of the request, 0x4321, which run() set.
    EXPECT_EQ(started[0]->getCmdId(), 0x4321);
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0086"}, {"CUpload38b1"}}));
    EXPECT_EQ(pushes.methods(), (std::vector<EUploadMethod>{UploadMethod_Active, UploadMethod_Immediately}));
    EXPECT_EQ(saves(), 1u);
    EXPECT_TRUE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraBatchAdd)) << "until the operation ends";
}

// The adds with verification fill the verification copy and list and start the verification; the
// device's list and the cards are left to it.
TEST_F(IpcCommandsTest, AddsWithVerificationPrepareTheVerification)
{
    listCameras({2});
    // Both commands must prepare the same verification from their different entry layouts, so one
    // set of checks serves the two of them.
    for (const bool fixed : {true, false}) {
        SCOPED_TRACE(fixed ? "006702" : "006708");
        forgetEffects();
        // The fixed entries are 170 bytes long with 166 bytes of fields. The second camera is read
        // correctly only if the handler steps by the declared size and skips the four spare bytes.
        const auto answers =
            fixed ? run<CHostToArmFrame006702>(0x0067, 0x02,
                                               listHead(2, 170,
                                                        {fixedCamera("gate", "rtsp://127.0.0.1/g", 3, 170),
                                                         fixedCamera("yard", "rtsp://127.0.0.1/y", 4, 170)}))
                  : run<CHostToArmFrame006708>(0x0067, 0x08,
                                               listHead(2, 0,
                                                        {prefixedCamera("gate", "rtsp://127.0.0.1/g", 3),
                                                         prefixedCamera("yard", "rtsp://127.0.0.1/y", 4)}));
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraVerify));
        tagSVibIpcVerifyList verify;
        store().GetVibIpcVerifyListInfo(verify);
        ASSERT_EQ(verify.cameras.size(), 2u);
        // The ids continue after camera 2, but only in the verification list. Since the device's
        // own list does not grow, the second round gets 3 and 4 again.
        EXPECT_EQ(verify.cameras[0].id, 3);
        EXPECT_EQ(verify.cameras[0].name, "gate");
        EXPECT_EQ(verify.cameras[0].url, "rtsp://127.0.0.1/g");
        EXPECT_EQ(verify.cameras[1].id, 4);
        EXPECT_EQ(verify.cameras[1].type, 4);
        ASSERT_EQ(started.size(), 1u);
        auto* verification = dynamic_cast<CVerifyOnvif*>(started[0].get());
        ASSERT_NE(verification, nullptr);
        EXPECT_EQ(verification->getTotalTime(), 10000u);
        EXPECT_EQ(listed(), (std::vector<uint16_t>{2}));
        EXPECT_TRUE(out.queued.empty());
        EXPECT_TRUE(pushes.names().empty());
        // The recorded verification does not run and so does not give its mark back; it is cleared
        // by hand.
        hub()->setDeviceWorkStatus(DeviceWorkStatus_CameraVerify, 0);
    }
}

// The first request succeeds without an answer, and the search it starts is only recorded. Its
// mark therefore still stands when the second request arrives, which is refused with status 13.
TEST_F(IpcCommandsTest, SearchTakesItsMarkAndStartsTheSearch)
{
    EXPECT_TRUE(run<CHostToArmFrame006705>(0x0067, 0x05, {}).empty());
    EXPECT_TRUE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraSearch));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(dynamic_cast<CSearchOnvif*>(started[0].get()), nullptr);
    // A second search while the first runs: status 13 and nothing started.
    EXPECT_EQ(run<CHostToArmFrame006705>(0x0067, 0x05, {}), (std::vector<SAnswer>{{13, 0}}));
    EXPECT_EQ(started.size(), 1u);
}

// A change is compared with the stored camera, and the effects follow from what differs. A new URL
// or type makes the cards drop the camera and take it again, while a new name alone concerns just
// the hosts. The two commands differ when nothing changed: 006709 still saves, 006704 does not.
TEST_F(IpcCommandsTest, ChangeTable)
{
    struct Case {
        const char* name;
        bool fixed;
        std::string newName;
        std::string url;
        uint8_t type;
        std::size_t cardMessages;  // delete and add
        Names pushed;
        std::size_t saves;
    };
    const std::string url = "rtsp://127.0.0.1/c";
    const std::vector<Case> cases{
        {"006709 unchanged: only the save", false, "cam", url, 1, 0, {}, 1},
        {"006709 name only: the list pushed, no card message", false, "gate", url, 1, 0, {{"CUpload38b1"}}, 1},
        {"006709 URL: the cards drop and take the camera",
         false,
         "cam",
         "rtsp://127.0.0.1/d",
         1,
         2,
         {{"CUpload38b1"}},
         1},
        {"006704 unchanged: nothing", true, "cam", url, 1, 0, {}, 0},
        {"006704 type: cards, push and a deferred save", true, "cam", url, 5, 2, {{"CUpload38b1"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        for (uint16_t id : {2, 3}) {
            // Type 1, brand 7 and add method 1 match what the entry builders write. If they
            // differed, the cases named "unchanged" would count as changes.
            cameras().AddVibIpc(tagSVibIpcInfo{id, "cam", 1, 7, 1, url, 0});
        }
        forgetEffects();
        if (c.fixed) {
            run<CHostToArmFrame006704>(0x0067, 0x04, listHead(1, 168, {fixedCamera(c.newName, c.url, c.type, 168, 3)}));
        } else {
            // The entry addresses camera 3, the second in the list, so the id has to be looked up;
            // taking the first camera would leave 3 as it was and fail the checks below.
            run<CHostToArmFrame006709>(0x0067, 0x09, listHead(1, 0, {prefixedCamera(c.newName, c.url, c.type, 3)}));
        }
        // Both kinds are added up: 2 stands for one delete message and one add message, 0 for a
        // change the cards do not hear of.
        EXPECT_EQ(sentMessages(Frame::kDeleteCameras) + sentMessages(Frame::kAddCameras), c.cardMessages);
        EXPECT_EQ(pushes.names(), c.pushed);
        EXPECT_EQ(saves(), c.saves);
        tagSVibIpcInfo stored;
        ASSERT_TRUE(cameras().GetVibIpcListByIpcID(3, stored));
        EXPECT_EQ(stored.name, c.newName);
        EXPECT_EQ(stored.url, c.url);
        EXPECT_EQ(stored.type, c.type);
    }
}

// Delete: the camera leaves the list, the joint configurations and the screens; the cards drop it;
// the parameters follow what showed it.
TEST_F(IpcCommandsTest, DeleteTable)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> ids;
        bool shownOnScreen;
        bool inJointInUse;
        std::vector<uint16_t> left;
        std::set<int> params;  // empty: none sent
        Names pushed;
    };
    // The parameters depend on where the camera was shown: {20, 63, 71} for a screen layer, {63,
    // 70} for the joint configuration in use, none if it was shown nowhere. The last case mixes an
    // unlisted id and a repeated one into the request; neither disturbs the deletion of camera 3.
    const std::vector<Case> cases{
        {"count 0: only the save", {}, false, false, {2, 3}, {}, {}},
        {"an unlisted id: only the save", {9}, false, false, {2, 3}, {}, {}},
        {"shown nowhere: frames and pushes, no parameters",
         {3},
         false,
         false,
         {2},
         {},
         {{"CUpload0086"}, {"CUpload38b1"}}},
        {"shown on a screen",
         {3},
         true,
         false,
         {2},
         {20, 63, 71},
         {{"CUpload0086"}, {"CUpload38b1"}, {"CUpload0033"}, {"CUpload0036"}}},
        {"in the joint configuration in use",
         {9, 3, 3},
         false,
         true,
         {2},
         {63, 70},
         {{"CUpload0086"}, {"CUpload38b1"}, {"CUpload0021"}, {"CUpload0029"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        // Screens, joint configurations and decode mode are cleared one by one as well, because a
        // case that shows camera 3 somewhere would otherwise affect the parameters and pushes
        // expected of the next.
        hub()->getOgManger()->ClearOutputGroupVector();
        card->getIpcJointListData()->ClearVideoInputBoardIpcJointVector();
        card->setIpcDecodeModeForTesting(0);
        listCameras({2, 3});
        if (c.shownOnScreen) {
            setLayers(*screen(1)->getLayer(), {cameraLayer(3)});
        }
        if (c.inJointInUse) {
            tagSVibIpcJointInfo joint;
            uint16_t id = 0;
            // The order matters: the id is taken first, the configuration is entered under it,
            // then filled with cameras 3 and 2, and finally put in use. The decode mode is
            // switched last, so the card really shows the joint picture when the delete arrives.
            card->getIpcJointListData()->AddVibIpcJointID(id);
            joint.id = id;
            card->getIpcJointListData()->AddVibIpcJoint(joint);
            joint.ipcCnt = 2;
            joint.ipcs = {{1, 3, 0, 0, 0, 10, 10}, {2, 2, 0, 10, 0, 10, 10}};
            card->getIpcJointListData()->SetVibIpcJointInfo(id, joint);
            card->getIpcJointListData()->LoadVibIpcJoint(id);
            card->setIpcDecodeModeForTesting(CInputBoardIPx2Simulator::kDecodeJoints);
        }
        forgetEffects();
        // An 18-byte head with the count at 10; the ids follow as two bytes each. The upper byte
        // is written as 0, so this builder is good for ids up to 255.
        Bytes request(18, 0);
        put(request, 10, static_cast<uint32_t>(c.ids.size()), 2);
        for (uint16_t id : c.ids) {
            request.push_back(static_cast<uint8_t>(id));
            request.push_back(0);
        }
        EXPECT_TRUE(run<CHostToArmFrame006703>(0x0067, 0x03, request).empty());
        EXPECT_EQ(listed(), c.left);
        // A save is made even if no listed camera was named, as in the first two cases.
        EXPECT_EQ(saves(), 1u);
        // Two cameras left means nothing was deleted, and then the cards are not bothered.
        // Otherwise a single message is sent, even for the ids {9, 3, 3}.
        EXPECT_EQ(sentMessages(Frame::kDeleteCameras), c.left.size() == 2 ? 0u : 1u);
        if (c.params.empty()) {
            EXPECT_TRUE(sent.sends.empty());
        } else {
            ASSERT_EQ(sent.sends.size(), 1u);
            EXPECT_EQ(sent.sends[0].params, c.params);
        }
        EXPECT_EQ(pushes.names(), c.pushed);
        if (c.inJointInUse) {
            tagSVibIpcJointInfo joint;
            ASSERT_TRUE(card->getIpcJointListData()->GetVibCurrentIpcJointInfoInUse(joint));
            // Camera 3 is taken out of the configuration while camera 2 stays, and the
            // configuration remains in use.
            ASSERT_EQ(joint.ipcs.size(), 1u);
            EXPECT_EQ(joint.ipcs[0].ipcId, 2);
        }
        if (c.shownOnScreen) {
            EXPECT_TRUE(hub()->getOgManger()->getVectorOutputGroup().front()->getLayer()->GetOGLayersInfo().empty())
                << "the layer lost its camera";
        }
    }
}

// With an empty list the command does nothing and does not even save, unlike 006703 with a count
// of 0. With cameras listed it has the same effects as deleting a shown camera by id.
TEST_F(IpcCommandsTest, DeleteAll)
{
    EXPECT_TRUE(run<CHostToArmFrame006706>(0x0067, 0x06, {}).empty());
    EXPECT_TRUE(out.queued.empty()) << "an empty list: nothing";
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_EQ(saves(), 0u);

    listCameras({2, 3});
    setLayers(*screen(1)->getLayer(), {cameraLayer(3)});
    // Drops what the setup of the list and the layers may have caused, so the exact push list and
    // the single save below belong to the command.
    forgetEffects();
    run<CHostToArmFrame006706>(0x0067, 0x06, {});
    EXPECT_TRUE(listed().empty());
    // One message covers both cameras.
    EXPECT_EQ(sentMessages(Frame::kDeleteCameras), 1u);
    ASSERT_EQ(sent.sends.size(), 1u);
    EXPECT_EQ(sent.sends[0].params, (std::set<int>{20, 63, 71}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0086"}, {"CUpload38b1"}, {"CUpload0033"}, {"CUpload0036"}}));
    EXPECT_EQ(saves(), 1u) << "the emptied list is saved";
}

// The two network commands differ in their rules. 046001 sets one port, tells the hosts and does
// nothing if the setting is the one in force. 046010 sets several ports, does not push, and sends
// its frame even when nothing changed; just the save depends on a change.
TEST_F(IpcCommandsTest, CardNetworkCommands)
{
    port(0);
    port(1);
    // Slot at 0, board type at 2, port index at 5, the DHCP switch at 6, then address, mask and
    // gateway of four bytes each from 7 to 18.
    Bytes one(20, 0);
    put(one, 0, kIpSlot, 2);
    one[2] = 0x24;
    one[5] = 1;  // port 1
    one[6] = 0;  // static
    const Bytes address{10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 0, 1};
    std::copy(address.begin(), address.end(), one.begin() + 7);
    EXPECT_TRUE(run<CHostToArmFrame046001>(0x0460, 0x01, one).empty());
    EXPECT_EQ(sentMessages(Frame::kNetwork), 1u);
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0020"}}));
    EXPECT_EQ(saves(), 1u) << "a deferred save of the card";
    EXPECT_EQ(port(1)->GetVideoPortNetwork().ip, (SIpv4{10, 1, 2, 3}));
    forgetEffects();
    run<CHostToArmFrame046001>(0x0460, 0x01, one);
    EXPECT_TRUE(out.queued.empty()) << "the same setting again: nothing";
    EXPECT_TRUE(pushes.names().empty());

    // Several ports: a port the card lacks is skipped; the frame goes out whatever changed.
    forgetEffects();
    // The 12-byte head has the slot at 0, the board type at 2, the entry size at 6 and the count
    // at 8. In an entry the port index is at 1, the DHCP switch at 2 and the address block starts
    // at 3.
    Bytes many(12, 0);
    put(many, 0, kIpSlot, 2);
    many[2] = 0x24;
    put(many, 6, 18, 2);
    many[8] = 2;
    Bytes entry(18, 0);
    // The unknown port comes first on purpose: port 0 is reached only if the handler skips this
    // entry and goes on to the next.
    entry[1] = 5;  // no such port
    many.insert(many.end(), entry.begin(), entry.end());
    entry[1] = 0;
    entry[2] = 0;
    std::copy(address.begin(), address.end(), entry.begin() + 3);
    entry[6] = 9;
    many.insert(many.end(), entry.begin(), entry.end());
    EXPECT_TRUE(run<CHostToArmFrame046010>(0x0460, 0x10, many).empty());
    EXPECT_EQ(port(0)->GetVideoPortNetwork().ip, (SIpv4{10, 1, 2, 9}));
    EXPECT_EQ(sentMessages(Frame::kNetwork), 1u);
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_EQ(saves(), 1u);
    forgetEffects();
    // The repeat separates the two effects: the frame is queued again, but there is nothing new to
    // save.
    run<CHostToArmFrame046010>(0x0460, 0x10, many);
    EXPECT_EQ(sentMessages(Frame::kNetwork), 1u) << "unchanged: still sent";
    EXPECT_EQ(saves(), 0u);
}

// Setting the mode the card already has does nothing. A real change saves, pushes 0024 and sends
// parameters 63 and 70; if screens show cameras through this card, 20 and 71 join them and the
// layers of those screens are pushed as well.
TEST_F(IpcCommandsTest, DecodeModeCommand)
{
    // The mode is the last of the nine bytes, at 8, behind the slot and the board type.
    Bytes request(9, 0);
    put(request, 0, kIpSlot, 2);
    request[2] = 0x24;
    request[8] = 0;
    run<CHostToArmFrame046002>(0x0460, 0x02, request);
    EXPECT_TRUE(sent.sends.empty()) << "the mode it has: nothing";
    EXPECT_EQ(saves(), 0u);

    request[8] = 1;
    run<CHostToArmFrame046002>(0x0460, 0x02, request);
    EXPECT_EQ(card->GetIpcDecodeMode(), 1);
    EXPECT_EQ(saves(), 1u);
    ASSERT_EQ(sent.sends.size(), 1u);
    EXPECT_EQ(sent.sends[0].params, (std::set<int>{63, 70}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0024"}}));

    // Two screens fed by the card.
    forgetEffects();
    // The second argument binds the layer to this card's slot, which makes the screen one that the
    // card feeds. In the first half of the test there was no such screen.
    setLayers(*screen(1)->getLayer(), {cameraLayer(3, kIpSlot)});
    setLayers(*screen(2)->getLayer(), {cameraLayer(4, kIpSlot)});
    listCameras({3, 4});
    forgetEffects();
    request[8] = 0;
    run<CHostToArmFrame046002>(0x0460, 0x02, request);
    ASSERT_EQ(sent.sends.size(), 1u);
    EXPECT_EQ(sent.sends[0].params, (std::set<int>{20, 63, 70, 71}));
    // The hosts get 0024 first and then one pair per screen, with 0036 ahead of 0033 inside the
    // pair.
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0024"}, {"CUpload0036", "CUpload0033"}, {"CUpload0036", "CUpload0033"}}));
}

// Follows configurations 2 and 3 through create, rename, put in use and delete. The parameters 63
// and 70 go out only when the configuration in use changes: when 2 is picked and when it is
// deleted, but not for a repeated pick or for deleting 3.
TEST_F(IpcCommandsTest, JointCommandSteps)
{
    Bytes head(10, 0);
    put(head, 0, kIpSlot, 2);
    head[2] = 0x24;
    // Builds the requests that end in a name. Create has a 12-byte head with the length at 8;
    // rename needs the configuration id there, so its head is 16 bytes and the length sits at 12.
    auto withName = [&](std::size_t headSize, std::size_t lengthAt, const std::string& name) {
        Bytes b(headSize, 0);
        put(b, 0, kIpSlot, 2);
        b[2] = 0x24;
        put(b, lengthAt, static_cast<uint32_t>(name.size()), 4);
        b.insert(b.end(), name.begin(), name.end());
        return b;
    };
    // Create: the answer carries the new id; neither is put in use.
    EXPECT_EQ(run<CHostToArmFrame04e006>(0x04e0, 0x06, withName(12, 8, "wall")), (std::vector<SAnswer>{{0, 2}}));
    // A name of exactly 2048 bytes is accepted and gets the next id, 3. The answer's value field
    // is how the host learns the id.
    EXPECT_EQ(run<CHostToArmFrame04e006>(0x04e0, 0x06, withName(12, 8, std::string(2048, 'w'))),
              (std::vector<SAnswer>{{0, 3}}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0021"}, {"CUpload0029"}, {"CUpload0021"}, {"CUpload0029"}}));
    EXPECT_EQ(saves(), 2u);
    // Preset to an id that does not exist, so the 0 below shows that creating a configuration does
    // not select it.
    uint16_t inUse = 9;
    card->getIpcJointListData()->GetVibIpcJointCurrentIDInUse(inUse);
    EXPECT_EQ(inUse, 0);
    forgetEffects();
    EXPECT_EQ(run<CHostToArmFrame04e006>(0x04e0, 0x06, withName(12, 8, std::string(2049, 'w'))),
              (std::vector<SAnswer>{{10, 0}}));
    EXPECT_EQ(logs.count(spdlog::level::err, "CHostToArmFrame04e006 ipc nameLen:2049 is too long"), 1u);
    EXPECT_EQ(card->getIpcJointListData()->GetVibIpcJointVectorCnt(), 2u);

    // Rename with a length-prefixed name: only a too long name answers.
    forgetEffects();
    Bytes rename = withName(16, 12, "hall");
    // Writes configuration id 2 into the gap that withName() leaves between the board type and the
    // name length.
    put(rename, 8, 2, 2);
    EXPECT_TRUE(run<CHostToArmFrame04e008>(0x04e0, 0x08, rename).empty());
    tagSVibIpcJointInfo joint;
    ASSERT_TRUE(card->getIpcJointListData()->GetVibIpcJointInfoByID(2, joint));
    EXPECT_EQ(joint.name, "hall");
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0029"}}));
    // The id is left at 0 here, but the answer is still status 10, the one given for a name that
    // is too long.
    EXPECT_EQ(run<CHostToArmFrame04e008>(0x04e0, 0x08, withName(16, 12, std::string(2049, 'h'))),
              (std::vector<SAnswer>{{10, 0}}));

    // Put in use, then delete it: the layers are sent again each time.
    forgetEffects();
    // The ten-byte form shared by "put in use" and "delete": slot, board type and the
    // configuration id at 8.
    Bytes pick = head;
    put(pick, 8, 2, 2);
    EXPECT_TRUE(run<CHostToArmFrame04e005>(0x04e0, 0x05, pick).empty());
    ASSERT_EQ(sent.sends.size(), 1u);
    EXPECT_EQ(sent.sends[0].params, (std::set<int>{63, 70}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0021"}}));
    forgetEffects();
    // Picking the configuration in use again neither sends parameters nor saves.
    run<CHostToArmFrame04e005>(0x04e0, 0x05, pick);
    EXPECT_TRUE(sent.sends.empty()) << "already in use: nothing";
    EXPECT_EQ(saves(), 0u);
    forgetEffects();
    EXPECT_TRUE(run<CHostToArmFrame04e004>(0x04e0, 0x04, pick).empty());
    // Deleting the configuration in use leaves none selected; the list does not fall back to
    // configuration 3, which still exists at this point.
    card->getIpcJointListData()->GetVibIpcJointCurrentIDInUse(inUse);
    EXPECT_EQ(inUse, 0);
    ASSERT_EQ(sent.sends.size(), 1u);
    EXPECT_EQ(sent.sends[0].params, (std::set<int>{63, 70}));
    EXPECT_EQ(saves(), 1u);
    // Deleting one not in use: saved and pushed, no parameters.
    forgetEffects();
    Bytes other = head;
    put(other, 8, 3, 2);
    run<CHostToArmFrame04e004>(0x04e0, 0x04, other);
    EXPECT_TRUE(sent.sends.empty());
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0021"}}));
    EXPECT_EQ(card->getIpcJointListData()->GetVibIpcJointVectorCnt(), 0u);
}

// The request holds two configurations, of which the first names an unknown id. That one is passed
// over without an answer and the second is still replaced. Since the second is in use, parameters
// are sent as well; sending the same request again has no effect.
TEST_F(IpcCommandsTest, ReplacingJointConfigurations)
{
    CIpcJointListData* joints = card->getIpcJointListData();
    for (int i = 0; i < 2; ++i) {
        uint16_t id = 0;
        joints->AddVibIpcJointID(id);
        joints->AddVibIpcJoint(tagSVibIpcJointInfo{id, "j", 0, 0, 0, 0, 0, {}});
    }
    // The two configurations got ids 2 and 3; 3 is put in use, so that replacing it has to reach
    // the screens.
    joints->LoadVibIpcJoint(3);
    // One configuration in the request: a 12-byte head with the id at 4 and the name length at 8,
    // the name, a fixed part of 32 bytes and 22 bytes per camera. With a four-letter name and one
    // camera that is 12 + 4 + 32 + 22 = 70 bytes. Fields not set here stay zero.
    auto block = [](uint16_t id, const std::string& name, uint16_t ipcId) {
        Bytes b(12, 0);
        put(b, 4, id, 2);
        put(b, 8, static_cast<uint32_t>(name.size()), 4);
        b.insert(b.end(), name.begin(), name.end());
        Bytes rest(32, 0);
        put(rest, 11, 1, 2);     // rows
        put(rest, 13, 2, 2);     // columns
        put(rest, 15, 3840, 4);  // total width
        put(rest, 19, 1080, 4);
        // This count says how many 22-byte camera records follow, and so where the next
        // configuration begins.
        rest[23] = 1;  // one camera
        b.insert(b.end(), rest.begin(), rest.end());
        Bytes camera(22, 0);
        put(camera, 0, 1, 2);
        put(camera, 2, ipcId, 2);
        put(camera, 14, 1920, 4);
        put(camera, 18, 1080, 4);
        b.insert(b.end(), camera.begin(), camera.end());
        return b;
    };
    Bytes request(16, 0);
    put(request, 0, kIpSlot, 2);
    request[2] = 0x24;
    request[8] = 2;
    // The unknown id 9 goes first, so configuration 3 is found only if the handler steps over the
    // whole 70 bytes of the block it does not use.
    for (const Bytes& b : {block(9, "none", 5), block(3, "used", 5)}) {
        request.insert(request.end(), b.begin(), b.end());
    }
    EXPECT_TRUE(run<CHostToArmFrame04e007>(0x04e0, 0x07, request).empty());
    tagSVibIpcJointInfo used;
    ASSERT_TRUE(joints->GetVibIpcJointInfoByID(3, used));
    EXPECT_EQ(used.name, "used");
    EXPECT_EQ(used.column, 2);
    EXPECT_EQ(used.totalWidth, 3840u);
    ASSERT_EQ(used.ipcs.size(), 1u);
    EXPECT_EQ(used.ipcs[0].ipcId, 5);
    EXPECT_EQ(used.ipcs[0].width, 1920u);
    ASSERT_EQ(sent.sends.size(), 1u);
    EXPECT_EQ(sent.sends[0].params, (std::set<int>{63, 70}));
    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0029"}}));
    forgetEffects();
    // The comparison is with the content stored a moment ago; equal content is neither pushed nor
    // saved.
    run<CHostToArmFrame04e007>(0x04e0, 0x07, request);
    EXPECT_TRUE(pushes.names().empty()) << "unchanged: nothing";
    EXPECT_EQ(saves(), 0u);
}

// While the stored login flag is set, a peer that has not logged in is refused before the
// command runs (status 54 when it asked for an answer), for the handlers of both groups.
TEST_F(IpcCommandsTest, TheLoginGateComesFirst)
{
    // Stands in for the stored login flag. The hook is static and outlives this test, so it is
    // removed again at the end; left in place it would affect the tests that follow.
    CHostLoginGate::setLoginFlagHook([] { return uint8_t{1}; });
    listCameras({2});
    // Builds the frame itself instead of using run(), because the gate judges the peer and the
    // frame therefore needs a sender address.
    auto refused = [](CHostToArmBaseFrame& handler, uint16_t cmd, uint8_t sub, const Bytes& payload) {
        SHostFrame request;
        request.cmd = cmd;
        request.sub = sub;
        request.flags = kAnswerWanted;
        request.payload = payload;
        auto frame = makeFrame(request.bytes());
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(5000);
        inet_pton(AF_INET, "10.1.2.3", &from.sin_addr);
        // The address is copied as raw bytes into the frame's buffer, with family, port and
        // address in the socket layout and network byte order.
        std::memcpy(frame->interface.peerAddress, &from, sizeof(from));
        handler.setFrameWrapper(frame);
        const auto answers = handler.process();
        // Anything but exactly one answer gives 0xFFFF, which cannot pass for the expected status,
        // so a missing or doubled answer fails the comparison.
        return answers.size() == 1 ? answerOf(frameBytes(*answers.front())).status : 0xFFFF;
    };
    // A valid delete of the listed camera 2: count 1 at offset 10, id at 18. The list stays
    // unchanged because of the gate and not because the request is malformed.
    Bytes request(20, 0);
    put(request, 10, 1, 2);
    request[18] = 2;
    CHostToArmFrame006703 remove("CHostToArmFrame006703");
    EXPECT_EQ(refused(remove, 0x0067, 0x03, request), CHostLoginGate::kStatusLoginRequired);
    EXPECT_EQ(listed(), (std::vector<uint16_t>{2}));
    CHostToArmFrame04e006 create("CHostToArmFrame04e006");
    Bytes name(12, 0);
    put(name, 0, kIpSlot, 2);
    name[2] = 0x24;
    EXPECT_EQ(refused(create, 0x04e0, 0x06, name), CHostLoginGate::kStatusLoginRequired);
    EXPECT_EQ(card->getIpcJointListData()->GetVibIpcJointVectorCnt(), 0u);
    EXPECT_EQ(saves(), 0u);
    CHostLoginGate::setLoginFlagHook(nullptr);
}
