// The output-port commands of the earlier protocol: 10a704 writes rectangles straight into the
// cards' ports and brings the screen in line; the others change nothing.
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "tests/module/og/FeatureCommandKit.h"

#include <gtest/gtest.h>

namespace {

using namespace featurecmd;

// Gives each test screen 5 on a card with three ports, next to a back board. What the set-up
// itself sends, saves and pushes is forgotten at the end, so the expectations see the effects of
// the command under test.
class OlderPortCommands : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        backBoard();
        card = netportCard(3, {{0, 0}, {0, 1}, {0, 2}});
        screen = screenOf(5, {card});
        // The requests from portRects have 0 in the head bytes other than screen and count.
        // Starting at 0 keeps the bit width from changing in a test about rectangles.
        screen->getColor()->SetOGBitWidth(0);
        forget();
    }
    // A 10a704 request for screen 5 with these (port index, video index, rectangle) records.
    struct SRecord {
        uint16_t portIdx;
        uint8_t videoIdx;
        SCanvasRect rect;
    };
    Bytes portRects(const std::vector<SRecord>& records) const
    {
        // An 8-byte head, screen in byte 0 and record count in byte 3, followed by 24 bytes a
        // record. The count has one byte, so 255 records are the limit.
        Bytes p(8, 0);
        p[0] = 5;
        p[3] = static_cast<uint8_t>(records.size());
        for (const SRecord& r : records) {
            Bytes record(24, 0);
            // Just the low byte of the port index is written, which is enough for the values used
            // here.
            record[0] = static_cast<uint8_t>(r.portIdx);
            record[2] = static_cast<uint8_t>(card->GetSlot());
            record[3] = static_cast<uint8_t>(card->GetSlot() >> 8);
            record[4] = static_cast<uint8_t>(card->GetBoardType());
            record[7] = r.videoIdx;
            // Four 32-bit values, low byte first, from record offset 8 on: a width of 300, 0x12C,
            // puts 2C 01 00 00 at offset 16.
            const uint32_t values[] = {uint32_t(r.rect.x), uint32_t(r.rect.y), r.rect.width, r.rect.height};
            for (int v = 0; v < 4; ++v) {
                for (int i = 0; i < 4; ++i) {
                    record[8 + 4 * v + i] = static_cast<uint8_t>(values[v] >> (8 * i));
                }
            }
            p.insert(p.end(), record.begin(), record.end());
        }
        return p;
    }
    // Asks the card's port itself, found by its video index. The screen keeps areas of its own,
    // which can differ.
    SOutputPortArea portArea(uint8_t videoIdx) const
    {
        return card->getPortSimulator<COutputPortSimulator*>(videoIdx)->GetFobOrNobOutputPortArea();
    }

    COutputBoardSimulator* card = nullptr;
    std::shared_ptr<COutputGroup> screen;
};

TEST_F(OlderPortCommands, NewRectanglesGoIntoThePortsAndTheScreenFollows)
{
    // A background image and an enabled text OSD are put up first, so that the command has
    // something to switch off.
    screen->getImage()->setImageInfos(3, 0, 1, {{3, 0, "p", ""}});
    SOsdId text;
    ASSERT_TRUE(screen->getOsd()->newOsd({}, text));
    ASSERT_TRUE(screen->getOsd()->enableOsd(text, 1));
    const auto areasBefore = screen->getOutputPort()->getOutputPortAreas();
    forget();

    // Port index 7 plays no part: video index 2 names the port.
    run(0x10a7, 0x04, portRects({{7, 2, {10, 20, 300, 400}}}));

    EXPECT_EQ(portArea(2), (SOutputPortArea{10, 20, 300, 400}));
    // The port has its new rectangle, yet the areas held by the screen are those from before the
    // command.
    EXPECT_EQ(screen->getOutputPort()->getOutputPortAreas(), areasBefore);
    EXPECT_EQ(screen->getImage()->getImageIsShow(), 0);
    EXPECT_TRUE(screen->getOsd()->getEnabledOsd(EOsdType_Text).empty());
    // The sends and pushes are compared whole, so one too many fails as well as one missing.
    EXPECT_EQ(sends(), (Kinds{{14, 18, 19, 23, 26, 34}}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload003c", "CUpload06b9"}, {"CUpload003b", "CUpload05b9"}, {"CUpload0035"}}));

    // The same rectangle again changes nothing: nothing sent, nothing pushed.
    forget();
    // The port index is now 0 instead of 7, which makes no difference: the rectangle for video
    // index 2 is already in place.
    run(0x10a7, 0x04, portRects({{0, 2, {10, 20, 300, 400}}}));
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(pushes.names().empty());
}

TEST_F(OlderPortCommands, NoRecordsSetTheBitWidthAndReportTheAreas)
{
    // Differs from the 0 in the request below, so the command has a bit width to change.
    ASSERT_TRUE(screen->getColor()->SetOGBitWidth(2));
    forget();
    run(0x10a7, 0x04, portRects({}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0057"}, {"CUpload0035"}}));
    // The output port is saved along with the colour settings although no rectangle came with the
    // request.
    EXPECT_EQ(saved(), (std::vector<std::set<IBaseStoreParam*>>{{screen->getColor(), screen->getOutputPort()}}));
    EXPECT_TRUE(sends().empty());
}

TEST_F(OlderPortCommands, TheOthersChangeNothing)
{
    const auto areasBefore = screen->getOutputPort()->getOutputPortAreas();
    run(0x10a0, 0x00, {5, 4, 1, 2, 2});
    run(0x10a2, 0x00, {5, 0, 3, 0, 0x84, 0, 0, 1});
    run(0x10a3, 0x00, {5, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0});
    // The command that does write rectangles, here for screen 9, which does not exist; it also
    // promises a record that is not in the payload.
    run(0x10a7, 0x04, {9, 0, 0, 1, 0});
    EXPECT_EQ(screen->getOutputPort()->getOutputPortAreas(), areasBefore);
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());
    EXPECT_TRUE(sends().empty());
}

}  // namespace
