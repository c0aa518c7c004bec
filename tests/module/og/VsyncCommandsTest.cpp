// The vsync commands of a screen (0x1085/0x01 to 0x05), run by class name: the clock-chip sharing
// of the video-port screens, the kinds sent, the pushes and the immediate or deferred saves, and
// the register files of the clock-chip configuration with the statuses they answer.
#include "module/og/vsync/COutputGroupVsync.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "tests/module/og/FeatureCommandKit.h"
#include "tests/module/toFpgaFrame/PllTestItem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace {

using namespace featurecmd;

// Clock chips by card slot.
class CChipMapPll : public CTestPllItem {
public:
    // Slots without an entry in chipOfSlot add nothing, and slots on the same chip collapse into
    // one index: boards 4100 and 4101, both mapped to chip 0, give the set {0}.
    std::set<SI5345ChipIdx> GetSI5345ChipIdx(const std::list<SBoard>& boards) override
    {
        std::set<SI5345ChipIdx> chips;
        for (const SBoard& board : boards) {
            const auto found = chipOfSlot.find(board.slot);
            if (found != chipOfSlot.end()) {
                chips.insert(found->second);
            }
        }
        return chips;
    }
    // Filled by onChip and keyed by slot, so putting a second screen on the same slot with another
    // chip would change the first screen's chip as well.
    std::map<uint16_t, SI5345ChipIdx> chipOfSlot;
};

class VsyncCommands : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        auto item = std::make_unique<CChipMapPll>();
        // The raw pointer is taken before the move, since item is null afterwards. The engine
        // holds the object from then on, so pll must not be used once TearDown has replaced the
        // configuration.
        pll = item.get();
        engine()->setPllConfigForTesting(std::move(item));
        // This set is reached statically and can outlive a test. Kinds left in it by an earlier
        // test could leave with the first send here and upset the checks on what was sent.
        CHostToArmBaseFrame::getSendParamFlagToFpga().clear();
    }
    void TearDown() override
    {
        // Gives the engine a factory-built configuration again, so that later tests in the same
        // process do not ask this fixture's chip map.
        engine()->setPllConfigForTesting(
            CDifferenceTypeFactory::createDifferenceTypeObj<CArmToFpgaPLLConfig*>("CArmToFpgaPLLConfig"));
        FeatureCommandTest::TearDown();
    }

    // A video-port screen on a video card at `slot`, clocked by `chip`.
    std::shared_ptr<COutputGroup> onChip(uint8_t id, uint16_t slot, SI5345ChipIdx chip)
    {
        auto screen = newScreen(id, 0);
        auto* card = videoCard(slot, {{0, 0}});
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and does
        // not compile in a function that returns a screen.
        EXPECT_NE(card, nullptr);
        place(card, screen, {{0, 0, 100, 100}});
        pll->chipOfSlot[slot] = chip;
        return screen;
    }
    static uint8_t kindOf(const std::shared_ptr<COutputGroup>& screen)
    {
        return screen->getVsync()->GetVsyncInfo().vsync;
    }

    // The answers may come from the worker pool: waits (bounded) for `count` push calls.
    Names pushedAfter(std::size_t count) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // A timeout is not reported here. Whatever has arrived is returned, so the caller's
        // comparison fails instead of the test hanging.
        while (pushes.names().size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pushes.names();
    }
    // The vsync objects saved, and whether each request was immediate.
    std::vector<std::pair<IBaseStoreParam*, bool>> vsyncSaves() const
    {
        // Flattens the requests: one that saves two objects gives two pairs carrying the same
        // flag, in recorded order.
        std::vector<std::pair<IBaseStoreParam*, bool>> all;
        for (const SStoreParamItem& request : saves.all()) {
            for (IBaseStoreParam* object : request.m_params) {
                all.emplace_back(object, request.m_bImmediately);
            }
        }
        return all;
    }
    std::vector<std::string> boardsSentTo() const
    {
        std::vector<std::string> cards;
        for (const std::string& step : steps) {
            if (step.rfind("calculate3DParam", 0) == 0) {
                // The prefix has 16 characters and one separator follows it, so cutting at 17
                // leaves the card part, such as "4100/0xa1".
                cards.push_back(step.substr(17));
            }
        }
        return cards;
    }

    CChipMapPll* pll = nullptr;
};

TEST_F(VsyncCommands, AKindOnASharedChipReachesEveryVideoScreenOnItInOneSend)
{
    // Three screens share chip 0 and one sits on chip 1. The net-port screen has no card, so the
    // chip map knows nothing of it.
    auto requested = onChip(1, 4100, 0);
    auto second = onChip(3, 4101, 0);
    auto third = onChip(4, 4102, 0);
    auto elsewhere = onChip(5, 4103, 1);
    auto netScreen = newScreen(6, 1);
    forget();

    // The payload is the screen id followed by the kind; 0 is from_input. It differs from the
    // from_odck a video-port screen starts with, so a follower showing from_input must have been
    // changed by this command.
    run(0x1085, 1, {1, 0});
    for (const auto& screen : {requested, second, third}) {
        EXPECT_EQ(kindOf(screen), from_input);
    }
    EXPECT_EQ(kindOf(elsewhere), from_odck);
    const Kinds sent = sends();
    // One send for three screens: a separate send per follower would fail here, even if the kinds
    // were right.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].count(0) != 0 && sent[0].count(60) != 0);
    EXPECT_EQ(boardsSentTo(), (std::vector<std::string>{"4100/0xa1", "4101/0xa1", "4102/0xa1"}));
    // The followers' OSD kind left with their own send.
    EXPECT_TRUE(CHostToArmBaseFrame::getSendParamFlagToFpga().empty());

    // Per follower 0x0055 for it and 0x0066, unstamped; every vsync saved at once.
    const Names pushed = pushedAfter(6);
    // Three screens with two pushes apiece make the 6 calls awaited. They are counted, not
    // compared as a list, because the worker pool may finish them in any order.
    EXPECT_EQ(std::count(pushed.begin(), pushed.end(), std::vector<std::string>{"CUpload0055"}), 3);
    EXPECT_EQ(std::count(pushed.begin(), pushed.end(), std::vector<std::string>{"CUpload0066"}), 3);
    for (const auto& call : pushes.objects()) {
        EXPECT_EQ(call[0]->getCmdID(), 0);
    }
    // A set, because the same vsync may be saved more than once. What matters is which objects
    // were saved and that no request was deferred.
    std::set<IBaseStoreParam*> savedOnce;
    for (const auto& [object, immediately] : vsyncSaves()) {
        EXPECT_TRUE(immediately);
        savedOnce.insert(object);
    }
    EXPECT_EQ(savedOnce, (std::set<IBaseStoreParam*>{requested->getVsync(), second->getVsync(), third->getVsync()}));

    // The same kind again: stored already everywhere, yet saved and sent again, as the chip is
    // set up anew.
    forget();
    run(0x1085, 1, {1, 0});
    EXPECT_EQ(sends().size(), 1u);
    // Still the kind a net-port screen starts with: neither run reached it, as it shares no clock
    // chip.
    EXPECT_EQ(netScreen->getVsync()->GetVsyncInfo().vsync, from_frameInterval);
}

TEST_F(VsyncCommands, AVideoScreenWithoutCardsOnlyMarksTheClockChanged)
{
    auto lonely = newScreen(1, 0);
    forget();
    run(0x1085, 1, {1, 1});
    // Kind 1 is from_odck, which the screen already has, so this line alone proves little. The
    // effect of the command shows in the change mark on the clock configuration below.
    EXPECT_EQ(kindOf(lonely), from_odck);
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(pll->GetIsChange());
}

TEST_F(VsyncCommands, ScreenOwnSettingsSendThroughThePendingSetAndPushTheirAnswers)
{
    auto net = newScreen(2, 1);
    // When acts is false the loop expects no send, push or save, and the last three fields are not
    // read.
    struct Case {
        const char* what;
        uint8_t sub;
        Bytes payload;
        bool acts;
        Names pushed;
        bool stamped;
        bool immediately;
    };
    // The rows run in order on one screen and build on each other: "same kind" repeats the first
    // row, and the last row repeats the source before it with byte 8 in place of 9. Intervals are
    // little-endian hundredths: 0x70, 0x17 is 0x1770 = 6000, or 60.00 Hz, and 0x1771 = 6001 is
    // 60.01 Hz. Reordering the rows changes what counts as a change.
    const std::vector<Case> cases{
        {"kind on a net-port screen", 1, {2, 1}, true, {{"CUpload0055"}, {"CUpload0066"}}, false, true},
        {"same kind", 1, {2, 1}, false, {}, false, true},
        {"frame interval 60.00 Hz as stored", 3, {2, 0x70, 0x17, 0, 0}, false, {}, false, false},
        {"frame interval 60.01 Hz", 3, {2, 0x71, 0x17, 0, 0}, true, {{"CUpload0055"}}, false, false},
        {"phase", 4, {2, 7, 0, 0, 0}, true, {{"CUpload0055"}}, true, false},
        {"source on a net-port screen",
         2,
         {2, 3, 0, 0x11, 9, 1, 2},
         true,
         {{"CUpload0055", "CUpload0066"}},
         true,
         true},
        {"source differing in the board index only", 2, {2, 3, 0, 0x11, 8, 1, 2}, false, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        run(0x1085, c.sub, c.payload);
        const Kinds sent = sends();
        if (!c.acts) {
            EXPECT_TRUE(sent.empty() && pushes.names().empty() && saves.all().empty());
            // Leaves before sent[0] is read, which would be out of range for a row without a send.
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].count(0), 1u);
        // Kind 60, the clock, stays out: a net-port screen's settings do not set up a clock chip.
        EXPECT_EQ(sent[0].count(60), 0u);
        EXPECT_EQ(pushes.names(), c.pushed);
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                EXPECT_EQ(object->getCmdID(), c.stamped ? kSequence : 0);
            }
        }
        EXPECT_EQ(vsyncSaves(), (std::vector<std::pair<IBaseStoreParam*, bool>>{{net->getVsync(), c.immediately}}));
    }
    // The values left after the whole table. Slot 3 and video index 2 come from the source row, as
    // the last row changed nothing.
    const tagSOGVsyncInfo info = net->getVsync()->GetVsyncInfo();
    EXPECT_NEAR(info.frameInterval, 60.01F, 0.0001F);
    EXPECT_EQ(info.phase, 7u);
    EXPECT_EQ(info.source.slot, 3);
    EXPECT_EQ(info.source.videoIdx, 2);
}

TEST_F(VsyncCommands, ASourceOfAVideoScreenFollowingItsInputIsTakenByTheScreensOnItsChip)
{
    auto requested = onChip(1, 4100, 0);
    auto second = onChip(3, 4101, 0);
    auto fourKind = onChip(4, 4102, 1);
    // Set on the object directly, so no command has spread it. The second screen is still at
    // from_odck and can reach from_input only through the source command below.
    requested->getVsync()->SetVsync(from_input);
    forget();

    run(0x1085, 2, {1, 3, 0, 0x11, 0, 1, 2});
    EXPECT_EQ(kindOf(second), from_input);
    EXPECT_EQ(second->getVsync()->GetVsyncInfo().source.slot, 3);
    EXPECT_EQ(kindOf(fourKind), from_odck);
    const Kinds sent = sends();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].count(0), 1u);                               // the pending set, for the screen
    EXPECT_EQ(sent[1], std::set<int>{60});                         // its clock
    EXPECT_TRUE(sent[2].count(0) != 0 && sent[2].count(60) != 0);  // the chip's screens
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0055", "CUpload0066"}, {"CUpload0055"}}));

    // A screen that follows its output clock keeps the chip to itself.
    forget();
    // The payload names slot 5, so slot 3 on the second screen shows that this source did not
    // spread. Two sends instead of three: the one for the chip's other screens is absent.
    run(0x1085, 2, {4, 5, 0, 0x11, 0, 1, 2});
    EXPECT_EQ(sends().size(), 2u);
    EXPECT_EQ(kindOf(second), from_input);
    EXPECT_EQ(second->getVsync()->GetVsyncInfo().source.slot, 3);
}

class ClockChipFile : public VsyncCommands {
protected:
    void SetUp() override
    {
        VsyncCommands::SetUp();
        dir = std::filesystem::path(testing::TempDir()) / "vora_pll_files";
        std::filesystem::create_directories(dir);
        // Id 1 must match the first payload byte that status() sends.
        screen = onChip(1, 4100, 0);
        forget();
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        VsyncCommands::TearDown();
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path path = dir / name;
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a command opens it.
        std::ofstream(path) << text;
        return path.string();
    }
    static std::string textFile(std::size_t values, bool header = true)
    {
        std::string text = header ? "# exported\nAddress,Data\n" : "";
        for (std::size_t k = 0; k < values; ++k) {
            // The counter is printed in decimal behind 0x, so 0x1009 is followed by 0x1010. The
            // addresses stay distinct and valid as hex, but are not consecutive.
            text += "0x" + std::to_string(1000 + k) + ",0x5A\n";
        }
        return text;
    }
    static std::string headerFile(std::size_t values, bool declaration = true)
    {
        // The define and the declared size say 532 whatever `values` is. A file with 531 entries
        // therefore shows that the entries themselves are counted.
        std::string text = "#define SI5345_REVD_REG_CONFIG_NUM_REGS 532\n";
        text += declaration ? "si5345_revd_register_t const si5345_revd_registers[532] =\n{\n" : "{\n";
        for (std::size_t k = 0; k < values; ++k) {
            text += "\t{ 0x" + std::to_string(1000 + k) + ", 0xA5 },\n";
        }
        return text + "};\n";
    }
    // The answer's status, or -1 without an answer.
    int status(uint8_t mode, const std::string& path, int length = -1)
    {
        Bytes payload{1, mode, 0, 0, 0, 0, 0, 0};
        // A length given explicitly may disagree with the bytes appended, which lets a test
        // announce more than it sends.
        const auto size = static_cast<uint16_t>(length < 0 ? path.size() : length);
        payload[6] = static_cast<uint8_t>(size);
        payload[7] = static_cast<uint8_t>(size >> 8);
        payload.insert(payload.end(), path.begin(), path.end());
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>("CHostToArmFrame108505");
        hostframe_test::SHostFrame request;
        request.cmd = 0x1085;
        request.sub = 5;
        request.flags = 0x04;
        request.sn = kSequence;
        request.payload = payload;
        handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
        const auto answers = handler->process();
        // A status is 16 bits wide, 0 to 0xFFFF, so -1 cannot be mistaken for an answered one.
        if (answers.empty()) {
            return -1;
        }
        const uint8_t* bytes = answers.front()->data.get();
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), 0x00EF);
        return bytes[20] | (bytes[21] << 8);
    }

    bool framesOut() const { return !(out.atOnce.empty() && out.queued.empty() && out.composites.empty()); }

    std::filesystem::path dir;
    std::shared_ptr<COutputGroup> screen;
};

TEST_F(ClockChipFile, RegisterFilesAnswerTheirStatusAndOnlyACompleteListIsSent)
{
    struct Case {
        const char* what;
        std::string path;
        int status;
        bool sent;
    };
    // write() runs while the table is built, so the files exist before the first row is tried.
    // Files that open but do not yield exactly 532 values answer 52, a file that cannot be opened
    // answers 0xFFFF, and an ending that is not recognised gives no answer.
    const std::vector<Case> cases{
        {"text, 532 values", write("full.txt", textFile(532)), 0, true},
        {"C header, 532 entries", write("full.h", headerFile(532)), 0, true},
        {"C header, 531 entries", write("short.h", headerFile(531)), 52, false},
        {"text, 533 values", write("long.txt", textFile(533)), 52, false},
        {"text without its header", write("plain.txt", textFile(532, false)), 52, false},
        {"C header without the declaration", write("bare.h", headerFile(532, false)), 52, false},
        {"no such file", (dir / "missing.txt").string(), 0xFFFF, false},
        {"upper-case ending", write("upper.H", headerFile(532)), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        EXPECT_EQ(status(1, c.path), c.status);
        EXPECT_EQ(framesOut(), c.sent);
    }
    // Data lines before the header and a blank-looking line after it are passed over.
    forget();
    // 266 values on either side of the blank line make 532. Had the line before the header been
    // counted too, the total would be 533 and the status 52.
    EXPECT_EQ(status(1, write("mixed.txt", "0x1,0x2\n" + textFile(266) + "   \n" + textFile(266, false))), 0);
    EXPECT_TRUE(framesOut());
}

TEST_F(ClockChipFile, PathsAreTakenAsNamedAndAnUnknownScreenIsRefused)
{
    // A file that would be accepted under its own name, so the refusals below come from the
    // length, the path or the screen and not from the content.
    const std::string full = write("full.txt", textFile(532));
    // A length past the sent path: the zero bytes end it, no ending matches, no answer.
    EXPECT_EQ(status(1, full, static_cast<int>(full.size()) + 3), -1);
    // A zero byte inside the name would open another file than the one named.
    EXPECT_EQ(status(1, full + std::string(1, '\0') + ".txt"), 0xFFFF);
    EXPECT_FALSE(framesOut());
    // Any other mode sends the stored tables again.
    EXPECT_EQ(status(0, ""), 0);

    // Comes last because it removes the screen the calls above rely on. The same file now answers
    // 0xFFFF.
    ogManager()->ClearOutputGroupVector();
    EXPECT_EQ(status(1, full), 0xFFFF);
}

}  // namespace
