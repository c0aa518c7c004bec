// A screen's virtual-pixel setting: its setters, taken only on screens of type 1, and its file
// ogVirtualPixel.json.
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Checks the rules for changing a screen's virtual-pixel setting and for keeping it in JSON. The
// setters return true when they changed something, and refuse a wrong screen type or a value out
// of range. The trace mode and the two offsets share one flags byte, so a setter must leave the
// other bits as they are. Loading from a file follows looser rules than the setters.
constexpr uint8_t kTrace = tagSOGVirtualPixelInfo::kTraceMode;
constexpr uint8_t kRow = tagSOGVirtualPixelInfo::kRowOffset;
constexpr uint8_t kColumn = tagSOGVirtualPixelInfo::kColumnOffset;

TEST(VirtualPixelSetting, SettersTakeOnlyScreensOfType1AndValidValues)
{
    COutputGroup video(SScreenGroupId(1), OgScreenType_VideoPort);
    // The values are valid ones, so the refusal comes from the screen type.
    EXPECT_FALSE(video.getVirtualPixel()->SetVirtualPixelStatusAndMode(2, 1));
    EXPECT_FALSE(video.getVirtualPixel()->SetVirtualPixelOffset(1, 1));
    EXPECT_EQ(video.getVirtualPixel()->GetVirtualPixelInfo().status, 0);

    COutputGroup net(SScreenGroupId(2), OgScreenType_Saved);
    OutputGroupVirtualPixel& pixel = *net.getVirtualPixel();
    // A status of 4 and a mode of 2 are each just past the accepted range.
    EXPECT_FALSE(pixel.SetVirtualPixelStatusAndMode(4, 0));
    EXPECT_FALSE(pixel.SetVirtualPixelStatusAndMode(1, 2));
    EXPECT_TRUE(pixel.SetVirtualPixelStatusAndMode(2, 1));
    // Setting the same values again is no change and returns false.
    EXPECT_FALSE(pixel.SetVirtualPixelStatusAndMode(2, 1));
    EXPECT_EQ(pixel.GetVirtualPixelInfo().flags, kTrace);
    // The first argument is the row, the second the column; the trace bit set before stays.
    EXPECT_TRUE(pixel.SetVirtualPixelOffset(1, 0));
    EXPECT_EQ(pixel.GetVirtualPixelInfo().flags, kTrace | kRow);
    // 2 is not the stored bit as a whole value, so it counts as a change and stores bit 0 of it.
    EXPECT_TRUE(pixel.SetVirtualPixelOffset(2, 1));
    EXPECT_EQ(pixel.GetVirtualPixelInfo().flags, kTrace | kColumn);
    // The 2 above was stored as a row bit of 0, so row 0 with column 1 now counts as unchanged.
    EXPECT_FALSE(pixel.SetVirtualPixelOffset(0, 1));
}

TEST(VirtualPixelSetting, FileKeysRoundTripAndMissingKeysKeepTheirValues)
{
    COutputGroup net(SScreenGroupId(2), OgScreenType_Saved);
    OutputGroupVirtualPixel& pixel = *net.getVirtualPixel();
    pixel.SetVirtualPixelStatusAndMode(3, 1);
    // Row and column differ, so that swapped keys would show in the file.
    pixel.SetVirtualPixelOffset(0, 1);
    nlohmann::json file;
    ASSERT_TRUE(pixel.paramToJson(file));
    EXPECT_EQ(file, (nlohmann::json{{"og_virtual_pixel",
                                     {{"og_virtual_pixel_status", 3},
                                      {"og_virtual_pixel_traceMode", 1},
                                      {"og_virtual_pixel_colOffset", 1},
                                      {"og_virtual_pixel_rowOffset", 0}}}}));

    // Loading ignores the screen type.
    COutputGroup video(SScreenGroupId(1), OgScreenType_VideoPort);
    ASSERT_TRUE(video.getVirtualPixel()->loadParamFromJson(file));
    EXPECT_EQ(video.getVirtualPixel()->GetVirtualPixelInfo().status, 3);
    EXPECT_EQ(video.getVirtualPixel()->GetVirtualPixelInfo().flags, kTrace | kColumn);
    // A status that is not a number is passed over and 3 stays. For the row offset 3, its lowest
    // bit is stored, and the two absent keys keep their flags.
    ASSERT_TRUE(video.getVirtualPixel()->loadParamFromJson(
        {{"og_virtual_pixel", {{"og_virtual_pixel_status", "x"}, {"og_virtual_pixel_rowOffset", 3}}}}));
    EXPECT_EQ(video.getVirtualPixel()->GetVirtualPixelInfo().status, 3);
    EXPECT_EQ(video.getVirtualPixel()->GetVirtualPixelInfo().flags, kTrace | kColumn | kRow);
    // Without the outer key there is nothing to read, and the load reports false.
    EXPECT_FALSE(video.getVirtualPixel()->loadParamFromJson(nlohmann::json::object()));
}

}  // namespace
