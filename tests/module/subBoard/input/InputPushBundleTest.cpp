// The input push bundle (every answer of each given input card, card after card, then the
// station-logo state once), the card push that carries it, and the camera-list pushes that go
// out in parts of at most 20 cameras.
#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CUploadSubBoardManager.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "module/subBoard/IO/input/upload/CUploadInputBoardManager.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using hostframe_test::LogCapture;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::kSlot;
using inputkit::SPort;
using inputkit::videoData;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr ESubBoardID kHdmi = Board_HDMIx4In;
const std::vector<uint16_t> kCardAnswers{0x0063, 0x0001, 0x0026, 0x0002, 0x0003, 0x0004, 0x0007, 0x0008, 0x000c,
                                         0x0027, 0x000d, 0x0020, 0x0021, 0x0029, 0x0023, 0x0024, 0x002c};

struct SPacket {
    uint16_t answerId = 0;
    Bytes answer;  // the answer bytes behind the upload header
    bool last = false;
};

std::vector<SPacket> packetsOf(const CBaseFrame::FrameList& frames)
{
    std::vector<SPacket> out;
    for (const auto& frame : frames) {
        const Bytes bytes = hostframe_test::frameBytes(*frame);
        SPacket p;
        p.answer.assign(bytes.begin() + 32, bytes.end());
        p.answerId = p.answer.size() >= 6 ? hostframe_test::le16(p.answer, 4) : 0;
        p.last = bytes.at(12) == 1;
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<uint16_t> idsOf(const std::vector<SPacket>& packets)
{
    std::vector<uint16_t> ids;
    for (const SPacket& p : packets) {
        ids.push_back(p.answerId);
    }
    return ids;
}

class InputPushBundle : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard", ec);
    }
    CInputBoardSimulator* card(uint16_t slot)
    {
        auto* c = putInService<CInputBoardSimulatorHDMI1_3x4>(slot, kHdmi, BoardSet_Input);
        if (c != nullptr) {
            c->updateVideoInfo(CRecord(chipRecord(kHdmi, 0, videoData(560, std::vector<SPort>(2)), slot)).view());
            c->updateAllPortIdx();
        }
        return c;
    }
    // The station part: three answers for every available board.
    static std::vector<uint16_t> stationIds()
    {
        std::vector<uint16_t> ids;
        for (std::size_t i = 0; i < device()->getSubBoardSimulators<CSubBoardSimulator*>(1).size(); ++i) {
            ids.insert(ids.end(), {0x0005, 0x0006, 0x002a});
        }
        return ids;
    }
};

}  // namespace

TEST_F(InputPushBundle, EachCardGivesItsAnswersInOrderThenTheStationStateOnce)
{
    const auto first = static_cast<uint16_t>(kSlot + 1);
    const auto second = static_cast<uint16_t>(kSlot + 3);
    ASSERT_NE(card(second), nullptr);
    ASSERT_NE(card(first), nullptr);
    ASSERT_NE(putInService<CVideoOutputBoardSimulator>(kSlot + 5, Board_HDMIx4Out, BoardSet_Output), nullptr);

    CInputBoardSimulator* pulled = card(kSlot + 9);
    ASSERT_NE(pulled, nullptr);
    pulled->pullOut();
    boardkit::drainHotPlugDeliveries();

    CUploadInputBoardManager bundle;
    LogCapture log;
    EXPECT_TRUE(bundle.setSubBoards({{second, kHdmi},
                                     {first, kHdmi},
                                     {second, kHdmi},
                                     {kSlot + 5, Board_HDMIx4Out},
                                     {kSlot + 7, kHdmi},
                                     {kSlot + 9, kHdmi}}));
    // The output card is left out quietly (the push of every card hands in every board), and so
    // is the card just pulled (its push names it: an ordinary step); a card the model does not
    // know at all is a fault.
    EXPECT_EQ(log.count(spdlog::level::debug, "CUploadInputBoardManager::setSubBoards slot4101 boardType"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "CUploadInputBoardManager::setSubBoards slot4101 boardType"), 0u);
    EXPECT_EQ(log.count(spdlog::level::err, "CUploadInputBoardManager::setSubBoards slot4103 boardType"), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "CUploadInputBoardManager::setSubBoards slot4105 boardType"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "CUploadInputBoardManager::setSubBoards slot4105 boardType"), 0u);

    const std::vector<SPacket> packets = packetsOf(bundle.fillFrame(true));
    std::vector<uint16_t> expected = kCardAnswers;
    expected.insert(expected.end(), kCardAnswers.begin(), kCardAnswers.end());
    const std::vector<uint16_t> station = stationIds();
    expected.insert(expected.end(), station.begin(), station.end());
    ASSERT_EQ(idsOf(packets), expected);

    // Each card's answers report that card alone: the first port record of 0x0001 and 0x0002
    // names its slot, and 0x0063 is the same for both.
    for (std::size_t card = 0; card < 2; ++card) {
        const uint16_t slot = card == 0 ? first : second;
        const SPacket& names = packets[17 * card + 1];
        ASSERT_EQ(hostframe_test::le16(names.answer, 12), 2) << slot;
        EXPECT_EQ(hostframe_test::le16(names.answer, 32), slot);
        EXPECT_EQ(hostframe_test::le16(packets[17 * card + 3].answer, 32), slot);
        EXPECT_EQ(packets[17 * card].answer, packets[0].answer);
    }
    for (const SPacket& p : packets) {
        EXPECT_TRUE(p.last);  // the flag is handed to every member
    }
}

TEST_F(InputPushBundle, WithNoInputCardOnlyTheStationStateRemains)
{
    CUploadInputBoardManager bundle;
    bundle.setSubBoards({{kSlot + 7, kHdmi}});
    EXPECT_TRUE(bundle._getSubBoards().empty());
    EXPECT_EQ(idsOf(packetsOf(bundle.fillFrame(false))), stationIds());
}

TEST_F(InputPushBundle, TheCardPushCarriesTheBundleOfItsInputCard)
{
    ASSERT_NE(card(kSlot + 1), nullptr);
    auto manager = CObjectFactory::createSharedPtrObject<CUploadSubBoardManager>("CUploadSubBoardManager");
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(dynamic_cast<CUploadInputBoardManager*>(manager->getInputBoardPart()), nullptr);
    manager->setSubBoards({{kSlot + 1, kHdmi}});
    const std::vector<uint16_t> ids = idsOf(packetsOf(manager->fillFrame(true)));
    std::vector<uint16_t> expected{0x0062, 0x00f1};
    expected.insert(expected.end(), kCardAnswers.begin(), kCardAnswers.end());
    const std::vector<uint16_t> station = stationIds();
    expected.insert(expected.end(), station.begin(), station.end());
    // The output part answers every card of the push: no net ports and no timing for this one.
    expected.insert(expected.end(), {0x00a1, 0x0096});
    EXPECT_EQ(ids, expected);
}

TEST(InputPushBundleRegistry, TheBundleIsMadeByItsName)
{
    auto object = CObjectFactory::createSharedPtrObject<CAbsDetect>("CUploadInputBoardManager");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(typeid(*object), typeid(CUploadInputBoardManager));
    auto* bundle = dynamic_cast<CUploadInputBoardManager*>(object.get());
    EXPECT_EQ(bundle->getSubPushObjs().size(), 18u);
}

// ---- camera lists

namespace {

std::vector<tagSVibIpcInfo> cameras(std::size_t n)
{
    std::vector<tagSVibIpcInfo> list(n);
    for (std::size_t i = 0; i < n; ++i) {
        list[i].id = static_cast<uint16_t>(100 + i);
    }
    return list;
}

// Records the cameras each answer of the series was built from.
class RecordingUpload38b1 : public CUpload38b1 {
public:
    uint32_t doDetect() override
    {
        const tagSVibIpcs held = GetVibIpcs();
        std::vector<uint16_t> ids;
        for (const tagSVibIpcInfo& camera : held.ipcs) {
            ids.push_back(camera.id);
        }
        parts.push_back(ids);
        slots.push_back(held.slot);
        return CUpload38b1::doDetect();
    }
    std::vector<std::vector<uint16_t>> parts;
    std::vector<uint16_t> slots;
};

class RecordingUpload0085 : public CUpload0085 {
public:
    uint32_t doDetect() override
    {
        sizes.push_back(GetVibIpcVerifyList().size());
        return CUpload0085::doDetect();
    }
    std::vector<std::size_t> sizes;
};

std::vector<uint16_t> idRange(uint16_t from, std::size_t n)
{
    std::vector<uint16_t> ids(n);
    for (std::size_t i = 0; i < n; ++i) {
        ids[i] = static_cast<uint16_t>(from + i);
    }
    return ids;
}

}  // namespace

TEST(CameraListPushes, ListsGoOutInPartsOfAtMostTwentyInListOrder)
{
    struct SCase {
        std::size_t cameras;
        std::vector<std::vector<uint16_t>> parts;
    };
    for (const SCase& c :
         {SCase{45, {idRange(100, 20), idRange(120, 20), idRange(140, 5)}},
          SCase{40, {idRange(100, 20), idRange(120, 20)}}, SCase{19, {idRange(100, 19)}}, SCase{0, {}}}) {
        RecordingUpload38b1 push;
        push.SetVibIpcs(cameras(c.cameras));
        const CBaseFrame::FrameList frames = push.fillFrame(false);
        EXPECT_EQ(push.parts, c.parts) << c.cameras;
        EXPECT_EQ(frames.size(), c.parts.size()) << c.cameras;
        EXPECT_EQ(push.slots, std::vector<uint16_t>(c.parts.size(), 0)) << c.cameras;
        for (const auto& frame : frames) {
            EXPECT_EQ(hostframe_test::le16(hostframe_test::frameBytes(*frame), 32 + 4), 0x38b1);
        }
        // Afterwards the object holds the last part only.
        EXPECT_EQ(push.GetVibIpcs().ipcs.size(), c.parts.empty() ? 0 : c.parts.back().size()) << c.cameras;

        RecordingUpload0085 verify;
        verify.SetVibIpcVerifyList(cameras(c.cameras));
        // A part of 20 verify records is longer than one upload packet: count the answers, not
        // the packets.
        EXPECT_GE(verify.fillFrame(true).size(), c.parts.size()) << c.cameras;
        std::vector<std::size_t> sizes;
        for (const auto& part : c.parts) {
            sizes.push_back(part.size());
        }
        EXPECT_EQ(verify.sizes, sizes) << c.cameras;
    }
}
