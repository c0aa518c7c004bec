// The answers that list a screen's background pictures: 0x003c (fixed 304-byte records), 0x06b9
// (variable blocks with the thumbnail names) and 0x0040 of parameter type 1 (the id lists), asked
// by the query command, and the push twins that report the pictures a change named.
#include "core/vprotocal/hta_frame/CHostToArmFrame000100.h"
#include "module/og/backgroundImage/CDetect06b9.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/outputGroup/CDetect0040.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "runtime/configure/CConfigure.h"
#include "support/FileText.h"
#include "support/ScreenTestKit.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr uint8_t kLarge = 0x40;

uint32_t le(const Bytes& b, std::size_t at, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= uint32_t(b.at(at + i)) << (8 * i);
    }
    return value;
}

std::string text(const Bytes& b, std::size_t at, std::size_t width)
{
    std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + width));
    return s.substr(0, s.find('\0'));
}

class BackgroundImageAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        screenkit::screens()->ClearOutputGroupVector();
        screen = screenkit::listedScreen(SScreenGroupId(3));
        root = CConfigure().getThumbnailPath();
        fs::remove_all(root + "/3");
        // Pictures 4 (shown, tiled) and 1, with their public thumbnails; 1 has a stray file.
        screen->getImage()->setImageInfos(4, 0, 1, {{4, 1, "vier", ""}, {1, 2, std::string(40, 'n'), ""}});
        for (const char* name : {"FULa.webp", "PROb.webp", "TILc.webp"}) {
            filetext::writeFile(root + "/3/4/" + name, "x");
            filetext::writeFile(root + "/3/1/" + name, "x");
        }
        filetext::writeFile(root + "/3/1/notes.txt", "x");
    }
    void TearDown() override { screenkit::screens()->ClearOutputGroupVector(); }

    // The answer to a query for `answerId` of screen `screenId` and these picture ids.
    static Bytes ask(uint16_t answerId, uint8_t screenId, const std::vector<uint16_t>& ids, bool large = true)
    {
        SHostFrame request;
        request.cmd = 0x0001;
        request.flags = large ? kLarge : 0;
        request.payload.assign(24 + 2 * ids.size(), 0);
        request.payload[6] = static_cast<uint8_t>(answerId);
        request.payload[7] = static_cast<uint8_t>(answerId >> 8);
        request.payload[18] = screenId;
        request.payload[22] = static_cast<uint8_t>(ids.size());
        request.payload[23] = static_cast<uint8_t>(ids.size() >> 8);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            request.payload[24 + 2 * i] = static_cast<uint8_t>(ids[i]);
            request.payload[25 + 2 * i] = static_cast<uint8_t>(ids[i] >> 8);
        }
        return answerOf(request, large);
    }
    static Bytes answerOf(const SHostFrame& request, bool large)
    {
        CHostToArmFrame000100 handler("CHostToArmFrame000100");
        handler.setFrameWrapper(makeFrame(request.bytes()));
        Bytes answer;
        for (const auto& frame : handler.process()) {
            const Bytes bytes = frameBytes(*frame);
            const std::size_t header = large ? 26 : 8;
            answer.insert(answer.end(), bytes.begin() + static_cast<long>(header), bytes.end());
        }
        return answer;
    }

    std::shared_ptr<COutputGroup> screen;
    std::string root;
};

TEST_F(BackgroundImageAnswers, OldFormHasOneFixedRecordPerHeldPicture)
{
    // 9 is not held and gives no record; the count is what was written.
    const Bytes a = ask(0x003c, 3, {0x0104, 9, 1});
    ASSERT_EQ(a.size(), 32u + 2 * 304);
    EXPECT_EQ(le(a, 0, 4), 0xABABABABu);
    EXPECT_EQ(le(a, 4, 2), 0x003cu);
    EXPECT_EQ(le(a, 6, 2), 32u + 2 * 304);
    EXPECT_EQ(le(a, 8, 4), 304u);
    EXPECT_EQ(a[12], 2);
    EXPECT_EQ(a[15], 3);

    const std::size_t shown = 32;
    EXPECT_EQ(a[shown], 3);
    EXPECT_EQ(a[shown + 1], 4);
    EXPECT_EQ(a[shown + 8], 1);
    EXPECT_EQ(a[shown + 9], 1);
    EXPECT_EQ(text(a, shown + 28, 32), "vier");
    EXPECT_EQ(text(a, shown + 72, 128), (root + "/3/4").substr(0, 128));
    EXPECT_EQ(text(a, shown + 200, 32), "FULa.webp");
    EXPECT_EQ(text(a, shown + 232, 32), "TILc.webp");
    EXPECT_EQ(text(a, shown + 264, 32), "PROb.webp");

    const std::size_t other = 32 + 304;
    EXPECT_EQ(a[other + 1], 1);
    EXPECT_EQ(a[other + 8], 0);
    // The name is cut to its 32 bytes, with no terminator.
    EXPECT_EQ(std::string(a.begin() + other + 28, a.begin() + other + 60), std::string(32, 'n'));

    // An unknown screen: the head alone.
    const Bytes none = ask(0x003c, 7, {4});
    ASSERT_EQ(none.size(), 32u);
    EXPECT_EQ(none[12], 0);
}

TEST_F(BackgroundImageAnswers, OldFormEndsAtTheLastWholeRecordThatFits)
{
    // The small buffer (1536 bytes) holds the head and four records.
    const std::vector<uint16_t> ids(9, 4);
    const Bytes a = ask(0x003c, 3, ids, false);
    ASSERT_EQ(a.size(), 32u + 4 * 304);
    EXPECT_EQ(le(a, 6, 2), a.size());
    EXPECT_EQ(a[12], 4);
}

TEST_F(BackgroundImageAnswers, NewFormBlocksCarryFullNamesAndTheThumbnailsInKindOrder)
{
    const Bytes a = ask(0x06b9, 3, {1, 4});
    const std::string folder1 = root + "/3/1";
    const std::string folder4 = root + "/3/4";
    const std::size_t block1 = 10 + 40 + 4 + folder1.size() + 3 * (4 + 9) + 64;
    const std::size_t block4 = 10 + 4 + 4 + folder4.size() + 3 * (4 + 9) + 64;
    ASSERT_EQ(a.size(), 32 + block1 + block4);
    EXPECT_EQ(le(a, 4, 2), 0x06b9u);
    EXPECT_EQ(le(a, 6, 2), a.size());
    EXPECT_EQ(a[12], 2);
    EXPECT_EQ(a[15], 3);

    std::size_t o = 32;
    // A host skips a block by its length + 4.
    EXPECT_EQ(le(a, o, 4), block1 - 4);
    EXPECT_EQ(a[o + 4], 3);
    EXPECT_EQ(a[o + 5], 1);
    EXPECT_EQ(le(a, o + 6, 4), 40u);
    EXPECT_EQ(text(a, o + 10, 40), std::string(40, 'n'));
    o += 50;
    EXPECT_EQ(le(a, o, 4), folder1.size());
    EXPECT_EQ(text(a, o + 4, folder1.size()), folder1);
    o += 4 + folder1.size();
    std::vector<std::string> thumbnails;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(le(a, o, 4), 9u);
        thumbnails.push_back(text(a, o + 4, 9));
        o += 13;
    }
    EXPECT_EQ(thumbnails, (std::vector<std::string>{"FULa.webp", "TILc.webp", "PROb.webp"}));
    EXPECT_EQ(le(a, o, 4), 60u);
    EXPECT_EQ(a[o + 10], 0);
    EXPECT_EQ(a[o + 11], 2);
    o += 64;
    EXPECT_EQ(le(a, o, 4), block4 - 4);
    EXPECT_EQ(a[o + 5], 4);
    const std::size_t tail = o + block4 - 64;
    EXPECT_EQ(a[tail + 10], 1);
    EXPECT_EQ(a[tail + 11], 1);

    // No screen: no answer at all; no ids: the head alone.
    EXPECT_TRUE(ask(0x06b9, 7, {4}).empty());
    EXPECT_EQ(ask(0x06b9, 3, {}).size(), 32u);
}

TEST_F(BackgroundImageAnswers, NewFormTakesAtMostNinetyIdsAndCountsOnlyWholeBlocks)
{
    const std::vector<uint16_t> many(91, 4);
    const std::size_t block = 10 + 4 + 4 + (root + "/3/4").size() + 3 * 13 + 64;
    const Bytes a = ask(0x06b9, 3, many);
    EXPECT_EQ(a[12], std::min<std::size_t>(90, (65000 - 32) / block));

    // In the small buffer the last block is cut: its length and the answer's count what was
    // placed, and it is not counted.
    const Bytes small = ask(0x06b9, 3, std::vector<uint16_t>(20, 4), false);
    EXPECT_EQ(le(small, 6, 2), small.size());
    const std::size_t whole = (1536 - 32) / block;
    EXPECT_EQ(small[12], whole);
    ASSERT_GT(small.size(), 32 + whole * block);
    EXPECT_EQ(le(small, 32 + whole * block, 4) + 4, small.size() - 32 - whole * block);
}

TEST_F(BackgroundImageAnswers, PushTwinsReportTheIdsTheyWereGiven)
{
    auto older = std::make_shared<Obsolete::CUpload003c>();
    older->setBkgParamIds(screen, {1});
    std::vector<uint8_t> ids;
    EXPECT_EQ(older->getOutputGroupsImageInfo(ids), screen);
    EXPECT_EQ(ids, (std::vector<uint8_t>{1}));

    // The one-argument form appends every picture of the screen.
    auto newer = std::make_shared<CUpload06b9>();
    newer->setBkgParamIds(screen);
    ids.clear();
    EXPECT_EQ(newer->getOutputGroupsImageInfo(ids), screen);
    EXPECT_EQ(ids, (std::vector<uint8_t>{4, 1}));
}

TEST_F(BackgroundImageAnswers, IdListsOfTypeOneForEachQueriedScreen)
{
    auto five = screenkit::listedScreen(SScreenGroupId(5));
    five->getImage()->setImageInfos(0, 0, 0, {{8, 0, "a", ""}});
    // The query payload: type at 18, the screen count at 22, then the ids (9: no such screen).
    Bytes query(27, 0);
    query[6] = 0x40;
    query[18] = 1;
    query[22] = 3;
    query[23] = 5;
    query[24] = 9;
    query[25] = 3;
    const auto answer = [&query] {
        SDetect request(query.data(), query.size());
        Obsolete::CDetect0040 detect("CDetect0040");
        Bytes buffer(1536, 0);
        detect.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
        detect.setDetectData(&request);
        buffer.resize(detect.doDetect());
        return buffer;
    };
    const Bytes a = answer();
    // Screens in ascending order: 3 with ids 4, 1; 5 with id 8.
    ASSERT_EQ(a.size(), 32u + (17 + 4) + (17 + 2));
    EXPECT_EQ(a[12], 2);
    EXPECT_EQ(a[13], 1);
    EXPECT_EQ(a[32], 3);
    EXPECT_EQ(le(a, 32 + 15, 2), 2u);
    EXPECT_EQ(le(a, 32 + 17, 2), 4u);
    EXPECT_EQ(le(a, 32 + 19, 2), 1u);
    EXPECT_EQ(a[32 + 21], 5);
    EXPECT_EQ(le(a, 32 + 21 + 17, 2), 8u);

    // None of the screens exists: kind 0 and no record.
    query[23] = query[25] = 9;
    const Bytes none = answer();
    ASSERT_EQ(none.size(), 32u);
    EXPECT_EQ(none[13], 0);
}

}  // namespace
