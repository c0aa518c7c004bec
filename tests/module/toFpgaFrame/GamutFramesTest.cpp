// The gamut frames (0x5C): the conversion an output card applies to a
// net-port screen's picture, with the screen's HDR setting.
#include "core/color/CColorSpaceTransForm.h"
#include "module/base/simulator/CBasicData.h"
#include "module/og/color/CPreciseColorManagement.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/module/toFpgaFrame/ColorFrameKit.h"

#include <gtest/gtest.h>

#include <array>

using namespace colorkit;
using framekit::frame;
using framekit::kNetportCard;
using framekit::lanFrames;

namespace {
// Checks the gamut frames built by setGamutConversionCoefficient_ex, and the coefficients that the
// call leaves in the device's basic data. The fixture sets up an input card, a net-port card and a
// screen; a test then varies the HDR mode, the colour management record or the measuring state and
// compares whole frames. Expected matrices come from the project's own colour classes, so the
// tests check which conversion was chosen and where its bytes go, not the arithmetic. The stored
// coefficients belong to the shared device, so tests that check they were kept or cleared first
// write known values.
constexpr uint8_t kNet = 0x84;
// An index into kScreenColorSpaces that also goes into the screen's record. The expected matrix
// and the screen must use the same one, or the comparison fails.
constexpr uint8_t kBt709Screen = 1;
constexpr uint8_t kBt2020Screen = 7;

// What the colour maths makes of a target row shown on a standard screen.
std::array<float, 9> conversion(uint8_t targetRow, uint8_t screenSpace, uint8_t convert)
{
    std::array<float, 9> out{};
    // The row and the screen space index the tables directly, with no range check here; the tests
    // pass rows 6 to 8.
    CColorSpaceTransForm().calcColorTransformCoef(kTargetColorSpaces[targetRow], kScreenColorSpaces[screenSpace],
                                                  tagSSenderColorCordinate{}, 0, convert, 1, out.data());
    return out;
}

// Offsets 4, 5 and 25 are written first, then 19 encoded bytes are copied to offsets 6 to 24. The
// copy stops just short of the index at 25, so a longer one would overwrite it.
Bytes gamutBody(uint8_t hdrEnable, uint8_t eotf, uint8_t index, const std::array<float, 9>& coefficients)
{
    tagSRGBComplement encoded;
    CPreciseColorManagement(nullptr).TransFormRGBCoefComplementForFpga(&encoded, coefficients.data());
    Bytes b = body(35, 0x5C, {{4, hdrEnable}, {5, eotf}, {25, index}});
    std::copy(encoded.bytes.begin(), encoded.bytes.begin() + 19, b.begin() + 6);
    return b;
}

// The tests vary only whether the conversion is on, the output colour space and the screen's own
// space; the other values stay fixed so that they cannot explain a difference between frames.
tagSOGPreciseColorManagement precise(uint8_t enable, uint8_t outputMode, uint8_t screenSpace)
{
    tagSOGPreciseColorManagement record;
    record.enable = enable;
    record.outputColorSpaceMode = outputMode;
    record.afterCaliMode = 2;
    record.afterCaliColorSpace = screenSpace;
    record.afterCaliBright = 1000;
    return record;
}

std::array<float, 9> storedCoefficients()
{
    // The size passed on is in bytes, so these nine floats must be at least
    // kConvertCoefficientBytes long.
    std::array<float, 9> stored{};
    CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData()->GetConvertCoefficient(
        stored.data(), CBasicData::kConvertCoefficientBytes);
    return stored;
}

// Puts a known matrix in place before a build, so that a test can tell a kept value from one
// written by the build.
void storeCoefficients(const std::array<float, 9>& values)
{
    CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData()->SetConvertCoefficient(
        values.data(), CBasicData::kConvertCoefficientBytes);
}
}  // namespace

class GamutFrames : public ColorFrameTest {
protected:
    // A net-port card on chips 0 and 1 serving screen 1 (a net-port screen)
    // that shows port 1 of an input card reporting HDR with EOTF 2 in colour
    // space 4 when `supportHdr`.
    std::shared_ptr<COutputGroup> netScreen(uint16_t slot, uint8_t id, bool supportHdr = true)
    {
        tagSVibVideoHDRInfo info;
        info.bSupportHdr = supportHdr ? 1 : 0;
        info.colorSpace = 4;
        info.metadata.EOTFRange = 2;
        // Slot 4096 can already hold the input card from an earlier call in the same test. Then
        // only its HDR info is replaced, which also changes what screens made before are showing,
        // since they share the source.
        if (device()->getSubBoardSimulator<CInputBoardSimulator*>(4096, kInputCard, 1) == nullptr) {
            EXPECT_NE(inputCard(4096, 1, info), nullptr);
        } else {
            device()
                ->getSubBoardSimulator<CInputBoardSimulator*>(4096, kInputCard, 1)
                ->getPortSimulator<CInputPortSimulator*>(1)
                ->getVideoSource()
                ->SetHdrInfo(info);
        }
        auto* card = netportCard(slot, {{0, 0}, {1, 1}});
        // EXPECT and not ASSERT, because GoogleTest's fatal checks need a function that returns
        // void.
        EXPECT_NE(card, nullptr);
        auto screen = screenOf(id, {card}, static_cast<EOgScreenType>(1));  // a net-port screen
        zeroColour(*screen);
        screen->getColor()->SetOGBright(10000);
        showInput(*screen, 4096, 1);
        return screen;
    }
};

TEST_F(GamutFrames, EachHdrModeChoosesEnableEotfTargetAndBrightnessStep)
{
    // The last four fields are the expected result: two header bytes, the row of the target colour
    // space and the byte at offset 25. Mode 1 is listed twice because it follows the source: with
    // source HDR it expects 1, 2, row 7, and without it the same as mode 0. Modes 5 to 7 use the
    // rows of modes 2 to 4 (7, 8, 6) but expect EOTF 3 and index 7.
    struct Case {
        uint8_t mode;
        bool sourceSupportsHdr;
        uint8_t hdrEnable;
        uint8_t eotf;
        uint8_t targetRow;
        uint8_t index;
    };
    // The screen is a BT.709 panel; without HDR the target is the output colour space (BT.709).
    const Case cases[] = {
        {0, true, 0, 0, 6, 255}, {1, true, 1, 2, 7, 255}, {1, false, 0, 0, 6, 255},
        {2, true, 1, 2, 7, 255}, {3, true, 1, 2, 8, 255}, {4, true, 1, 2, 6, 255},
        {5, true, 1, 3, 7, 7},   {6, true, 1, 3, 8, 7},   {7, true, 1, 3, 6, 7},
    };
    auto screen = netScreen(4106, 1);
    screen->getColor()->SetOGPreciseColorManagement(precise(1, 6, kBt709Screen));
    CVideoSource* source = device()
                               ->getSubBoardSimulator<CInputBoardSimulator*>(4096, kInputCard, 1)
                               ->getPortSimulator<CInputPortSimulator*>(1)
                               ->getVideoSource();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " source HDR " << c.sourceSupportsHdr);
        // Reads the whole record and changes only the flag, so colour space 4 and EOTF 2 stay as
        // netScreen set them.
        tagSVibVideoHDRInfo info = source->GetHdrInfo();
        info.bSupportHdr = c.sourceSupportsHdr ? 1 : 0;
        source->SetHdrInfo(info);
        setHdr(*screen, c.mode);
        const auto coefficients = conversion(c.targetRow, kBt709Screen, 1);
        const Bytes expected = gamutBody(c.hdrEnable, c.eotf, c.index, coefficients);

        // Two chips: two frames that differ only in the chip index.
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setGamutConversionCoefficient_ex(std::list<SBoard>{{4106, kNetportCard}})),
                  (std::vector<Bytes>{frame(4106, kNet, 1, 1, 0, expected), frame(4106, kNet, 1, 1, 1, expected)}));
        // The store holds the plain floats, not the encoded bytes of the frame.
        EXPECT_EQ(storedCoefficients(), coefficients);
    }
}

TEST_F(GamutFrames, MeasuringColourSpaceSendsTheIdentityAndKeepsTheStoredCoefficients)
{
    auto screen = netScreen(4106, 1);
    screen->getColor()->SetOGPreciseColorManagement(precise(1, 6, kBt709Screen));
    setHdr(*screen, 5);
    setMeasuring(*screen, true);
    // Twice the identity, so neither the identity that is sent nor a matrix written by mistake
    // could pass for it.
    const std::array<float, 9> before{2, 0, 0, 0, 2, 0, 0, 0, 2};
    storeCoefficients(before);

    // The ones of the identity's diagonal are the 0x40 bytes at 6, 8 and 10. Offsets 4, 5 and 25
    // stay unset although HDR mode 5 would otherwise give 1, 3 and 7.
    const Bytes expected = body(35, 0x5C, {{6, 0x40}, {8, 0x40}, {10, 0x40}});
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setGamutConversionCoefficient_ex(std::list<SBoard>{{4106, kNetportCard}})),
              (std::vector<Bytes>{frame(4106, kNet, 1, 1, 0, expected), frame(4106, kNet, 1, 1, 1, expected)}));
    EXPECT_EQ(storedCoefficients(), before);
}

TEST_F(GamutFrames, PreciseColourOffSendsZeroCoefficientsWithTheHdrEnable)
{
    auto screen = netScreen(4106, 1);
    screen->getColor()->SetOGPreciseColorManagement(precise(0, 6, kBt709Screen));
    setHdr(*screen, 2);
    storeCoefficients({1, 0, 0, 0, 1, 0, 0, 0, 1});

    // Only the enable and the index 255 remain. Mode 2 gives EOTF 2 when colour management is on,
    // but here byte 5 stays unset, and the stored matrix is cleared too.
    const Bytes expected = body(35, 0x5C, {{4, 1}, {25, 255}});
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setGamutConversionCoefficient_ex(std::list<SBoard>{{4106, kNetportCard}})),
              (std::vector<Bytes>{frame(4106, kNet, 1, 1, 0, expected), frame(4106, kNet, 1, 1, 1, expected)}));
    EXPECT_EQ(storedCoefficients(), (std::array<float, 9>{}));
}

TEST_F(GamutFrames, ACardWhoseTargetIsNotSettledLeavesTheNextCardsConversionOn)
{
    // Device order: 4106 first. Its screen names no output colour space, so it
    // has no target and gets the identity.
    auto unsettled = netScreen(4106, 1);
    unsettled->getColor()->SetOGPreciseColorManagement(precise(1, 0, kBt709Screen));
    auto settled = netScreen(4107, 2);
    // A BT.709 target on a BT.2020 screen needs a real conversion, so this card's frames show
    // whether the first card's identity carried over.
    settled->getColor()->SetOGPreciseColorManagement(precise(1, 6, kBt2020Screen));

    // The keys are given in reverse, yet the frames are expected with 4106 first.
    const auto frames = lanFrames(CArmToFpgaFrame::setGamutConversionCoefficient_ex(
        std::list<SBoard>{{4107, kNetportCard}, {4106, kNetportCard}}));
    const Bytes identity = body(35, 0x5C, {{6, 0x40}, {8, 0x40}, {10, 0x40}, {25, 255}});
    const Bytes converted = gamutBody(0, 0, 255, conversion(6, kBt2020Screen, 1));
    // If both bodies were equal, the comparison below could not tell a carried-over identity from
    // the right result.
    ASSERT_NE(identity, converted);
    EXPECT_EQ(frames,
              (std::vector<Bytes>{frame(4106, kNet, 1, 1, 0, identity), frame(4106, kNet, 1, 1, 1, identity),
                                  frame(4107, kNet, 1, 2, 0, converted), frame(4107, kNet, 1, 2, 1, converted)}));
}

TEST_F(GamutFrames, CardsThatCannotBeFilledAreSkippedAndTheRestStillBuilt)
{
    auto good = netScreen(4106, 1);
    good->getColor()->SetOGPreciseColorManagement(precise(1, 6, kBt709Screen));
    auto noLayers = netScreen(4107, 2);
    // Each of the other three cards lacks something different: 4107 has a screen without layers,
    // 4108 shows slot 4097 where this test puts no input card, and 4109 has no screen at all.
    noLayers->getLayer()->clearLayers();
    auto missingInput = netScreen(4108, 3);
    showInput(*missingInput, 4097, 1);
    auto* noScreen = netportCard(4109, {{0, 0}});
    ASSERT_NE(noScreen, nullptr);

    const auto frames = lanFrames(CArmToFpgaFrame::setGamutConversionCoefficient_ex(
        std::list<SBoard>{{4106, kNetportCard}, {4107, kNetportCard}, {4108, kNetportCard}, {4109, kNetportCard}}));
    const Bytes expected = gamutBody(0, 0, 255, conversion(6, kBt709Screen, 1));
    EXPECT_EQ(frames, (std::vector<Bytes>{frame(4106, kNet, 1, 1, 0, expected), frame(4106, kNet, 1, 1, 1, expected)}));
}

TEST_F(GamutFrames, VideoPortScreensGetOutputHdrFramesInstead)
{
    auto net = netScreen(4106, 1);
    net->getColor()->SetOGPreciseColorManagement(precise(1, 6, kBt709Screen));
    auto* video = videoCard(4107, 0xA0, {{0, 0}});
    ASSERT_NE(video, nullptr);
    auto videoScreen = screenOf(2, {video});
    zeroColour(*videoScreen);
    setHdr(*videoScreen, 0);

    const Bytes gamut = gamutBody(0, 0, 255, conversion(6, kBt709Screen, 1));
    // Frames follow the order of the vector here, so 4107 comes before 4106, and the null entry
    // between them adds nothing. The video screen gets a single 0x30 frame with an empty body, as
    // its HDR mode is 0.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setGamutConversionCoefficient_ex(
                  std::vector<std::shared_ptr<COutputGroup>>{videoScreen, nullptr, net})),
              (std::vector<Bytes>{frame(4107, 0xA0, 0, 0, 2, body(88, 0x30, {})), frame(4106, kNet, 1, 1, 0, gamut),
                                  frame(4106, kNet, 1, 1, 1, gamut)}));
}
