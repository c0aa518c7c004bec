// The composite screen push: which push twins it owns, the order in which it fills them for each
// screen, and the depth-first lookup of a push by its class. Answers that have landed show up as
// upload packets; the stand-ins of the answers still to come show up in the stand-in journal.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/CUploadOutputGroupPreset.h"
#include "module/og/outputGroup/CUploadOutputGrpoupManager.h"
#include "module/og/presetScenes/CDetect0046.h"
#include "module/og/presetScenes/CDetect0047.h"
#include "module/og/presetScenes/CDetect0048.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;
using Steps = std::vector<std::string>;

constexpr std::size_t kHeader = IDataToHost::kUploadHeaderLength;

class CompositeScreenPush : public ::testing::Test {
protected:
    void SetUp() override { manager()->ClearOutputGroupVector(); }
    void TearDown() override { manager()->ClearOutputGroupVector(); }

    static COutputGroupManger* manager()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    static std::shared_ptr<COutputGroup> screen(uint8_t id)
    {
        return manager()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
    }

    // What one fill sent, in order: the answers of the upload packets ("0x0037"; the id-list
    // answer with its item kind, "0x0033/8").
    struct SFilled {
        Steps answers;
        std::vector<Bytes> packets;
    };
    static SFilled fill(IDataToHost& push)
    {
        SFilled filled;
        for (const auto& frame : push.fillFrame(true)) {
            Bytes packet = frameBytes(*frame);
            // Only the first packet of an answer carries its head.
            if (le16(packet, 22) == 0) {
                const uint16_t answer = le16(packet, kHeader + 4);
                std::string step = fmt::format("0x{:04X}", answer);
                if (answer == 0x0033) {
                    step += fmt::format("/{}", packet.at(kHeader + 20));
                }
                // The picture a background-picture answer reports.
                if (answer == 0x003C) {
                    step += fmt::format("/{}", packet.at(kHeader + 33));
                }
                if (answer == 0x06B9) {
                    step += fmt::format("/{}", packet.at(kHeader + 37));
                }
                filled.answers.push_back(step);
            }
            filled.packets.push_back(std::move(packet));
        }
        return filled;
    }

    // The answers of one screen with these background image ids, in order (the pictures' with the
    // picture they report).
    static Steps screenSteps(const std::vector<unsigned>& images = {})
    {
        Steps steps = {"0x0037", "0x0034", "0x0038", "0x01B9", "0x0033/8", "0x0035", "0x0033/9", "0x0036", "0x003A",
                       "0x003D", "0x003E", "0x003F", "0x0044", "0x0049",   "0x004B", "0x004D",   "0x0045", "0x004F",
                       "0x03B9", "0x005A", "0x0053", "0x0055", "0x0056",   "0x0057", "0x0033/1"};
        for (const unsigned image : images) {
            steps.push_back(fmt::format("0x003C/{}", image));
            steps.push_back(fmt::format("0x06B9/{}", image));
        }
        const Steps rest = {"0x0033/2", "0x003B", "0x05B9", "0x0033/3", "0x0042", "0x04B9", "0x08B9"};
        steps.insert(steps.end(), rest.begin(), rest.end());
        return steps;
    }
};

TEST_F(CompositeScreenPush, OwnsOnePushOfEachScreenAnswerAndThePresetPushInListOrder)
{
    CUploadOutputGrpoupManager composite;
    Steps names;
    for (IDataToHost* part : composite.getSubPushObjs()) {
        names.push_back(part->getClassName());
    }
    EXPECT_EQ(names, (Steps{"CUpload003a", "CUpload004f", "CUpload03b9", "CUpload0045",
                            "CUpload005a", "CUpload003d", "CUpload003e", "CUpload0033",
                            "CUpload0034", "CUpload0035", "CUpload0036", "CUpload0037",
                            "CUpload0038", "CUpload01b9", "CUpload003f", "CUpload0044",
                            "CUpload0049", "CUpload004a", "CUpload004b", "CUpload004d",
                            "CUpload0053", "CUpload0055", "CUpload0056", "CUpload0057",
                            "CUpload003c", "CUpload06b9", "CUpload003b", "CUpload05b9",
                            "CUpload0042", "CUpload04b9", "CUpload08b9", "CUploadOutputGroupPreset"}));

    auto* presets = composite.getSubPushObj<CUploadOutputGroupPreset>();
    ASSERT_NE(presets, nullptr);
    Steps presetNames;
    for (IDataToHost* part : presets->getSubPushObjs()) {
        presetNames.push_back(part->getClassName());
    }
    EXPECT_EQ(presetNames, (Steps{"CUpload0046", "CUpload0047", "CUpload02b9", "CUpload0048"}));
}

// The screen list once, each screen's answers in the fixed order (the background images between
// the id lists of kinds 1 and 2, one byte of each image id), then the presets of every screen.
TEST_F(CompositeScreenPush, FillsTheScreenListThenEachScreenInOrderThenThePresets)
{
    const auto two = screen(2);
    two->getImage()->setImageInfos(0, 0, 0, {{5, 0, "five", ""}, {2, 0, "two", ""}});
    const auto five = screen(5);

    CUploadOutputGrpoupManager composite;
    composite.m_outputGroups = {two, nullptr, five};
    tagSInterface from;
    from.source = 3;
    composite.setCmdIDAndInterface(0x1234, from);

    Steps table = {"0x004A"};
    for (const Steps& one : {screenSteps({5, 2}), screenSteps()}) {
        table.insert(table.end(), one.begin(), one.end());
    }
    // Neither screen holds a preset: each gives its empty id list only.
    table.insert(table.end(), {"0x0046", "0x0046"});

    const SFilled filled = fill(composite);
    EXPECT_EQ(filled.answers, table);

    // Every packet is stamped as the composite was, and none is marked as the last one.
    for (const Bytes& packet : filled.packets) {
        EXPECT_EQ(le16(packet, 13), 0x1234);
        EXPECT_EQ(packet.at(8), 3);
        EXPECT_EQ(packet.at(12), 0);
    }
}

TEST_F(CompositeScreenPush, WithoutScreensOnlyTheScreenListIsPushed)
{
    screen(1);
    for (const bool withNull : {false, true}) {
        SCOPED_TRACE(withNull);
        CUploadOutputGrpoupManager composite;
        if (withNull) {
            composite.m_outputGroups = {nullptr};
        }
        const SFilled filled = fill(composite);
        EXPECT_EQ(filled.answers, (Steps{"0x004A"}));
    }
}

TEST_F(CompositeScreenPush, TheLookupFindsTheFirstPushOfAClassDepthFirst)
{
    // root: [branch: [deep], shallow]: depth first, the member of the first branch comes before
    // the later member of the root itself.
    IDataToHost root("root");
    IDataToHost branch("branch");
    CUpload0046 deep("deep");
    CUpload0046 shallow("shallow");
    ASSERT_TRUE(branch.addPushObj(&deep));
    ASSERT_TRUE(root.addPushObj(&branch));
    ASSERT_TRUE(root.addPushObj(&shallow));

    EXPECT_EQ(root.getSubPushObj<CUpload0046>(), &deep);
    // A base class matches its first derived push; an object is its own first match.
    EXPECT_EQ(root.getSubPushObj<CDetect0046>(), &deep);
    EXPECT_EQ(root.getSubPushObj<IDataToHost>(), &root);
    EXPECT_EQ(shallow.getSubPushObj<CUpload0046>(), &shallow);
    // None of the class in the tree, or only above the object asked.
    EXPECT_EQ(root.getSubPushObj<CUpload0047>(), nullptr);
    EXPECT_EQ(deep.getSubPushObj<CUploadOutputGrpoupManager>(), nullptr);

    // The composite reaches the members of its preset push.
    CUploadOutputGrpoupManager composite;
    auto* presets = composite.getSubPushObj<CUploadOutputGroupPreset>();
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(composite.getSubPushObj<CUpload0048>(), presets->getSubPushObjs().at(3));
}

}  // namespace
