// Target colour space, screen primaries, brightness step and the fixed-point
// coefficients of a screen's precise colour management.
#include "core/color/ColorLogCapture.h"
#include "module/og/color/CPreciseColorManagement.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/ScreenLayers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Compares the raw bytes, so each coordinate has to match bit for bit with no tolerance. That
// suits these tests because the target is expected to be a plain copy of a table row or of the
// record. A value that was recomputed, or 0.0F against -0.0F, would count as different.
bool sameTarget(const tagSSenderTargetCordinate& a, const tagSSenderTargetCordinate& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The same exact comparison for screen primaries, which also carry a luminance for each colour.
// The expected side must therefore come from the table or from the same conversion, not from
// numbers typed in again.
bool sameScreen(const tagSSenderColorCordinate& a, const tagSSenderColorCordinate& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class PreciseColor : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        // The first layer shows a card that is not there; the first valid one slot 0x0102, board
        // type 0x11, port 3.
        auto* card = putInService<CInputBoardSimulator>(0x0102, Board_HDMIx4In, BoardSet_Input);
        // A fatal failure in SetUp keeps the test body from running, and the return here keeps the
        // next statement from using a null card.
        ASSERT_NE(card, nullptr);
        // Port type 17 is the 0x11 of the second layer below, and port index 3 is its port. The
        // three numbers of that layer have to agree with this card and port for the layer to count
        // as valid.
        card->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(0), SFpgaChipPort(3), card)
            ->setPortIdxToBoard(3);
        setLayers(*screen->getLayer(), {layerOn(9, 0x12, 1), layerOn(0x0102, 0x11, 3)});
        // Brightness is counted in hundredths of a percent: 10000 is full and 5000 is the 50 %
        // case of the brightness test.
        screen->getColor()->SetOGBright(10000);
    }
    // Puts a whole new HDR record on the screen, of which only the mode is chosen here. The tests
    // build a new CPreciseColorManagement after each change, so they do not depend on when it
    // reads the settings.
    void setHdrMode(uint8_t mode)
    {
        tagSOGHDR hdr;
        hdr.mode = mode;
        screen->getColor()->SetOGHDR(hdr);
    }
    void setRecord(const tagSOGPreciseColorManagement& r) { screen->getColor()->SetOGPreciseColorManagement(r); }

    // Each test gets its own fixture object and so its own screen; settings left by one test do
    // not reach the next. Within a test they stay until they are replaced.
    std::shared_ptr<COutputGroup> screen = std::make_shared<COutputGroup>();
};

TEST_F(PreciseColor, HdrModeChoosesEotfAndTargetRow)
{
    // Modes 2 to 4 give transfer function 2 and modes 5 to 7 give 3, and both groups go through
    // rows 7, 8 and 6 in that order. Modes 0 and 9 stand for values without an entry: they still
    // succeed, with transfer function 0 and row 7.
    const struct {
        uint8_t mode, eotf, row;
    } cases[] = {{2, 2, 7}, {3, 2, 8}, {4, 2, 6}, {5, 3, 7}, {6, 3, 8}, {7, 3, 6}, {0, 0, 7}, {9, 0, 7}};
    for (const auto& c : cases) {
        setHdrMode(c.mode);
        CPreciseColorManagement pcm(screen);
        tagSSenderTargetCordinate target;
        // 99 is not among the expected values, so an output that is left unwritten fails the
        // comparison.
        uint8_t eotf = 99;
        uint8_t space = 99;
        ASSERT_TRUE(pcm.confirmTargetCordinateAndGamma(1, &target, &eotf, &space)) << int(c.mode);
        EXPECT_EQ(eotf, c.eotf) << int(c.mode);
        EXPECT_EQ(space, c.row) << int(c.mode);
        // The returned space is also the row of kTargetColorSpaces that the target is copied from,
        // so the two outputs must agree.
        EXPECT_TRUE(sameTarget(target, kTargetColorSpaces[c.row])) << int(c.mode);
    }
}

TEST_F(PreciseColor, FollowingTheInputTakesTheSourceHdrInformation)
{
    // Mode 1 has no fixed row; the answer comes from the function given to the constructor, which
    // is asked about the input the screen shows.
    setHdrMode(1);
    const struct {
        // The source's colour space numbers are not table rows and have to be translated: 2
        // becomes row 5, while 5 becomes row 2. Number 0 ends at row 7, the same row as an HDR
        // mode without an entry.
        uint8_t colorSpace, row;
    } cases[] = {{2, 5}, {3, 6}, {4, 7}, {5, 2}, {6, 9}, {7, 8}, {0, 7}};
    for (const auto& c : cases) {
        uint16_t seenSlot = 0;
        uint8_t seenType = 0;
        uint8_t seenPort = 0;
        // The function records which input it was asked about and answers with transfer function 3
        // and the case's colour space. It captures local variables by reference, so it may only be
        // called while this loop pass lasts.
        CPreciseColorManagement pcm(screen,
                                    [&](uint16_t slot, uint8_t type, uint8_t port, uint8_t& eotf, uint8_t& space) {
                                        seenSlot = slot;
                                        seenType = type;
                                        seenPort = port;
                                        eotf = 3;
                                        space = c.colorSpace;
                                        return true;
                                    });
        tagSSenderTargetCordinate target;
        uint8_t eotf = 0;
        uint8_t space = 0;
        ASSERT_TRUE(pcm.confirmTargetCordinateAndGamma(1, &target, &eotf, &space));
        // Slot 0x0102 shows that the layer on slot 9, though it comes first, was passed over
        // because no card is there.
        EXPECT_EQ(seenSlot, 0x0102);
        EXPECT_EQ(seenType, 0x11);
        EXPECT_EQ(seenPort, 3);
        EXPECT_EQ(eotf, 3);
        EXPECT_EQ(space, c.row) << int(c.colorSpace);
    }

    // HDR mode 1 is still set and the layers are valid, but no function is given to ask about the
    // source. The call then fails instead of falling back to row 7.
    CPreciseColorManagement unknownSource(screen);
    tagSSenderTargetCordinate target;
    uint8_t eotf = 0;
    uint8_t space = 0;
    EXPECT_FALSE(unknownSource.confirmTargetCordinateAndGamma(1, &target, &eotf, &space));
}

TEST_F(PreciseColor, WithoutHdrTheOutputModeChoosesTheTarget)
{
    tagSOGPreciseColorManagement record;
    record.customOutputColorSpace = {0.7F, 0.3F, 0.2F, 0.7F, 0.1F, 0.05F, 0.3F, 0.33F};
    // Mode 15 takes the custom colour space from the record, and modes 1, 8 and 10 are used
    // directly as table rows. Modes 0, 12 and 16 are refused.
    const struct {
        uint8_t mode;
        bool ok;
        int row;  // -1: the custom colour space
    } cases[] = {{15, true, -1}, {1, true, 1},   {8, true, 8},  {10, true, 10},
                 {0, false, 0},  {12, false, 0}, {16, false, 0}};
    for (const auto& c : cases) {
        record.outputColorSpaceMode = c.mode;
        setRecord(record);
        setHdrMode(3);  // ignored without the HDR switch
        CPreciseColorManagement pcm(screen);
        tagSSenderTargetCordinate target{};
        uint8_t eotf = 99;
        uint8_t space = 99;
        EXPECT_EQ(pcm.confirmTargetCordinateAndGamma(0, &target, &eotf, &space), c.ok) << int(c.mode);
        // Both outputs go from 99 to 0 even when the mode is refused. HDR mode 3 would have given
        // 2 and 8, so the zeros also show that it had no influence.
        EXPECT_EQ(eotf, 0);
        EXPECT_EQ(space, 0);
        if (c.ok) {
            // The row is turned into an unsigned index only after the test for a negative value;
            // -1 converted directly would point far outside the table.
            const tagSSenderTargetCordinate expected =
                c.row < 0 ? tagSSenderTargetCordinate{0.7F, 0.3F, 0.2F, 0.7F, 0.1F, 0.05F, 0.3F, 0.33F}
                          : kTargetColorSpaces[std::size_t(c.row)];
            EXPECT_TRUE(sameTarget(target, expected)) << int(c.mode);
        }
    }
}

TEST_F(PreciseColor, NoScreenOrNoLayerGivesNoTarget)
{
    tagSSenderTargetCordinate target;
    uint8_t eotf = 0;
    uint8_t space = 0;
    EXPECT_FALSE(CPreciseColorManagement(nullptr).confirmTargetCordinateAndGamma(1, &target, &eotf, &space));
    // From here the screen exists but shows nothing, so there is no input to take a target from,
    // which must fail just like a missing screen.
    screen->getLayer()->clearLayers();
    EXPECT_FALSE(CPreciseColorManagement(screen).confirmTargetCordinateAndGamma(1, &target, &eotf, &space));
}

TEST_F(PreciseColor, ScreenPrimariesByAfterCalibrationMode)
{
    tagSOGPreciseColorManagement record;
    // Each group of three is luminance, x and y, for red, green, blue and white in turn. The white
    // luminance of 140 is the sum 30 + 100 + 10.
    record.afterCaliScreen = {30, 0.64F, 0.33F, 100, 0.3F, 0.6F, 10, 0.15F, 0.06F, 140, 0.3127F, 0.329F};
    const tagSSenderColorCordinate measured = toColorCordinate(record.afterCaliScreen);
    const struct {
        // Each mode reads its own inputs: 2 the colour space of the record, 1 the measured values,
        // 0 the HDR switch with the HDR colour space. In mode 0, target row 7 leads to screen row
        // 0, so the two tables are numbered differently; row 8 has no counterpart and is refused.
        uint8_t mode, colorSpace, hdr, hdrSpace;
        bool ok;
        tagSSenderColorCordinate expected;
    } cases[] = {
        {2, 3, 0, 0, true, kScreenColorSpaces[3]},
        {2, 8, 0, 0, false, {}},
        {1, 0, 0, 0, true, measured},
        {0, 0, 1, 7, true, kScreenColorSpaces[0]},
        {0, 0, 1, 8, false, {}},
        {0, 0, 0, 7, false, {}},
        {3, 0, 0, 0, false, {}},
    };
    for (const auto& c : cases) {
        record.afterCaliMode = c.mode;
        record.afterCaliColorSpace = c.colorSpace;
        setRecord(record);
        tagSSenderColorCordinate out{};
        EXPECT_EQ(CPreciseColorManagement(screen).confirmScreenColorCordinate(c.hdr, &out, c.hdrSpace), c.ok)
            << int(c.mode) << "/" << int(c.colorSpace);
        if (c.ok) {
            EXPECT_TRUE(sameScreen(out, c.expected)) << int(c.mode);
        }
    }
    EXPECT_FALSE(CPreciseColorManagement(nullptr).confirmScreenColorCordinate(0, nullptr, 0));
}

TEST_F(PreciseColor, BeforeCalibrationCountsOnlyWithBothModes)
{
    tagSOGPreciseColorManagement record;
    record.beforeCaliScreen.redL = 42;
    // The first element names the tuple type and the braces after it convert to that type. Any
    // non-zero pair counts here, even a before mode of 3, but a zero on either side makes the
    // result invalid.
    for (const auto& [after, before, valid] : {std::tuple{1, 1, true}, {2, 3, true}, {0, 1, false}, {1, 0, false}}) {
        record.afterCaliMode = uint8_t(after);
        record.beforeCaliMode = uint8_t(before);
        setRecord(record);
        tagSSenderColorCordinate out{};
        EXPECT_EQ(CPreciseColorManagement(screen).getScreenColorCordinateBeforeCali(&out), valid);
        // The coordinates are filled in even when the result is false, so a caller has to go by
        // the return value and not by what the output holds.
        EXPECT_EQ(out.red.L, 42.0F);
    }
    EXPECT_FALSE(CPreciseColorManagement(screen).getScreenColorCordinateBeforeCali(nullptr));
}

TEST_F(PreciseColor, BrightnessStepIndex)
{
    // With the identity matrix the measured brightness is simply the sum of the three luminances,
    // 300 + 600 + 100 = 1000, which is also the value used without calibration; both give index 7.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // In mode 2 the brightness is the calibrated value times the screen's share: 2600 x 5000 /
    // 10000 = 1300, which gives index 10. Any transfer function but 3 yields 255, and a brightness
    // above the last step leaves the index alone.
    const struct {
        const char* name;
        uint8_t eotf, afterMode;
        uint16_t afterBright, screenBright;
        uint8_t index;
    } cases[] = {
        {"not HLG", 2, 2, 2600, 10000, 255},
        {"no calibration: 1000", 3, 0, 0, 10000, 7},
        {"calibrated at 50 %", 3, 2, 2600, 5000, 10},
        {"measured luminances 300+600+100", 3, 1, 0, 10000, 7},
        {"exactly a step", 3, 2, 2000, 10000, 17},
        {"full", 3, 2, 10000, 10000, 31},
        {"above the last step: caller's value", 3, 2, 10001, 10000, 77},
        {"unknown mode: 0", 3, 4, 5000, 10000, 0},
    };
    for (const auto& c : cases) {
        tagSOGPreciseColorManagement record;
        record.afterCaliMode = c.afterMode;
        record.afterCaliBright = c.afterBright;
        record.afterCaliScreen.redL = 300;
        record.afterCaliScreen.greenL = 600;
        record.afterCaliScreen.blueL = 100;
        setRecord(record);
        screen->getColor()->SetOGBright(c.screenBright);
        // 77 lies outside the step indexes 0 to 31 and is not 255 either, so finding it afterwards
        // proves that nothing was written.
        uint8_t index = 77;
        CPreciseColorManagement(screen).confirmScreenBriListIndex(c.eotf, &index, identity);
        EXPECT_EQ(index, c.index) << c.name;
    }
}

TEST_F(PreciseColor, NonFiniteMeasuredBrightnessKeepsTheIndex)
{
    tagSOGPreciseColorManagement record;
    record.afterCaliMode = 1;
    record.afterCaliScreen.redL = 300;
    setRecord(record);
    // Mode 1 multiplies the luminances by this matrix, and infinity times the red 300 makes the
    // sum infinite. No step can be chosen from that, so the index must stay and the log must say
    // why.
    const float broken[9] = {std::numeric_limits<float>::infinity(), 0, 0, 0, 1, 0, 0, 0, 1};
    ColorLogCapture log;
    uint8_t index = 77;
    CPreciseColorManagement(screen).confirmScreenBriListIndex(3, &index, broken);
    EXPECT_EQ(index, 77);
    EXPECT_TRUE(log.contains("non-finite screen brightness"));
}

// Encodes with a null screen, since the encoding works from the matrix alone. Taking the array by
// reference makes the compiler insist on exactly nine coefficients.
Bytes encode(const float (&coef)[9])
{
    tagSRGBComplement out;
    CPreciseColorManagement(nullptr).TransFormRGBCoefComplementForFpga(&out, coef);
    return Bytes(out.bytes.begin(), out.bytes.end());
}

TEST(PreciseColorEncoding, FixedPointWithSignFlags)
{
    // the BT.2020-on-BT.709 matrix: off-diagonal coefficients all negative
    const float bt2020[9] = {1.6599F, -0.1245F, -0.0182F, -0.5874F, 1.1324F, -0.1006F, -0.0728F, -0.0083F, 1.1187F};
    // Values are multiplied by 16384, cut towards zero and sent high byte first: 1.6599 becomes
    // 27195, or 0x6A3B. The three diagonal coefficients come first, then the six others in matrix
    // order as two's complement. The byte 0x3F has one sign bit for each of those six, all
    // negative here.
    EXPECT_EQ(encode(bt2020), (Bytes{0x6A, 0x3B, 0x48, 0x79, 0x47, 0x98,  // 27195, 18553, 18328
                                     0xF8, 0x09, 0xFE, 0xD6, 0xDA, 0x69,  // -2039, -298, -9623 (truncated)
                                     0xF9, 0x90, 0xFB, 0x58, 0xFF, 0x79,  // -1648, -1192, -135
                                     0x3F, 0x00}));

    // The diagonal loses its sign: -1 is sent as 0x4000 and -0.5 as 0x2000. Off the diagonal,
    // -0.00005 x 16384 is cut to 0 and gets no flag, while -0.5 becomes 0xE000 and, being second
    // in line, sets bit 1, hence 0x02.
    const float small[9] = {1, -0.00005F, -0.5F, 0.25F, -1, 0, 0, 0, -0.5F};
    EXPECT_EQ(encode(small), (Bytes{0x40, 0x00, 0x40, 0x00, 0x20, 0x00,  // diagonal as magnitudes
                                    0x00, 0x00, 0xE0, 0x00, 0x10, 0x00,  // tiny negative: no flag
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}));
}

TEST(PreciseColorEncoding, NonFiniteCoefficientsAreSentAsTheIdentity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float broken[9] = {1, nan, 0, 0, 1, 0, 0, 0, 1};
    ColorLogCapture log;
    // One bad coefficient replaces the whole matrix, not just its own place. 1.0 is 0x4000, so
    // three such pairs are followed by fourteen zero bytes.
    EXPECT_EQ(encode(broken), (Bytes{0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(log.contains("identity sent instead"));

    tagSRGBComplement untouched;
    untouched.bytes.fill(0x55);
    // A null matrix leaves the output as it was, unlike a non-finite one, which is replaced by the
    // identity.
    CPreciseColorManagement(nullptr).TransFormRGBCoefComplementForFpga(&untouched, nullptr);
    EXPECT_EQ(untouched.bytes[0], 0x55);
}

TEST(PreciseColorLog, RecordIsWrittenInSixLines)
{
    tagSOGPreciseColorManagement record;
    record.enable = 1;
    record.outputColorSpaceMode = 15;
    record.customOutputColorSpace.redX = 0.64F;
    record.afterCaliMode = 2;
    record.afterCaliColorSpace = 7;
    record.afterCaliBright = 1200;
    record.target.whiteY = 0.329F;
    ColorLogCapture log;
    printfOGPreciseColorManagement(record);
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // The record is logged as one entry with line breaks inside, so the last captured entry holds
    // all six lines. Fields that were not set print as 0.
    EXPECT_EQ(lines.back(),
              "OGPreciseColorManagement:\nenable: 1\nOutput: mode=15, rcvFrame=0, R(0.64,0), G(0,0), B(0,0), W(0,0)\n"
              "BeforeCali: mode=0, R(L0,x0,y0), G(L0,x0,y0), B(L0,x0,y0), W(L0,x0,y0)\n"
              "AfterCali: mode=2, colorSpace=7, bright=1200, R(L0,x0,y0), G(L0,x0,y0), B(L0,x0,y0), W(L0,x0,y0)\n"
              "Target: mode=0, R(0,0), G(0,0), B(0,0), W(0,0.329)\n");  // the sink's line end only
}

}  // namespace
