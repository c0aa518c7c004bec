// The messages the main board sends the IP cards, byte for byte.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Frame = CArmToFpgaIPCFrame;
// SetUp puts the card at this slot. One test adds a second card at 4098, and 4200 stays empty for
// the request that must be refused.
constexpr uint16_t kIpSlot = 4097;

// Numbers in the frames are stored low byte first, so the bytes 41, 0 read as 41. The checked at()
// throws on a frame that is too short instead of reading past it.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// The raw header in front is skipped, so offsets in the tests count from the frame itself. Bytes
// 14 and 15 hold the length after the first 16 bytes: 41 there means a frame of 57 bytes.
Bytes frameBytes(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    const uint8_t* frame = wrapper->data.get() + CArmToFpgaFrame::kRawHeaderSize;
    const std::size_t length = static_cast<std::size_t>(frame[14] | (frame[15] << 8)) + 16;
    return Bytes(frame, frame + length);
}

class IpCardFramesTest : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        card = putInService<CInputBoardIPx2Simulator>(kIpSlot, EBoard_IPx2In, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        // Frames queued while the card was put in service are dropped, so each test counts only
        // what it sends itself.
        frames.queued.clear();
    }
    void TearDown() override
    {
        // The camera list belongs to the device, not to the fixture, so it is emptied here to keep
        // one test's cameras out of the next.
        cameras().ClearVibIpcList();
        InputCardTest::TearDown();
    }
    static CIpcListData& cameras() { return device()->getDeviceSimulatorHelper()->getBasicData()->getIpcListData(); }
    // Ids run from 1 to count. The 3 in the third field is what the add message carries right
    // after the camera id.
    void addCameras(uint16_t count, const std::string& url = "rtsp://127.0.0.1/stream")
    {
        for (uint16_t id = 1; id <= count; ++id) {
            cameras().AddVibIpc(tagSVibIpcInfo{id, "cam", 3, 0, 0, url, 0});
        }
    }
    // Only frames queued one by one are returned, in the order they were sent. Frames sent as a
    // group land in frames.composites and do not show up here.
    std::vector<Bytes> sent() const
    {
        std::vector<Bytes> all;
        for (const auto& wrapper : frames.queued) {
            all.push_back(frameBytes(wrapper));
        }
        return all;
    }
    static std::vector<uint16_t> ids(uint16_t count)
    {
        std::vector<uint16_t> list;
        for (uint16_t id = 1; id <= count; ++id) {
            list.push_back(id);
        }
        return list;
    }

    RecordingFpgaOutput frames;
    CInputBoardIPx2Simulator* card = nullptr;
};

}  // namespace

TEST_F(IpCardFramesTest, DeleteAllIsOneShortPacketWithTheWholeHeader)
{
    // kAll as the slot addresses every card, and kAll in place of the count asks for all cameras
    // to be deleted, so no id list is needed.
    Frame::setIpcDeleteIpc(Frame::kAll, EBoard_IPx2In, 0, Frame::kAll);
    const auto all = sent();
    ASSERT_EQ(all.size(), 1u);
    const Bytes& f = all[0];
    ASSERT_EQ(f.size(), 57u);
    const Bytes head(f.begin(), f.begin() + 27);
    // Bytes 1 and 2 are the slot and byte 6 the board type. Both lengths follow from the 57 bytes:
    // 41 at byte 14 is 57 less 16, and 37 at byte 24 is 57 less 20.
    const Bytes expectedHead{1,  0xFF, 0xFF, 7,    0, 0, 0x24, 3, 0, 0, 0,  0, 0, 0,
                             41, 0,    0x07, 0x01, 0, 0, 0,    0, 0, 0, 37, 0, 1};
    EXPECT_EQ(head, expectedHead);
    // This is packet count 1, packet index 0 and message type 4, the first two being two bytes
    // wide.
    EXPECT_EQ(Bytes(f.begin() + 34, f.begin() + 39), (Bytes{1, 0, 0, 0, 4}));
    // The 8 bytes after byte 49 are the total and its padding. The total is 0xFFFF here, which
    // stands for all cameras rather than a number of ids.
    EXPECT_EQ(u16(f, 47), 8);
    EXPECT_EQ(u16(f, 49), 0xFFFF);
    EXPECT_EQ(Bytes(f.begin() + 51, f.end()), Bytes(6, 0));
    EXPECT_EQ(frames.queued[0]->slot, 0xFFFF);
}

TEST_F(IpCardFramesTest, ListMessagesSplitIntoPacketsOfTheirLimit)
{
    struct Case {
        const char* name;
        std::function<void()> send;
        uint8_t type;
        std::vector<std::size_t> lengths;
        uint16_t total;
    };
    addCameras(25);
    // An add entry takes 134 bytes and a packet holds 10, so 25 cameras split into 10, 10 and 5,
    // the last being 670 bytes. A deleted id takes 2 bytes and a packet holds 512, so 513 ids
    // leave one for a second packet. Only the first packet carries the 8 bytes with the total,
    // hence 57 against 49.
    const std::vector<Case> cases{
        {"25 cameras added",
         [] { Frame::setIpcAddIpcManually(Frame::kAll, EBoard_IPx2In, 0, 25, ids(25)); },
         3,
         {57 + 1340, 49 + 1340, 49 + 670},
         25},
        {"513 cameras deleted",
         [] { Frame::setIpcDeleteIpc(Frame::kAll, EBoard_IPx2In, 0, 513, ids(513)); },
         4,
         {57 + 1024, 49 + 2},
         513},
    };
    for (const Case& c : cases) {
        frames.queued.clear();
        c.send();
        const auto all = sent();
        ASSERT_EQ(all.size(), c.lengths.size()) << c.name;
        for (std::size_t k = 0; k < all.size(); ++k) {
            const Bytes& f = all[k];
            EXPECT_EQ(f.size(), c.lengths[k]) << c.name << k;
            EXPECT_EQ(u16(f, 34), all.size()) << c.name;
            EXPECT_EQ(u16(f, 36), k) << c.name;
            EXPECT_EQ(f[38], c.type) << c.name;
            // Byte 3 depends on the message type: 15 for adds, 7 for deletes.
            EXPECT_EQ(f[3], c.type == 3 ? 15 : 7) << c.name;
            EXPECT_EQ(u16(f, 24), f.size() - 20) << c.name;
            // This length covers everything from byte 49 on, so in the first packet it includes
            // the 8 bytes of the total: 1348 for ten added cameras.
            EXPECT_EQ(u16(f, 47), f.size() - 49) << c.name;
        }
        EXPECT_EQ(u16(all[0], 49), c.total) << c.name;
    }
    // Entry layout of an add: id, type, three zeros, URL from 6; the second packet starts at 49.
    frames.queued.clear();
    Frame::setIpcAddIpcManually(Frame::kAll, EBoard_IPx2In, 0, 25, ids(25));
    const auto all = sent();
    EXPECT_EQ(u16(all[0], 57), 1);
    EXPECT_EQ(all[0][59], 3);
    EXPECT_EQ(std::string(all[0].begin() + 63, all[0].begin() + 63 + 23), "rtsp://127.0.0.1/stream");
    // Ten cameras went into the first packet, so the second opens with id 11, with no total in
    // front of it.
    EXPECT_EQ(u16(all[1], 49), 11);
}

TEST_F(IpCardFramesTest, AddEntriesCutLongUrlsAndZeroUnknownCameras)
{
    const std::string longUrl = "rtsp://127.0.0.1/" + std::string(183, 'x');
    ASSERT_EQ(longUrl.size(), 200u);
    addCameras(1, longUrl);
    // Camera 77 is not in the list. It still takes its full 134 bytes, so the announced count of 2
    // and the frame length stay in step.
    Frame::setIpcAddIpcManually(Frame::kAll, EBoard_IPx2In, 0, 2, {1, 77});
    const auto all = sent();
    ASSERT_EQ(all.size(), 1u);
    const Bytes& f = all[0];
    ASSERT_EQ(f.size(), 57u + 2 * 134);
    // The URL field starts 6 bytes into the entry and is 128 long, so the first 128 of the 200
    // characters fill it to the entry's last byte.
    EXPECT_EQ(std::string(f.begin() + 63, f.begin() + 63 + 128), longUrl.substr(0, 128));
    // The next entry follows at once: no terminating zero, and the unknown camera is all zeros.
    EXPECT_EQ(Bytes(f.begin() + 57 + 134, f.end()), Bytes(134, 0));
}

TEST_F(IpCardFramesTest, SendConditionsRefuseBadRequests)
{
    struct Case {
        const char* name;
        std::function<void()> send;
    };
    // Cameras 1 and 2 exist, so the add requests below are refused for the reason in their case
    // name and not for lack of cameras.
    addCameras(2);
    const std::vector<Case> cases{
        {"type 0",
         [] {
             Frame::setIpcAddIpcManually(Frame::kAll, Board_Invalid, 0, 2, {1, 2});
         }},
        {"count does not match",
         [] {
             Frame::setIpcAddIpcManually(Frame::kAll, EBoard_IPx2In, 0, 3, {1, 2});
         }},
        {"no ids", [] { Frame::setIpcDeleteIpc(Frame::kAll, EBoard_IPx2In, 0, 0, {}); }},
        {"no card at the slot", [] { Frame::detectIpBoardIpcStatusInfo(4200, EBoard_IPx2In, 0); }},
        {"empty verification list", [] { Frame::setIpcAddScanIpc(Frame::kAll, EBoard_IPx2In, 0); }},
        {"request without type", [] { Frame::detectIpBoardSearchInfo(kIpSlot, Board_Invalid, 0); }},
    };
    for (const Case& c : cases) {
        frames.queued.clear();
        c.send();
        EXPECT_TRUE(frames.queued.empty()) << c.name;
    }
    // The _ex variants return their frames instead of sending them, and a refused request gives an
    // empty list.
    EXPECT_TRUE(Frame::setIpcDeleteIpc_ex(Frame::kAll, Board_Invalid, 0, Frame::kAll).empty());
}

TEST_F(IpCardFramesTest, RequestsGoToTheCardsOwnSlot)
{
    struct Case {
        std::function<void()> send;
        uint8_t type;
    };
    for (const Case& c : std::vector<Case>{{[] { Frame::detectIpBoardVerifyInfo(kIpSlot, EBoard_IPx2In, 0); }, 5},
                                           {[] { Frame::setIpcLauchOnvifScan(Frame::kAll, EBoard_IPx2In, 0); }, 6},
                                           {[] { Frame::detectIpBoardSearchInfo(kIpSlot, EBoard_IPx2In, 0); }, 7},
                                           {[] { Frame::detectIpBoardIpcStatusInfo(kIpSlot, EBoard_IPx2In, 0); }, 9}}) {
        frames.queued.clear();
        c.send();
        const auto all = sent();
        ASSERT_EQ(all.size(), 1u) << int(c.type);
        // These requests have no body: the frame ends where a list message would start its total.
        EXPECT_EQ(all[0].size(), 49u);
        EXPECT_EQ(all[0][38], c.type);
        // A request to one card carries the slot number from GetSlotToFPGA, so the test compares
        // with that rather than with the slot it passed in. Only the scan, type 6, is sent to all
        // cards and keeps 0xFFFF.
        EXPECT_EQ(u16(all[0], 1), c.type == 6 ? 0xFFFF : card->GetSlotToFPGA());
    }
}

TEST_F(IpCardFramesTest, VerifyListCarriesItsEntrySize)
{
    // The verification list is kept apart from the camera list, which stays empty in this test.
    // The message must therefore take its entries from here.
    CIpcBoardData& data = device()->getDeviceSimulatorHelper()->getIpcBoardData();
    for (uint16_t id = 1; id <= 10; ++id) {
        data.AddVibIpcVerifyListIpcInfo(tagSVibIpcInfo{id, "v", 2, 0, 0, "rtsp://127.0.0.1/v", 0});
    }
    Frame::setIpcAddScanIpc(Frame::kAll, EBoard_IPx2In, 0);
    // The message is already recorded at this point, so emptying the list does not affect the
    // checks below.
    CIpcListData empty([] { return 0; });
    data.InitOnvifVerifyEnv(empty);  // empties the verification list for later tests
    data.ReleaseOnvifVerifyEnv();
    const auto all = sent();
    ASSERT_EQ(all.size(), 1u);
    const Bytes& f = all[0];
    // The 8 bytes of the total are followed by 2 more with the entry size, so entries start at 59.
    // Ten entries of 136 bytes make 1360. They are 2 bytes longer than add entries, and the URL
    // starts at 8 instead of 6.
    EXPECT_EQ(f.size(), 59u + 1360);
    EXPECT_EQ(f[38], 2);
    EXPECT_EQ(u16(f, 49), 10);
    EXPECT_EQ(u16(f, 57), 136);
    EXPECT_EQ(u16(f, 59), 1);
    EXPECT_EQ(f[61], 2);
    EXPECT_EQ(std::string(f.begin() + 67, f.begin() + 67 + 18), "rtsp://127.0.0.1/v");
}

TEST_F(IpCardFramesTest, NetworkFramesCarryEachCardsOwnPorts)
{
    auto* second = putInService<CInputBoardIPx2Simulator>(4098, EBoard_IPx2In, BoardSet_Input);
    ASSERT_NE(second, nullptr);
    auto* a0 = card->createPortSimulator<CEthernetInputPortSimulator>(40, SAllChipIdx(3), SFpgaChipPort(0), card);
    auto* a1 = card->createPortSimulator<CEthernetInputPortSimulator>(40, SAllChipIdx(3), SFpgaChipPort(1), card);
    auto* b0 = second->createPortSimulator<CEthernetInputPortSimulator>(40, SAllChipIdx(3), SFpgaChipPort(0), second);
    // The last value of each port is a flag that ends up in byte 49 of its card's frame: 1 and 4
    // combine to 5 for the first card, while the second has only 2.
    a0->SetVideoPortNetwork({0, {10, 0, 0, 2}, {255, 0, 0, 0}, {10, 0, 0, 1}, 1});
    a1->SetVideoPortNetwork({1, {10, 0, 1, 2}, {255, 255, 0, 0}, {10, 0, 1, 1}, 4});
    b0->SetVideoPortNetwork({0, {172, 16, 0, 9}, {255, 255, 255, 0}, {172, 16, 0, 1}, 2});
    // The ports get their index on the board here. The frames place each port's block by it, so
    // this has to come before they are built.
    card->updateAllPortIdx();
    second->updateAllPortIdx();
    ASSERT_EQ(a1->GetPortIdxToBoard(), 1);

    // Addressing all cards still gives one frame per card, since each has its own addresses. The
    // card at the lower slot comes first.
    const auto list = Frame::setIpBoardNetwork_ex(Frame::kAll, EBoard_IPx2In, 0);
    ASSERT_EQ(list.size(), 2u);
    const Bytes first = frameBytes(list.front());
    const Bytes other = frameBytes(list.back());
    ASSERT_EQ(first.size(), 103u);
    EXPECT_EQ(first[38], 1);
    EXPECT_EQ(first[49], 1 | 4);
    // A port's block is 17 bytes: index, address, mask, gateway and four zeros. The second port's
    // block therefore starts at 53 + 17 = 70, with index 1.
    EXPECT_EQ(Bytes(first.begin() + 53, first.begin() + 70),
              (Bytes{0, 10, 0, 0, 2, 255, 0, 0, 0, 10, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(first[70], 1);
    EXPECT_EQ(other[49], 2);
    EXPECT_EQ(Bytes(other.begin() + 70, other.end()), Bytes(33, 0)) << "a missing port leaves its block zero";
    EXPECT_TRUE(frames.queued.empty()) << "the _ex twin sends nothing";
}

TEST_F(IpCardFramesTest, WindowsComeFromTheScreensOrFromTheJointInUse)
{
    // Decode mode 1 without a configuration in use: one packet with total 0.
    card->SetIpcDecodeMode(1);
    auto joint = Frame::setIpcLayerInfos_ex(kIpSlot, EBoard_IPx2In, 0);
    ASSERT_EQ(joint.size(), 1u);
    Bytes f = frameBytes(joint.front());
    EXPECT_EQ(f.size(), 57u);
    EXPECT_EQ(f[38], 8);
    EXPECT_EQ(u16(f, 49), 0);

    CIpcJointListData& joints = *card->getIpcJointListData();
    tagSVibIpcJointInfo info;
    info.id = 5;
    info.ipcCnt = 1;
    info.ipcs = {{1, 9, 0, 70000, 20, 640, 360}};
    joints.AddVibIpcJoint(info);
    joints.SetVibIpcJointInfo(5, info);
    // Loading puts the joint in use, which is what decode mode 1 sends.
    joints.LoadVibIpcJoint(5);
    joint = Frame::setIpcLayerInfos_ex(kIpSlot, EBoard_IPx2In, 0);
    f = frameBytes(joint.front());
    ASSERT_EQ(f.size(), 57u + 12);
    // id, two zeros, then x (70000 mod 65536), width, y, height.
    EXPECT_EQ(Bytes(f.begin() + 57, f.end()), (Bytes{9, 0, 0, 0, 0x70, 0x11, 0x80, 2, 20, 0, 0x68, 1}));

    // In window mode the entries come from every screen's layout, in screen order.
    card->SetIpcDecodeMode(0);
    COutputGroupManger* screens = device()->getDeviceSimulatorHelper()->getOgManger();
    ASSERT_NE(screens, nullptr);
    std::size_t entries = 0;
    // Each screen gets exactly one window, so the total in the message must equal the number of
    // screens.
    for (const auto& screen : screens->getVectorOutputGroup()) {
        COutputGroupIPC* ipc = screen->getLayer()->getIpc();
        ipc->SetOGIPCLayerBoardSelInfo(3, tagSVideoPortIdx{kIpSlot, EBoard_IPx2In, 0, 32, 0}, {});
        ipc->SetOGIPCLayerLayoutInfo(3, {1, 2, 3, 4});
        ++entries;
    }
    // With all cards addressed, this call accepts Board_Invalid as the type, unlike the add and
    // delete messages, which refuse it.
    const auto windows = Frame::setIpcLayerInfos_ex(Frame::kAll, Board_Invalid, 0);
    ASSERT_EQ(windows.size(), 1u);
    f = frameBytes(windows.front());
    EXPECT_EQ(u16(f, 49), entries);
    // The screens belong to the device and outlive this test, so the layout is cleared on each of
    // them.
    for (const auto& screen : screens->getVectorOutputGroup()) {
        screen->getLayer()->getIpc()->ClearIPCLayerLayoutInfoTemp();
    }
}

TEST_F(IpCardFramesTest, TheWholeListGoesAsOneGroupOfDeleteAllThenAdds)
{
    addCameras(12);
    // Twelve cameras need two add packets after the delete-all. All of them go out as one group,
    // so nothing is queued singly.
    Frame::setIpcListInfo(kIpSlot, EBoard_IPx2In, 0);
    EXPECT_TRUE(frames.queued.empty());
    EXPECT_EQ(frames.composites.size(), 1u);
    // An empty list sends the delete-all alone.
    cameras().ClearVibIpcList();
    // The queue was still empty after the first call, so the single frame found here comes from
    // this one. With no adds to follow, it is queued as an ordinary frame.
    Frame::setIpcListInfo(kIpSlot, EBoard_IPx2In, 0);
    const auto all = sent();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][38], 4);
    EXPECT_EQ(u16(all[0], 49), 0xFFFF);
}
