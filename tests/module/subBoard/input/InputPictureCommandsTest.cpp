// The ten picture commands of the input ports: the all-ports form (which cards are skipped,
// listed in the push, sent and saved), the one-port form and its failures, and the payload.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "support/CapturedPushes.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/subBoard/input/InputCommandKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <set>
#include <string>
#include <vector>

using hostframe_test::LogCapture;
using hostframe_test::SHostFrame;
using inputkit::CapturedSaves;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::kSlot;
using inputkit::SPort;
using inputkit::videoData;

namespace {

// Runs the picture commands 0x0440 to 0x0449 against three cards in neighbouring slots, two HDMI
// cards and one of the IP type, each with two ports. The command helper turns a command's class
// name and its arguments into a frame, and the test then compares three views of the result: the
// cards named in the push, the slots that got FPGA frames and the cards handed to the store. These
// views can differ for one command, so each is checked by itself. Preparing commands have to run
// before the recorders are made, since a recorder is meant to see a single command.
constexpr ESubBoardID kHdmi = Board_HDMIx4In;
constexpr ESubBoardID kIp = EBoard_IPx2In;
constexpr uint16_t kSlotB = kSlot + 1;
constexpr uint16_t kSlotIp = kSlot + 2;
constexpr uint16_t kSequence = 0x2468;

// Builds the 8-byte payload: slot (little-endian), board type, board index 9, video type 17, port
// index, value (little-endian). A payloadLength of 7 drops the value's high byte, 6 drops the
// whole value.
SHostFrame command(const std::string& className, uint16_t slot, ESubBoardID type, uint8_t videoIdx, uint16_t value,
                   std::size_t payloadLength = 8)
{
    SHostFrame f;
    // "CHostToArmFrame" is 15 characters long, so the four after it are the command number in hex:
    // "CHostToArmFrame044600" gives 0x0446.
    f.cmd = static_cast<uint16_t>(std::stoul(className.substr(15, 4), nullptr, 16));
    f.sub = 0x00;
    f.sn = kSequence;
    f.flags = 0x04;  // an answer asked for: none comes
    f.payload = {
        static_cast<uint8_t>(slot),  static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>(type), 9, 17, videoIdx,
        static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    f.payload.resize(payloadLength);
    return f;
}

// Fixture with the three cards and a frame recorder. The card pointers are null if a card did not
// start, so tests assert them before use.
class InputPictureCommands : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        // Done before the cards are put in, so no setting saved by an earlier test is loaded and
        // the values start from their defaults.
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard", ec);
        m_a = card(kSlot, kHdmi);
        m_b = card(kSlotB, kHdmi);
        m_ip = card(kSlotIp, kIp);
    }

    // A card of two ports; the IP card is played by the same class under the IP card's type.
    CInputBoardSimulator* card(uint16_t slot, ESubBoardID type)
    {
        auto* c = putStarted<CInputBoardSimulatorHDMI1_3x4>(slot, type, BoardSet_Input);
        if (c != nullptr) {
            // The record describes two default ports for chip 0 of this slot. Numbering follows
            // it, because tests and commands find a port by its index.
            c->updateVideoInfo(CRecord(chipRecord(type, 0, videoData(560, std::vector<SPort>(2)), slot)).view());
            c->updateAllPortIdx();
        }
        return c;
    }
    static CVideoSource& source(CInputBoardSimulator* c, uint8_t idx)
    {
        return *c->getPortSimulator<CInputPortSimulator*>(idx)->getVideoSource();
    }

    // The cards the one push of a command names.
    static std::list<SBoard> pushedCards(const CapturedPushes& pushes)
    {
        // Also checks what holds for each push here: one call with one object, sent actively, with
        // the command's sequence number although no answer is returned.
        const auto calls = pushes.objects();
        EXPECT_EQ(calls.size(), 1u);
        if (calls.size() != 1 || calls[0].size() != 1) {
            // A card that no test expects, so a wrong number of pushes also fails the caller's
            // comparison, even where the caller expects an empty list.
            return {{0xDEAD, Board_Invalid}};
        }
        auto* push = dynamic_cast<CUpload0007*>(calls[0][0].get());
        EXPECT_NE(push, nullptr);
        EXPECT_EQ(pushes.methods(), std::vector<EUploadMethod>{UploadMethod_Active});
        EXPECT_EQ(calls[0][0]->getCmdID(), kSequence);
        return push != nullptr ? push->getInputBoards() : std::list<SBoard>{};
    }
    // Expects one save request, and not an immediate one. After a failed count it gives an empty
    // set instead of reading past the end.
    static std::set<IBaseStoreParam*> savedCards(const CapturedSaves& saves)
    {
        const auto all = saves.all();
        EXPECT_EQ(all.size(), 1u);
        EXPECT_TRUE(all.empty() || !all[0].immediate);
        return all.empty() ? std::set<IBaseStoreParam*>{} : all[0].params;
    }
    std::set<uint16_t> sentSlots() const
    {
        // Turning the list into a set drops order and repeats: several frames to one card count as
        // one slot.
        const std::vector<uint16_t> slots = inputkit::frameSlots(m_fpga);
        return {slots.begin(), slots.end()};
    }

    CInputBoardSimulator* m_a = nullptr;
    CInputBoardSimulator* m_b = nullptr;
    CInputBoardSimulator* m_ip = nullptr;
    RecordingFpgaOutput m_fpga;
};

}  // namespace

// Card A has a port off the value, card B has it everywhere already, the IP card has a port off
// it; then every port gets the value.
TEST_F(InputPictureCommands, AllPortsFormSkipsListsSendsAndSavesAsEachCommandDoes)
{
    ASSERT_TRUE(m_a && m_b && m_ip);
    enum Card { A, B, IP };
    // One row per command. `value` is what all ports should end with, `other` what two ports are
    // moved to beforehand; `listed` is the push, in order, and `sentAndSaved` the cards that get
    // frames and are stored.
    struct Case {
        const char* name;
        uint16_t value;
        uint16_t other;
        std::vector<Card> listed;
        std::vector<Card> sentAndSaved;
    };
    // Card B already has the value, so its place in a row tells how a command treats an unchanged
    // card. 0x0440 lists, sends and saves it; 0x0443 sends and saves it without listing it; 0x0444
    // leaves it out altogether. The IP card appears for 0x0441 and 0x0442 alone.
    const Case cases[] = {
        {"CHostToArmFrame044000", 1234, 4321, {A, B}, {A, B}},
        {"CHostToArmFrame044100", 1, 0, {A, IP}, {A, B, IP}},
        {"CHostToArmFrame044200", 1234, 4321, {A, IP}, {A, B, IP}},
        {"CHostToArmFrame044300", 1234, 4321, {A}, {A, B}},
        {"CHostToArmFrame044400", 1234, 4321, {A}, {A}},
        {"CHostToArmFrame044500", 1234, 4321, {A}, {A, B}},
        {"CHostToArmFrame044600", 0xFFFB, 4321, {A}, {A}},
        {"CHostToArmFrame044700", 1234, 4321, {A}, {A, B}},
        {"CHostToArmFrame044800", 0xFFFB, 4321, {A}, {A, B}},
        {"CHostToArmFrame044900", 1234, 4321, {A}, {A, B}},
    };
    CInputBoardSimulator* const cards[] = {m_a, m_b, m_ip};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings both HDMI cards to the value first; the next two commands then move port 1 of
        // card A and port 0 of the IP card off it.
        inputkit::runCommand(c.name, command(c.name, 0xFFFF, kHdmi, 0xFF, c.value));
        // The one-port form takes any card, the IP card too.
        inputkit::runCommand(c.name, command(c.name, kSlot, kHdmi, 1, c.other));
        inputkit::runCommand(c.name, command(c.name, kSlotIp, kIp, 0, c.other));
        inputkit::clearFrames(m_fpga);
        CapturedPushes pushes;
        CapturedSaves saves;

        // The command under test, the same as the first one. Frames were cleared and the recorders
        // made just before it, so the preparation is not counted.
        EXPECT_TRUE(inputkit::runCommand(c.name, command(c.name, 0xFFFF, kHdmi, 0xFF, c.value)).empty());

        std::list<SBoard> listed;
        for (Card card : c.listed) {
            listed.push_back(cards[card]->getBoardKey());
        }
        std::set<uint16_t> sent;
        std::set<IBaseStoreParam*> saved;
        for (Card card : c.sentAndSaved) {
            sent.insert(cards[card]->GetSlot());
            saved.insert(cards[card]);
        }
        EXPECT_EQ(pushedCards(pushes), listed);
        EXPECT_EQ(sentSlots(), sent);
        EXPECT_EQ(savedCards(saves), saved);
    }
    // The IP card took the colour temperature and its switch, and no other setting.
    EXPECT_EQ(source(m_ip, 1).getVideoColorTemp().colorTemp, 1234);
    // Port 1 of the IP card is never addressed by a one-port command in this test, so what it
    // holds came through the all-ports form.
    EXPECT_EQ(source(m_ip, 1).getVideoColorTemp().flag, 1);
    EXPECT_NE(source(m_ip, 1).getVideoBright(), 1234);
    // The value 0xFFFB read as a signed 16-bit number: 65531 - 65536 = -5.
    EXPECT_EQ(source(m_b, 1).getVideoColorAdjust().hue, -5);
}

// Addresses port 1 of card B, so a command that took the first card or the first port instead
// would be noticed.
TEST_F(InputPictureCommands, OnePortFormSetsThatPortSendsItsCardAndSavesIt)
{
    ASSERT_TRUE(m_a && m_b);
    CapturedPushes pushes;
    CapturedSaves saves;
    LogCapture log;
    // Hue is signed: 0xFFFF is -1.
    EXPECT_TRUE(
        inputkit::runCommand("CHostToArmFrame044600", command("CHostToArmFrame044600", kSlotB, kHdmi, 1, 0xFFFF))
            .empty());
    EXPECT_EQ(source(m_b, 1).getVideoColorAdjust().hue, -1);
    // The neighbouring port keeps its 0.
    EXPECT_EQ(source(m_b, 0).getVideoColorAdjust().hue, 0);
    EXPECT_EQ(pushedCards(pushes), (std::list<SBoard>{{kSlotB, kHdmi}}));
    EXPECT_EQ(sentSlots(), (std::set<uint16_t>{kSlotB}));
    EXPECT_EQ(savedCards(saves), (std::set<IBaseStoreParam*>{m_b}));
    // The same address is logged twice in two notations: slot 4097 and board type 17 here, 0x1001
    // and 0x11 in the next line. Board index 9 and video type 17 are the fixed bytes of the
    // helper.
    EXPECT_EQ(log.count(spdlog::level::info,
                        "tarvik setVideoPictureAdjust_ex_vora CHostToArmFrame044600 slot4097 "
                        "boardType17"),
              1u);
    EXPECT_EQ(log.count(spdlog::level::info,
                        "slot=0x1001, boardType=0x11, boardIdx=0x09, videoType=0x11, "
                        "videoIdx=0x01, hue=-1"),
              1u);
}

TEST_F(InputPictureCommands, OnePortFormEdgesAndFailures)
{
    ASSERT_TRUE(m_a && m_b);
    // Set directly on the port, without a command, so that the last case sends a value the port
    // already has.
    source(m_a, 0).SetVideoBright(500);
    struct Case {
        const char* name;
        SHostFrame frame;
        // Tells no push at all from a push that names no card; an empty `listed` alone could mean
        // either.
        bool pushed;
        std::list<SBoard> listed;
        std::set<uint16_t> sent;
    };
    const Case cases[] = {
        // Slot 0xFFFF with one port: the first card of the type, and the sender for every card of it.
        {"any slot, one port",
         command("CHostToArmFrame044000", 0xFFFF, kHdmi, 1, 700),
         true,
         {{kSlot, kHdmi}},
         {kSlot, kSlotB}},
        // Port index 0xFF of one slot is the one-port form and finds no port.
        {"one slot, port 0xFF", command("CHostToArmFrame044000", kSlot, kHdmi, 0xFF, 700), false, {}, {}},
        {"unknown card", command("CHostToArmFrame044000", 4200, kHdmi, 0, 700), false, {}, {}},
        {"unknown port", command("CHostToArmFrame044000", kSlot, kHdmi, 7, 700), false, {}, {}},
        // An equal value: an empty push and an empty save, nothing sent.
        {"equal value", command("CHostToArmFrame044000", kSlot, kHdmi, 0, 500), true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inputkit::clearFrames(m_fpga);
        CapturedPushes pushes;
        CapturedSaves saves;
        EXPECT_TRUE(inputkit::runCommand("CHostToArmFrame044000", c.frame).empty());
        if (c.pushed) {
            EXPECT_EQ(pushedCards(pushes), c.listed);
            const auto requests = saves.all();
            ASSERT_EQ(requests.size(), 1u);
            // The save holds as many cards as the push lists, which for an equal value means a
            // request with none.
            EXPECT_EQ(requests[0].params.size(), c.listed.size());
        } else {
            EXPECT_TRUE(pushes.names().empty());
            EXPECT_TRUE(saves.all().empty());
        }
        EXPECT_EQ(sentSlots(), c.sent);
    }
    // Set by the first case, and left alone by the later ones, which address port 0 or ports that
    // do not exist.
    EXPECT_EQ(source(m_a, 1).getVideoBright(), 700);
}

// The cut frames are still carried out, with the bytes that are there taken as the low part of the
// value.
TEST_F(InputPictureCommands, AShortPayloadReadsItsMissingValueBytesAsZero)
{
    ASSERT_NE(m_a, nullptr);
    // Seven bytes make the switch command whole.
    inputkit::runCommand("CHostToArmFrame044100", command("CHostToArmFrame044100", kSlot, kHdmi, 0, 0xAB01, 7));
    EXPECT_EQ(source(m_a, 0).getVideoColorTemp().flag, 1);
    // With seven bytes 0x1234 loses its high byte 0x12, leaving 0x34.
    inputkit::runCommand("CHostToArmFrame044300", command("CHostToArmFrame044300", kSlot, kHdmi, 0, 0x1234, 7));
    EXPECT_EQ(source(m_a, 0).getVideoColorTemp().r, 0x34);
    // With six bytes no part of the value is left. The port held 0x34 from the step before, so
    // reading 0 shows that the command did write and was not ignored.
    inputkit::runCommand("CHostToArmFrame044300", command("CHostToArmFrame044300", kSlot, kHdmi, 0, 0x1234, 6));
    EXPECT_EQ(source(m_a, 0).getVideoColorTemp().r, 0);
}
