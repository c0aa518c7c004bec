// The commands that change one video source: what each stores, sends, pushes and saves, in the
// order the hosts rely on; a repeated value, a missing port and a refused name change nothing.
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSourceClip.h"
#include "tests/module/subBoard/input/SourceCommandKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace sourcekit;

namespace {

// Each test hands a request to run and then compares what was stored, pushed, saved and sent.
// forget() goes before the request under test, so that the records hold the effects of that
// request alone.
class InputSourceCommands : public SourceCommandTest {};

}  // namespace

// Each row of the table is sent twice to port 1. The first round must store and report the value;
// the second must leave no trace unless the row is marked as repeating. The rows share one source,
// so a value has to differ from what the rows before it left: "Stage" counts as a change because
// the name is 64 times 'n' by then.
TEST_F(InputSourceCommands, EachCommandStoresSendsPushesAndSavesOnlyOnAChange)
{
    struct Case {
        const char* name;
        Bytes value;  // payload bytes behind the address
        std::function<bool(CVideoSource&)> stored;
        Names pushed;
        bool immediate;
        std::vector<std::set<int>> kinds;  // handed to the frame engine for the port's screens
        bool cardFrame;                    // a frame of the card itself
        bool repeats;                      // the same request again acts again
    };
    // Without a zero in its 64 bytes the field has no end mark, so the whole field must become the
    // name.
    const Bytes name64(64, 'n');
    // The 0x0402 row sets the main clip's flag to 1, which is a change only if the flag is 0
    // before. A false result of the call is accepted as long as the flag reads 0.
    ASSERT_TRUE(source(1).getClipObj()->EnableVibVideoClip(0, 0) || clips(1).at(0).enable == 0);
    const Case cases[] = {
        {"CHostToArmFrame040100",
         name64,
         [](CVideoSource& s) { return s.GetVideoName() == std::string(64, 'n'); },
         {{"CUpload0001", "CUpload0026"}},
         true,
         {},
         false,
         false},
        {"CHostToArmFrame040900",
         Bytes{5, 0, 0, 0, 'S', 't', 'a', 'g', 'e'},
         [](CVideoSource& s) { return s.GetVideoName() == "Stage"; },
         {{"CUpload0001", "CUpload0026"}},
         true,
         {},
         false,
         false},
        {"CHostToArmFrame040200",
         Bytes{1},
         [](CVideoSource& s) { return s.getClipObj()->GetVideoMultiClips().at(0).enable == 1; },
         {{"CUpload0003"}},
         false,
         {{20, 43}},
         false,
         false},
        // The window is 64 pixels at least: sending the 10 x 20 again is a change once more.
        {"CHostToArmFrame040300",
         Bytes{10, 0, 20, 0, 10, 0, 20, 0},
         [](CVideoSource& s) {
             // The payload holds x 10, y 20, width 10 and height 20 as little-endian u16 values.
             // Only the size is raised to 64; the position stays as sent.
             const SVibVideoMultiClip c = s.getClipObj()->GetVideoMultiClips().at(0);
             return c.x == 10 && c.y == 20 && c.width == 64 && c.height == 64;
         },
         {{"CUpload0003"}},
         false,
         {{20, 43}},
         false,
         true},
        {"CHostToArmFrame040600",
         Bytes{3},
         [](CVideoSource& s) { return s.getVideoGrayRangeExtend() == 3; },
         {{"CUpload0002"}},
         true,
         {},
         true,
         false},
        // The colour depth always counts as a change.
        {"CHostToArmFrame040800",
         Bytes{2, 1},
         [](CVideoSource& s) { return s.getVideoColorDepth() != 0; },
         {{"CUpload0002"}},
         false,
         {},
         true,
         true},
        {"CHostToArmFrame044a00",
         Bytes{7, 8, 9},
         [](CVideoSource& s) {
             const tagSVibVideoBalance b = s.getVideoBlance();
             return b.bst == 7 && b.de == 8 && b.cov == 9;
         },
         {{"CUpload0008"}},
         false,
         {},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            forget();
            EXPECT_TRUE(run(request(c.name, addr(1) + c.value)).empty());
            // Rows marked as repeating fall through, so their second round must pass the same
            // checks as the first.
            if (round == 1 && !c.repeats) {
                expectNothingDone();
                continue;
            }
            EXPECT_TRUE(c.stored(source(1)));
            // This has to be fatal: the next line takes the first delivery, which does not exist
            // when nothing was pushed.
            ASSERT_EQ(pushes.names(), c.pushed);
            const IDataToHost::PushList pushed = pushes.objects()[0];
            for (const auto& push : pushed) {
                EXPECT_EQ(push->getCmdID(), kSequence);
                auto* cards = dynamic_cast<CDetectSubBoard*>(push.get());
                ASSERT_NE(cards, nullptr);
                // The push names the card of the changed source and no other board, so the host
                // gets no answers for cards that did not change.
                EXPECT_EQ(cards->_getSubBoards(), (std::list<SBoard>{card->getBoardKey()}));
            }
            const auto saved = saves.all();
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(saved[0].params, (std::set<IBaseStoreParam*>{card}));
            EXPECT_EQ(saved[0].immediate, c.immediate);
            // An empty list is checked too: a name, grey range, colour depth or balance change
            // must send nothing for the port's screens.
            EXPECT_EQ(sentKinds(), c.kinds);
            EXPECT_EQ(cardFramesSent(), c.cardFrame);
        }
    }
}

// The three targets miss in different ways: a port the card does not have, a slot next to the
// card, and the right slot with a board type that does not match. The board type in the address
// therefore has to match as well as the slot.
TEST_F(InputSourceCommands, AMissingCardPortOrSourceChangesNothing)
{
    const SVibVideoMultiClip before = clips(1).at(0);
    const std::string name = source(1).GetVideoName();
    const Bytes requests[] = {addr(7), addr(1, kSlot + 1), addr(1, kSlot, Board_DVIx4In)};
    for (const Bytes& target : requests) {
        // Inside the loop this name hides the saved video name above; the check after the loops
        // uses the saved one again.
        for (const char* name : {"CHostToArmFrame040100", "CHostToArmFrame040200", "CHostToArmFrame040300",
                                 "CHostToArmFrame040600", "CHostToArmFrame040800", "CHostToArmFrame044a00"}) {
            SCOPED_TRACE(name);
            forget();
            // The parentheses make 64 bytes of value 5, enough to fill even the fixed name field,
            // so a short payload is not the reason why nothing happens.
            EXPECT_TRUE(run(request(name, target + Bytes(64, 5))).empty());
            expectNothingDone();
        }
    }
    EXPECT_EQ(clips(1).at(0), before);
    EXPECT_EQ(source(1).GetVideoName(), name);
}

// All rows write to source 0 in turn, and the row with the GBK text that does not convert expects
// "end", the name left by the row before it. Moving or adding rows can change what that row must
// find.
TEST_F(InputSourceCommands, NamesAreStoredInUtf8ByTheTextFlag)
{
    const Bytes gbk = {0xD6, 0xD0, 0xCE, 0xC4};  // two characters in GBK
    // The same two characters take six bytes in UTF-8, so a name stored without conversion would
    // not compare equal.
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";
    Bytes tenThenZero(64, 0);
    std::fill(tenThenZero.begin(), tenThenZero.begin() + 10, 'z');
    // A byte behind the first zero shows that reading stops at that zero; cutting trailing zeros
    // alone would keep 21 bytes.
    tenThenZero[20] = 'x';
    // The length is given apart from the text, so that a row can announce more bytes than it
    // sends, such as 300 for the three bytes of "end".
    auto lengthName = [](const Bytes& text, uint32_t length) {
        Bytes p;
        putLE(p, 0, length, 4);
        return p + text;
    };
    struct Case {
        const char* what;
        const char* command;
        Bytes value;
        bool utf8;
        std::string stored;
    };
    const Case cases[] = {
        {"fixed GBK field", "CHostToArmFrame040100", gbk, false, utf8},
        {"fixed field cut at its first zero", "CHostToArmFrame040100", tenThenZero, true, std::string(10, 'z')},
        {"broken UTF-8 shortened to its valid part", "CHostToArmFrame040100", Bytes{'a', 'b', 0xE4, 0xB8}, true, "ab"},
        {"length-prefixed GBK", "CHostToArmFrame040900", lengthName(gbk, 4), false, utf8},
        {"2048 bytes", "CHostToArmFrame040900", lengthName(Bytes(2048, 'L'), 2048), true, std::string(2048, 'L')},
        {"a length past the frame ends with it", "CHostToArmFrame040900", lengthName({'e', 'n', 'd'}, 300), true,
         "end"},
        // Not GBK: the old name stays rather than an empty one.
        {"GBK that does not convert", "CHostToArmFrame040900", lengthName({0xFF, 0xFF}, 2), false, "end"},
        {"an empty name", "CHostToArmFrame040900", lengthName({}, 0), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(run(request(c.command, addr(0) + c.value, c.utf8)).empty());
        EXPECT_EQ(source(0).GetVideoName(), c.stored);
    }

    // 2049 bytes are refused with status 10, and only answered when asked.
    forget();
    auto tooLong = request("CHostToArmFrame040900", addr(0) + lengthName(Bytes(2049, 'T'), 2049));
    // The pair is the status and the value of the answer.
    EXPECT_EQ(statusOf(run(tooLong)), std::make_pair(10, 0));
    tooLong.flags = 0;
    EXPECT_TRUE(run(tooLong).empty());
    // The last row of the table left an empty name, so an empty name here means that neither
    // refused request stored anything.
    EXPECT_EQ(source(0).GetVideoName(), "");
    expectNothingDone();
}

TEST_F(InputSourceCommands, ShortPayloadsReadZerosAndEmptyCommandsDoNothing)
{
    // A 0x0402 frame that ends after the address sets flag 0 of the main clip.
    ASSERT_TRUE(source(1).getClipObj()->EnableVibVideoClip(0, 1));
    EXPECT_TRUE(run(request("CHostToArmFrame040200", addr(1))).empty());
    EXPECT_EQ(clips(1).at(0).enable, 0);

    // This drops the push and the save of the 0x0402 request. It stands before the loop, not in
    // it, so the final check covers all the commands of the list together.
    forget();
    for (const char* name :
         {"CHostToArmFrame040500", "CHostToArmFrame044b01", "CHostToArmFrame044b04", "CHostToArmFrame044c05",
          "CHostToArmFrame044d06", "CHostToArmFrame044e00", "CHostToArmFrame044f00"}) {
        SCOPED_TRACE(name);
        hostframe_test::LogCapture log;
        EXPECT_TRUE(run(request(name, addr(1) + Bytes{1, 2, 3})).empty());
        // Neither the frame nor decoded fields are logged.
        EXPECT_EQ(log.count(" 0x00: "), 0u);
        EXPECT_EQ(log.count("slot="), 0u);
    }
    expectNothingDone();
}
