// A screen's colour object: defaults, the image-quality modes, the setters' checks and its file
// ogColor.json, read back and read damaged.
#include "module/og/color/COutputGroupColor.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Exercises the colour object of a fresh COutputGroup directly, with no command or connection
// involved. The object holds the current values plus one saved set for each image-quality mode, 0
// to 4; changing the mode stores the current values in the old set and loads the new one. The
// setters report whether they changed something, and the tests check that result along with the
// stored value. The file tests write the object to JSON and load it into a second screen, or load
// deliberately broken JSON.
class ColorModel : public testing::Test {
protected:
    COutputGroup screen;
    // Bound to an object owned by screen, so screen has to be declared first: members are
    // initialised in the order of their declaration.
    COutputGroupColor& color = *screen.getColor();
};

TEST_F(ColorModel, DefaultsOfANewScreen)
{
    EXPECT_EQ(color.GetOGBright(), 10000);
    EXPECT_EQ(color.GetOGBrightNits(), 4000);
    // Flag 0x02 means that bit 1 is on from the start, while bit 0, the temperature enable, is
    // off.
    EXPECT_EQ(color.GetOGColorTemperature(), (tagSOGColorTemperature{0x02, 6500, 10000, 10000, 10000}));
    EXPECT_EQ(color.GetOGColorAdjust(), (tagSOGColorAdjust{0, 10000, 0, 10000, 0}));
    EXPECT_EQ(color.GetOGImageQualityMode().mode, 0);
    // The saved sets carry their own defaults even though mode 0 is active, so a first switch to
    // mode 4 or 2 finds usable values.
    EXPECT_EQ(color.GetOGImageQualityMode().params[4].hue, -3072);
    EXPECT_EQ(color.GetOGImageQualityMode().params[2].contrast, 9000);
    EXPECT_EQ(color.GetOGMaxFrameRate(), 6000);
    EXPECT_EQ(color.GetOGAutoBright(), (tagSOGAutoBright{0, 255}));
    EXPECT_EQ(color.GetOGpreciseColorManagement().afterCaliBright, 1000);
    EXPECT_EQ(color.GetOGpreciseColorManagement().customOutputColorSpace.whiteX, 0.3127F);
}

TEST_F(ColorModel, SwitchingModesKeepsEachModesValuesAndTheOtherFlagBits)
{
    // Together with the two calls below this takes the flag from 0x02 to 0x07: automatic
    // brightness adds bit 2 and the temperature enable adds bit 0.
    color.SetOGBright(8000);
    color.SetOGAutoBrightEnable(1);
    color.EnableOGColorTemperature(1);
    ASSERT_TRUE(color.ChangeOGImageQualityMode(3));
    EXPECT_EQ(color.GetOGBright(), 7000);
    EXPECT_EQ(color.GetOGColorTemperature().colorTemp, 6000);
    EXPECT_EQ(color.GetOGColorAdjust().saturation, 11000);
    EXPECT_EQ(color.GetOGColorAdjust().contrast, 11000);
    // Bit 0 from video's saved enable (0); better grey and automatic brightness stay.
    EXPECT_EQ(color.GetOGColorTemperature().flag, 0x06);
    // Leaving mode 0 stored its current brightness and enable bit, which is what the switch back
    // further down relies on.
    EXPECT_EQ(color.GetOGImageQualityMode().params[0].bright, 8000);
    EXPECT_EQ(color.GetOGImageQualityMode().params[0].colorTempEnable, 1);

    // Changes the current value while mode 3 is active. It has to turn up in the saved set of mode
    // 3 after the next switch.
    color.SetOGContrast(123);
    ASSERT_TRUE(color.ChangeOGImageQualityMode(0));
    EXPECT_EQ(color.GetOGBright(), 8000);
    EXPECT_EQ(color.GetOGColorTemperature().flag, 0x07);
    EXPECT_EQ(color.GetOGImageQualityMode().params[3].contrast, 123);

    // The mode that is already active counts as no change, and 5 lies beyond the last mode, 4.
    // Both return false.
    EXPECT_FALSE(color.ChangeOGImageQualityMode(0));
    EXPECT_FALSE(color.ChangeOGImageQualityMode(5));
    EXPECT_FALSE(color.SetOGImageQualityMode(5));
}

TEST_F(ColorModel, ResettingTakesOnlyTheCurrentMode)
{
    ASSERT_TRUE(color.ChangeOGImageQualityMode(4));
    color.SetOGHue(5);
    color.EnableOGColorTemperature(1);
    // Mode 3 exists but is not the current one, so the call is refused and the changed hue of 5
    // stays.
    EXPECT_FALSE(color.ResetCurrOGImageQualityModeParam(3));
    EXPECT_EQ(color.GetOGColorAdjust().hue, 5);
    ASSERT_TRUE(color.ResetCurrOGImageQualityModeParam(4));
    EXPECT_EQ(color.GetOGColorAdjust().hue, -3072);
    // The reset reaches the saved set as well as the current value; otherwise the two would
    // disagree until the next switch.
    EXPECT_EQ(color.GetOGImageQualityMode().params[4].hue, -3072);
    // The enable bit is one of the mode's values and goes back to its default of 0.
    EXPECT_EQ(color.GetOGColorTemperature().flag & 1, 0);
}

TEST_F(ColorModel, SetterChecks)
{
    struct Rate {
        uint16_t rate;
        bool taken;
    };
    // Both ends are inclusive: 2398 and 24000 are taken, their outer neighbours 2397 and 24001 are
    // not.
    for (const Rate& r : {Rate{2397, false}, Rate{2398, true}, Rate{24000, true}, Rate{24001, false}}) {
        EXPECT_EQ(color.SetOGMaxFrameRate(r.rate), r.taken) << r.rate;
    }
    // The refused 24001 came last and left the accepted value in place.
    EXPECT_EQ(color.GetOGMaxFrameRate(), 24000);
    EXPECT_TRUE(color.SetOGAutoBright(1, 200));
    EXPECT_FALSE(color.SetOGAutoBright(1, 200));
    // Bit 0 is stored, but a value other than 0 and 1 is a change every time.
    EXPECT_TRUE(color.EnableOGColorTemperature(3));
    EXPECT_TRUE(color.EnableOGColorTemperature(3));
    EXPECT_EQ(color.GetOGColorTemperature().flag & 1, 1);
    // The stored bit is 1 and is compared with the raw argument: 1 equals it and is no change,
    // whereas the 3 above never can.
    EXPECT_FALSE(color.EnableOGColorTemperature(1));
    // Floats compare on their stored bits.
    tagSOGCustomOutputColorSpace space = color.GetOGpreciseColorManagement().customOutputColorSpace;
    EXPECT_FALSE(color.SetOGCustomOutputColorSpace(space));
    // -0.0F == 0.0F is true for floats, but the bits are 0x80000000 and 0. Comparing bits
    // therefore reports a change both here and on the way back.
    space.whiteY = -0.0F;
    EXPECT_TRUE(color.SetOGCustomOutputColorSpace(space));
    space.whiteY = 0.0F;
    EXPECT_TRUE(color.SetOGCustomOutputColorSpace(space));
}

TEST_F(ColorModel, TheFileComesBackAsWritten)
{
    color.SetOGBright(4321);
    color.SetOGHDRMode(2, {0x1234, 5, 6, 7, 8});
    color.SetOGBitWidth(2);
    color.SetOGMaxFrameRate(12000);
    color.SetOGAfterCaliScreenColorSpaceBright(77);
    // Comes after the setters on purpose: it moves 4321 into the saved set of mode 0 and makes
    // 4000 the current brightness, so the file holds two different values to tell apart.
    ASSERT_TRUE(color.ChangeOGImageQualityMode(2));
    nlohmann::json file;
    ASSERT_TRUE(color.paramToJson(file));
    EXPECT_EQ(file["OGBrightColor"]["OGBC_hue_meeting"], -3072);
    EXPECT_EQ(file["OGBrightColor"]["OGBC_bright_standard"], 4321);
    // Lies at the top level of the file and not inside the OGBrightColor record.
    EXPECT_EQ(file["OG_BitWidth"], 2);

    COutputGroup other;
    COutputGroupColor& loaded = *other.getColor();
    ASSERT_TRUE(loaded.loadParamFromJson(file));
    EXPECT_EQ(loaded.GetOGImageQualityMode().mode, 2);
    EXPECT_EQ(loaded.GetOGBright(), 4000);
    EXPECT_EQ(loaded.GetOGImageQualityMode().params[0].bright, 4321);
    EXPECT_EQ(loaded.GetOGHdr(), (tagSOGHDR{2, 0, 0x1234, 5, 6, 7, 8}));
    EXPECT_EQ(loaded.GetOGBitWidth(), 2);
    EXPECT_EQ(loaded.GetOGMaxFrameRate(), 12000);
    EXPECT_EQ(loaded.GetOGpreciseColorManagement().afterCaliBright, 77);
    nlohmann::json again;
    loaded.paramToJson(again);
    // Writing the loaded object again and comparing the whole document also covers the fields that
    // the checks above do not name.
    EXPECT_EQ(again, file);
}

TEST_F(ColorModel, LoaderDefaultsAndDamagedValues)
{
    // A value other than the file's 1, so that the last check can tell whether the load touched
    // it.
    color.SetOGBitWidth(3);
    // Missing current values load as 0, missing mode values as the mode's defaults; only flag bits
    // 0 and 1 come from the file; a value of the wrong type is taken as missing; without the
    // precise record the load fails but keeps what it read, and bit width and rate stay.
    const nlohmann::json file = {{"OGBrightColor",
                                  {{"OGBC_flag", 7},
                                   {"OGBC_colorTemp", "hot"},
                                   {"OGBC_imageQualityMode", 9},
                                   {"OGBC_bright_video", nullptr},
                                   {"OG_BitWidth", 1}}}};
    EXPECT_FALSE(color.loadParamFromJson(file));
    // The key is missing, and the result is 0 and not the 10000 of a new screen.
    EXPECT_EQ(color.GetOGBright(), 0);
    EXPECT_EQ(color.GetOGColorTemperature().colorTemp, 0);
    // 7 & 3 is 3: bit 2 of the file's value is dropped.
    EXPECT_EQ(color.GetOGColorTemperature().flag, 0x03);
    // 9 is no mode, so the loaded object ends up in mode 0.
    EXPECT_EQ(color.GetOGImageQualityMode().mode, 0);
    // The file has null for this key, which counts as missing and gives the default of mode 3.
    EXPECT_EQ(color.GetOGImageQualityMode().params[3].bright, 7000);
    EXPECT_EQ(color.GetOGBitWidth(), 3);

    // With no OGBrightColor object to read, the load fails, whether the key is absent, the
    // document is an array or the value is null.
    EXPECT_FALSE(color.loadParamFromJson(nlohmann::json::object()));
    EXPECT_FALSE(color.loadParamFromJson(nlohmann::json::array()));
    EXPECT_FALSE(color.loadParamFromJson({{"OGBrightColor", nullptr}}));
}

}  // namespace
