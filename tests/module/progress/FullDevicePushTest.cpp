// The full device push: the order of the answers the hosts receive, the USB-disk lists once per
// file type, the preview boards only with a board of the newer kind, no packet for an empty
// answer, and the stamps of the requester on every packet.
#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/detectAnswer/CUpload0062.h"
#include "module/base/detectAnswer/CUploadSubBoardManager.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/progress/CUploadAllDeviceParam.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/uDisk/CDetect006f.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/support/BoardTestKit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using hostframe_test::frameBytes;
using hostframe_test::le16;
using Steps = std::vector<std::string>;

constexpr std::size_t kHeader = IDataToHost::kUploadHeaderLength;
constexpr ESubBoardID kPreviewType = static_cast<ESubBoardID>(0xC1);
constexpr uint16_t kPreviewSlot = 224;

// What one fill sent: the answer of each first packet ("0x0060"; the USB-disk lists with their
// file type, "0x006F/1"), and every packet.
struct SFilled {
    Steps answers;
    std::vector<std::vector<uint8_t>> packets;
};

SFilled fill(IDataToHost& push)
{
    SFilled filled;
    for (const auto& frame : push.fillFrame(true)) {
        std::vector<uint8_t> packet = frameBytes(*frame);
        if (le16(packet, 22) == 0) {
            const uint16_t answer = le16(packet, kHeader + 4);
            std::string step = fmt::format("0x{:04X}", answer);
            if (answer == 0x006F || answer == 0x3FB1) {
                step += fmt::format("/{}", packet.at(kHeader + 13));
            }
            filled.answers.push_back(step);
        }
        filled.packets.push_back(std::move(packet));
    }
    return filled;
}

// The answers from the backup lists on: the cards' and screens' bundles before them vary with the
// device and have tests of their own.
Steps tail(const Steps& answers)
{
    const auto from = std::find(answers.begin(), answers.end(), "0x0084");
    return Steps(from, answers.end());
}

// Without cameras the camera answer is empty: it adds no packet, and what follows still goes.
const Steps kTail = {"0x0084", "0x32B1",   "0x01B2",   "0x0082",   "0x007A",   "0x0083",   "0x007B",   "0x35B1",
                     "0x007E", "0x006F/0", "0x3FB1/0", "0x006F/1", "0x006F/2", "0x3FB1/1", "0x3FB1/2", "0x0086"};

CIpcListData& cameras()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData()->getIpcListData();
}

class FullDevicePush : public boardkit::BoardModelTest {
protected:
    void TearDown() override
    {
        cameras().ClearVibIpcList();
        BoardModelTest::TearDown();
    }
};

}  // namespace

TEST_F(FullDevicePush, AnswersComeInTheHostsOrderAndThePreviewBoardsOnlyWithANewerPreviewCard)
{
    CUploadAllDeviceParam push("CUploadAllDeviceParam");
    const SFilled without = fill(push);
    ASSERT_GE(without.answers.size(), 4u);
    EXPECT_EQ(Steps(without.answers.begin(), without.answers.begin() + 4),
              (Steps{"0x0060", "0x30B1", "0x0089", "0x0061"}));
    EXPECT_EQ(tail(without.answers), kTail);

    // A camera in the device's list and a preview card of the newer kind.
    tagSVibIpcInfo camera;
    camera.id = 1;
    camera.name = "door";
    ASSERT_TRUE(cameras().AddVibIpc(camera));
    auto* preview = putInService<CPreviewBoardRK3588Simulator>(kPreviewSlot, kPreviewType, BoardSet_Preview);
    ASSERT_NE(preview, nullptr);
    const SFilled with = fill(push);
    Steps expected = kTail;
    expected.push_back("0x38B1");
    expected.push_back("0x009C");
    EXPECT_EQ(tail(with.answers), expected);
}

TEST_F(FullDevicePush, EveryPacketCarriesTheRequesterAndNoAnswerIsAnEmptyPacket)
{
    CUploadAllDeviceParam push("CUploadAllDeviceParam");
    tagSInterface from;
    from.source = 7;
    push.setCmdIDAndInterface(0x1234, from);
    const SFilled filled = fill(push);
    ASSERT_FALSE(filled.packets.empty());
    for (const auto& packet : filled.packets) {
        EXPECT_EQ(packet.at(8), 7);
        EXPECT_EQ(le16(packet, 13), 0x1234);
        // A member asked as the last one would send a header without an answer.
        EXPECT_GT(packet.size(), kHeader);
        EXPECT_EQ(packet.at(12), 0) << "no member is filled as the last";
    }
}

TEST_F(FullDevicePush, MembersAreFoundByTypeUnderTheNamesTheHostsKnow)
{
    CUploadAllDeviceParam push("CUploadAllDeviceParam");
    Steps names;
    for (IDataToHost* part : push.getSubPushObjs()) {
        names.push_back(part->getClassName());
    }
    const Steps expected = {"CUpload0060",
                            "CDetect0089",
                            "CUpload0061",
                            "CUploadSubBoardManager",
                            "CUploadOutputGrpoupManager",
                            "CUpload0084",
                            "CUpload32b1",
                            "CDetect01b2",
                            "CUpload30b1",
                            "CUpload0082",
                            "CDetect007a",
                            "CUpload0083",
                            "CDetect007b",
                            "CDetect35b1",
                            "CUpload007e",
                            "CUpload006f",
                            "CUpload3fb1",
                            "CUpload0086",
                            "CUpload38b1",
                            "CUpload009c"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(push.getSubPushObj<CUploadAllDeviceParam>(), &push);
    EXPECT_EQ(push.getSubPushObj<CUpload009c>(), push.getSubPushObjs().back());
    EXPECT_NE(push.getSubPushObj<CUpload35b1>(), nullptr);
    // Found depth first: the cards' bundle holds the sub-board list of its own.
    EXPECT_EQ(push.getSubPushObj<CUpload0062>(), push.getSubPushObj<CUploadSubBoardManager>()->getSubBoardListPart());
}
