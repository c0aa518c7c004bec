// Echo, network information, flash operations, debug frames and the pass-through: what reaches
// the requester and the FPGAs, and the limits that keep every read inside the received frame.
#include "core/interface/CObjectFactory.h"
#include "module/base/network/SNetworkSetting.h"
#include "module/base/simulator/CBasicData.h"
#include "module/htaFrame/CLinkCommands.h"
#include "runtime/app/CCenterManager.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <algorithm>

using Bytes = std::vector<uint8_t>;
using hostframe_test::LogCapture;
using hostframe_test::SHostFrame;

namespace {

constexpr uint16_t kSlot = 4600;

// Low byte first, as the frame fields expect: 0x1234 becomes 34 12.
Bytes u16(uint16_t v)
{
    return {uint8_t(v), uint8_t(v >> 8)};
}

class LinkCommands : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        CCenterManager::getInstance();
        // A card must be in this slot for the flash requests addressed to it. A fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_NE(netportCard(kSlot, {}), nullptr);
    }

    // Sends one command through its handler's process() and returns the frames meant for the
    // requester. What goes to the FPGAs is read from the recorder instead.
    CBaseFrame::FrameList run(const std::string& name, uint16_t cmd, uint8_t sub, const Bytes& payload)
    {
        SHostFrame f;
        f.cmd = cmd;
        f.sub = sub;
        f.payload = payload;
        auto frame = hostframe_test::makeFrame(f.bytes());
        // An arbitrary mark for the requester; answers and the pass-through's reply address must
        // carry the same 77.
        frame->interface.handle = 77;
        handler = CObjectFactory::createSharedPtrObject<CBaseFrame>(name);
        EXPECT_NE(handler, nullptr) << name;
        // ASSERT cannot be used in a function that returns a value, so a missing handler is
        // reported above and left here before it is dereferenced.
        if (!handler) {
            return {};
        }
        handler->setFrameWrapper(frame);
        return handler->process();
    }

    // A running total over three routes, so tests take it before and after a command and compare.
    std::size_t fpgaFrames() const { return out.queued.size() + out.atOnce.size() + out.composites.size(); }

    std::shared_ptr<CBaseFrame> handler;
};

// A flash request: slot, board type, parameter type 2, three values, the length field and data.
Bytes flashRequest(uint8_t boardType, uint16_t length, std::size_t dataBytes)
{
    // The length field and the amount of data are set independently, so a request can claim 16384
    // bytes while carrying 1032. Length 1032 = 0x0408 is stored as 08 at byte 52 and 04 at byte
    // 53.
    Bytes payload(CHostToArmFrame009eBase::kDataOffset + dataBytes, 0);
    payload[0] = uint8_t(kSlot);
    payload[1] = uint8_t(kSlot >> 8);
    payload[2] = boardType;
    payload[12] = 2;
    payload[16] = 0x34;
    payload[52] = uint8_t(length);
    payload[53] = uint8_t(length >> 8);
    for (std::size_t i = 0; i < dataBytes; ++i) {
        payload[CHostToArmFrame009eBase::kDataOffset + i] = static_cast<uint8_t>(i);
    }
    return payload;
}

}  // namespace

TEST_F(LinkCommands, EchoAndNetworkInformationAnswerTheRequesterWithFramesOfTheirOwn)
{
    tagSNetworkSetting setting = device()->getDeviceSimulatorHelper()->getBasicData()->GetDeviceNetWork();
    // The network setting belongs to the shared device, so the old one is kept and put back at the
    // end.
    const tagSNetworkSetting before = setting;
    setting.dhcp = 1;
    setting.port = 0x1234;
    device()->getDeviceSimulatorHelper()->getBasicData()->SetDeviceNetwork(setting);

    auto echo = run("CHostToArmFrame999900", 0x9999, 0, {1, 2, 3});
    ASSERT_EQ(echo.size(), 1u);
    // The answer is a bare eight bytes, and the payload 1, 2, 3 does not come back in it.
    EXPECT_EQ(hostframe_test::frameBytes(*echo.front()), (Bytes{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(echo.front()->interface.handle, 77);

    // A payload of 0xFF makes any request byte copied into the answer show up against the zeros
    // expected from byte 24 on.
    auto info = run("CHostToArmFrame00eb00", 0x00EB, 0, Bytes(20, 0xFF));
    ASSERT_EQ(info.size(), 1u);
    const Bytes answer = hostframe_test::frameBytes(*info.front());
    ASSERT_EQ(answer.size(), 47u);
    // The request 0x00EB is answered as 0x00EA. Byte 2 is 0x2F = 47, the size checked above, byte
    // 6 is the dhcp value, and bytes 7-8 are port 0x1234 low byte first.
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 9), (Bytes{0xEA, 0x00, 0x2F, 0x00, 0x01, 0x01, 1, 0x34, 0x12}));
    EXPECT_EQ(answer[21], 1);
    EXPECT_EQ(answer[22], 2);
    EXPECT_TRUE(std::all_of(answer.begin() + 24, answer.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(info.front()->interface.handle, 77);

    device()->getDeviceSimulatorHelper()->getBasicData()->SetDeviceNetwork(before);
}

TEST_F(LinkCommands, FlashOperationsGoOutOnlyWithinTheirRecord)
{
    struct Case {
        const char* what;
        uint8_t sub;
        Bytes payload;
        std::size_t frames;
        uint8_t wireOperation;
    };
    // 1032 is the longest length accepted: 1033 sends nothing, even with a full record of data
    // behind it. The last column is the operation byte on the wire, which equals the sub-command
    // for 2 but not for 5 and 7.
    const Case cases[] = {
        {"board type 0 does nothing", 1, flashRequest(0, 8, 8), 0, 0},
        {"the whole record", 2, flashRequest(0x84, 1032, 1032), 1, 2},
        {"beyond the record", 2, flashRequest(0x84, 1033, 1032), 0, 0},
        {"far beyond", 3, flashRequest(0x84, 16384, 1032), 0, 0},
        {"operation 5 is sent as 6", 5, flashRequest(0x84, 3, 3), 1, 6},
        {"operation 7 is sent as 9", 7, flashRequest(0x84, 3, 3), 1, 9},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so both the count and front() refer to this case's frame.
        out.queued.clear();
        char name[32];
        std::snprintf(name, sizeof(name), "CHostToArmFrame009e%02x", c.sub);
        EXPECT_TRUE(run(name, 0x009E, c.sub, c.payload).empty()) << c.what;
        ASSERT_EQ(out.queued.size(), c.frames) << c.what;
        if (c.frames != 0) {
            const Bytes frame = lanFrame(*out.queued.front());
            // Command, operation and parameter type 2 from payload byte 12. The sequence is
            // searched for anywhere in the frame, so the test does not depend on the size of the
            // LAN header.
            const Bytes head{0x9E, c.wireOperation, 2};
            EXPECT_NE(std::search(frame.begin(), frame.end(), head.begin(), head.end()), frame.end()) << c.what;
        }
    }
}

TEST_F(LinkCommands, DebugFrameIsTheRestOfTheReceivedFrameUpToItsLimit)
{
    struct Case {
        const char* what;
        std::size_t payload;
        std::size_t frames;
    };
    // The first 16 payload bytes are skipped and the rest is the command, so 17 bytes give a
    // command of 1 and 31 give 15. The last two cases sit on either side of kMaxCommand.
    const Case cases[] = {
        {"16 bytes: nothing behind the skipped part", 16, 0},
        {"a one-byte command", 17, 1},
        {"a 15-byte command", 31, 1},
        {"a 16-byte command", 32, 1},
        {"the largest command", 16 + CHostToArmFrame00cb00::kMaxCommand, 1},
        {"one byte more is refused", 17 + CHostToArmFrame00cb00::kMaxCommand, 0},
    };
    for (const Case& c : cases) {
        const std::size_t before = fpgaFrames();
        LogCapture log;
        run("CHostToArmFrame00cb00", 0x00CB, 0, Bytes(c.payload, 0x11));
        EXPECT_EQ(fpgaFrames() - before, c.frames) << c.what;
        // Only the oversized command must leave an error line; for the others the frame count is
        // the whole check.
        if (c.payload > 16 + CHostToArmFrame00cb00::kMaxCommand) {
            EXPECT_EQ(log.count(spdlog::level::err, "refused"), 1u) << c.what;
        }
    }
}

TEST_F(LinkCommands, PassThroughSendsWholeBlocksOrOnePieceAndNothingBeyondTheFrame)
{
    // Receiving cards behind a card's ports, reached through the back board.
    ASSERT_NE(backBoard(), nullptr);
    auto* card = putInService<CNetportBoardSimulator>(kSlot + 1, framekit::kNetportCard, BoardSet_Output);
    ASSERT_NE(card, nullptr);
    card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0), 0)
        ->SetPortInfo({{0, 0}, 0, 1, 0});
    // Builds the six-byte header: 0xFFFF, a zero, the flags and the length low byte first. The
    // bits 0x0C are set in each header, and 0x02 selects block mode, giving 0x0E for blocks and
    // 0x0C for a single piece.
    auto header = [](uint8_t flags, uint16_t length) {
        Bytes h = u16(0xFFFF);
        h.push_back(0);
        h.push_back(static_cast<uint8_t>(flags | 0x0C));
        const Bytes l = u16(length);
        h.insert(h.end(), l.begin(), l.end());
        return h;
    };
    // Appends `count` bytes of 0x22 with the first one replaced, since the case for 0xF7 turns on
    // that first data byte. `head` is taken by value, so the caller's header is left as it was.
    auto withData = [](Bytes head, std::size_t count, uint8_t first) {
        Bytes data(count, 0x22);
        if (count != 0) {
            data[0] = first;
        }
        head.insert(head.end(), data.begin(), data.end());
        return head;
    };
    struct Case {
        const char* what;
        Bytes payload;
        bool sent;
        // True when the sender is expected to log its refusal together with the buffers, which
        // happens for the 3434-byte piece but not when that piece starts with 0xF7.
        bool refusedWithBuffers;
    };
    // A block is 1038 bytes, so 1037 sends nothing and 2 * 1038 + 5 = 2081 holds two blocks with 5
    // bytes over. Block mode sends although its length field is 0, so the amount comes from the
    // data received. In single mode the field counts: 200 claimed with 100 present sends nothing.
    const Case cases[] = {
        {"block mode, less than a block", withData(header(0x02, 0), 1037, 0x01), false, false},
        {"block mode, two blocks and a rest", withData(header(0x02, 0), 2 * 1038 + 5, 0x01), true, false},
        {"single mode, the largest piece", withData(header(0, 3433), 3433, 0x01), true, false},
        {"single mode, one byte more", withData(header(0, 3434), 3434, 0x01), false, true},
        {"0xF7 is not refused here (the sender refuses it)", withData(header(0, 3434), 3434, 0xF7), false, false},
        {"length beyond the frame", withData(header(0, 200), 100, 0x01), false, false},
        {"shorter than the header", Bytes{0, 0, 0}, false, false},
    };
    for (const Case& c : cases) {
        const std::size_t before = fpgaFrames();
        LogCapture log;
        run("CHostToArmFrame00cd00", 0x00CD, 0, c.payload);
        // Checks only whether anything went out, since a request may become more than one frame.
        EXPECT_EQ(fpgaFrames() > before, c.sent) << c.what;
        EXPECT_EQ(log.count("CArmToRcvCardFrame::sendToRcv, lastBuf:"), c.refusedWithBuffers ? 1u : 0u) << c.what;
        tagSInterface from;
        // Holds for the refused and too short requests as well: the reply address is recorded even
        // when nothing is sent.
        EXPECT_EQ(device()->getDeviceSimulatorHelper()->getRcvTransparentAddress(from), FrameChannelType_HTA_LAN)
            << c.what;
        EXPECT_EQ(from.handle, 77) << "the replies go to the last requester: " << c.what;
    }
}

TEST_F(LinkCommands, SystemImageUpgradeStartsOnlyFromACheckedCopy)
{
    LogCapture log;
    run("CHostToArmFrame00a104", 0x00A1, 4, {});
    // No image was copied beforehand, so no start may be logged; the single error below shows that
    // the handler did run and stopped at that check.
    EXPECT_EQ(log.count("img start upgrade"), 0u);
    EXPECT_EQ(log.count(spdlog::level::err, "no copied system image passed its checks, nothing started"), 1u);
}
