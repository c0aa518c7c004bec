// Si5338 dividers and register images for requested output clocks.
#include "core/clockChip/Si5338DividerCalculate.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Image = std::array<uint8_t, kSi5338RegisterCount>;

struct SDiv {
    uint32_t a, b, c;
};

bool operator==(const tagSSOutputDivider& d, const SDiv& e)
{
    return d.a == e.a && d.b == e.b && d.c == e.c;
}

std::string str(const tagSSOutputDivider& d)
{
    return std::to_string(d.a) + "+" + std::to_string(d.b) + "/" + std::to_string(d.c);
}

constexpr SDiv kOff{0, 0, 1};

struct SDividerCase {
    const char* name;
    std::array<uint32_t, 4> freqs;  // 0: output disabled
    uint32_t vco;
    std::array<SDiv, 4> dividers;
    SDiv feedback;
};

const SDividerCase kCases[] = {
    {"whole_chain",
     {25000000, 100000000, 50000000, 125000000},
     2500000000U,
     {{{100, 0, 1}, {25, 0, 1}, {50, 0, 1}, {20, 0, 1}}},
     {100, 0, 1}},
    {"adjusted_first_link", {148500000, 0, 0, 0}, 2376000000U, {{{16, 0, 1}, kOff, kOff, kOff}}, {95, 1, 25}},
    {"adjusted_later_first_output", {0, 0, 148500000, 0}, 2376000000U, {{kOff, kOff, {16, 0, 1}, kOff}}, {95, 1, 25}},
    {"tie_keeps_forward",
     {25000000, 100000000, 148500000, 74250000},
     2600000000U,
     {{{104, 0, 1}, {26, 0, 1}, {17, 151, 297}, {35, 5, 297}}},
     {104, 0, 1}},
    {"backward_has_more_links",
     {25000000, 40000000, 54000000, 13500000},
     2700000000U,
     {{{108, 0, 1}, {67, 1, 2}, {50, 0, 1}, {200, 0, 1}}},
     {108, 0, 1}},
    {"high_speed_times_four", {594000000, 0, 0, 0}, 2376000000U, {{{4, 0, 1}, kOff, kOff, kOff}}, {95, 1, 25}},
    {"high_speed_times_six",
     {400000000, 25000000, 0, 0},
     2400000000U,
     {{{6, 0, 1}, {96, 0, 1}, kOff, kOff}},
     {96, 0, 1}},
};

class Si5338Dividers : public ::testing::TestWithParam<SDividerCase> {};

TEST_P(Si5338Dividers, MatchTheWorkedExamples)
{
    const SDividerCase& c = GetParam();
    tagSSOutputClk outputs[4];
    for (int i = 0; i < 4; ++i) {
        outputs[i] = tagSSOutputClk{uint8_t(c.freqs[i] != 0 ? 1 : 0), c.freqs[i]};
    }
    tagSSMiddleClkAndDivider middle;
    tagSSOutputDivider feedback;
    tagSSOutputDivider dividers[4];
    ASSERT_TRUE(CalInputAndOutputDivider(25000000, outputs, &middle, &feedback, dividers));
    EXPECT_EQ(middle.p1, 1);
    EXPECT_EQ(middle.fpfd, 25000000U);
    EXPECT_EQ(middle.vco, c.vco);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(dividers[i] == c.dividers[i]) << "output " << i << ": " << str(dividers[i]);
    }
    EXPECT_TRUE(feedback == c.feedback) << str(feedback);
}

INSTANTIATE_TEST_SUITE_P(Examples, Si5338Dividers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

Image templateImage()
{
    Image image;
    std::copy(Reg_Store.begin(), Reg_Store.end(), image.begin());
    return image;
}

void setSynth(Image& image, std::size_t index, std::array<uint8_t, 10> bytes)
{
    std::copy(bytes.begin(), bytes.end(), image.begin() + long(53 + 11 * index));
}

TEST(Si5338Image, SingleOutputAt148_5MHz)
{
    const tagSSOutputClk outputs[4] = {{1, 148500000}, {0, 0}, {0, 0}, {0, 0}};
    Image image{};
    GetSi5338Register_vora(image.data(), 3, outputs);

    Image expected = templateImage();
    expected[28] = 0x16;
    expected[29] = 0x90;
    expected[31] = expected[32] = expected[33] = expected[34] = 0xC0;
    expected[35] = 0xAA;
    expected[36] = expected[37] = expected[38] = expected[39] = 0x07;
    expected[40] = 0xE7;
    expected[41] = 0x1C;
    expected[42] = 0x27;
    expected[48] = 48;    // PLL_KPHI
    expected[49] = 0x10;  // VCO_GAIN 1 at 2376 MHz
    expected[50] = 0xC5;  // MSCAL 5
    expected[51] = 0x07;
    for (std::size_t n = 0; n < 4; ++n) {
        expected[110 + 4 * n] = 0x40;
    }
    setSynth(expected, 0, {0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, expected[62]});  // 16
    for (std::size_t n = 1; n < 4; ++n) {
        setSynth(expected, n, {0, 0, 0, 0, 0, 0, 0x01, 0, 0, expected[62 + 11 * n]});  // disabled: 0/0/1
    }
    // feedback 95 + 1/25: P1 11653, P2 3, P3 25
    setSynth(expected, 4, {0x85, 0x2D, 0x0C, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, expected[106]});
    for (std::size_t i = 0; i < kSi5338RegisterCount; ++i) {
        EXPECT_EQ(image[i], expected[i]) << "register " << i;
    }
}

TEST(Si5338Image, DividersOfFourAndSixSetTheirRegister51Bit)
{
    const tagSSOutputClk outputs[4] = {{1, 594000000}, {1, 25000000}, {0, 0}, {1, 400000000}};
    Image image{};
    GetSi5338Register_vora(image.data(), 0, outputs);
    // The last high-speed output (400 MHz, x6) sets the VCO of 2.4 GHz; 594 MHz then
    // gets 4 + 4/99, whose integer part 4 sets its bit as well.
    EXPECT_EQ(image[51], 0x07 | 0x10 | 0x80);
    EXPECT_EQ(image[53], 5);  // P1 = trunc(400 * 128 / 99 - 512)
    EXPECT_EQ(image[53 + 33], 0x00);
    EXPECT_EQ(image[53 + 34], 0x01);  // P1 = 6 * 128 - 512 = 256
}

TEST(Si5338Image, PoweredDownOutputIsOffAndHasEmptyDivider)
{
    tagSClockProperty clocks;
    clocks.inputFreq = 25000000;
    clocks.outputs[0] = {1, 25000000};
    clocks.outputs[1] = {1, 100000000};
    clocks.input = {2, 21, 4};
    for (auto& p : clocks.outputProps) {
        p = {7, 2, 7, 0, 1, 6};
    }
    clocks.outputProps[1].powerDown = 1;
    Image image{};
    CalOutputDividerAndSave(image.data(), 0, &clocks);
    EXPECT_EQ(image[37], 0x00);
    EXPECT_EQ(image[32], 0xE1);
    for (std::size_t i = 64; i < 73; ++i) {
        EXPECT_EQ(image[i], 0) << i;
    }
    EXPECT_EQ(image[36], 0x07);
}

TEST(Si5338Image, LargeInputIsPreDivided)
{
    tagSSMiddleClkAndDivider middle;
    tagSSOutputDivider feedback;
    tagSSOutputDivider dividers[4];
    const tagSSOutputClk outputs[4] = {{1, 100000000}, {}, {}, {}};
    ASSERT_TRUE(CalInputAndOutputDivider(100000000, outputs, &middle, &feedback, dividers));
    EXPECT_EQ(middle.p1, 4);
    EXPECT_EQ(middle.fpfd, 25000000U);
    EXPECT_FALSE(CalInputAndOutputDivider(40000001, outputs, &middle, &feedback, dividers));
}

TEST(Si5338Image, ImpossibleRequestsKeepTheTemplate)
{
    const std::vector<std::array<tagSSOutputClk, 4>> requests = {
        {{{1, 710000001}, {}, {}, {}}},      // above the chip's range
        {{{1, 500000000}, {}, {}, {}}},      // high-speed without a VCO for x4 or x6
        {{{0, 148500000}, {0, 1}, {}, {}}},  // nothing enabled: no VCO
        {{{1, 0}, {}, {}, {}}},              // an enabled output of 0 Hz
    };
    for (const auto& outputs : requests) {
        Image image{};
        image.fill(0xAB);
        GetSi5338Register_vora(image.data(), 0, outputs.data());
        EXPECT_EQ(image, templateImage()) << outputs[0].freq;
    }
}

TEST(Si5338Image, NullPointersDoNothing)
{
    const tagSSOutputClk outputs[4] = {{1, 25000000}, {}, {}, {}};
    GetSi5338Register_vora(nullptr, 0, outputs);
    tagSSCommomMult link;
    uint8_t adjusted = 0;
    EXPECT_FALSE(CalTwoClkMult(25000000, 1, 25000000, 0, nullptr, &adjusted));
    EXPECT_FALSE(CalTwoClkMult(25000000, 1, 25000000, 0, &link, nullptr));
    EXPECT_FALSE(CalInputAndOutputDivider(25000000, nullptr, nullptr, nullptr, nullptr));
}

TEST(Si5338Link, OneLinkOfTheSearch)
{
    tagSSCommomMult link;
    uint8_t adjusted = 0;
    link.common = 77;
    EXPECT_TRUE(CalTwoClkMult(0, 1, 25000000, 1, &link, &adjusted));
    EXPECT_EQ(link.common, 77U);  // untouched

    EXPECT_FALSE(CalTwoClkMult(25000000, 0, 50000000, 1, &link, &adjusted));
    EXPECT_EQ(link.valid, 0);
    EXPECT_EQ(link.common, 25000000U);
    EXPECT_EQ(link.count, 1U);

    EXPECT_TRUE(CalTwoClkMult(25000000, 1, 40000000, 0, &link, &adjusted));
    EXPECT_EQ(link.common, 200000000U);
    EXPECT_EQ(link.count, 12U);
    EXPECT_EQ(link.vco, 2400000000U);
    EXPECT_EQ(link.multA, 5U);
    EXPECT_EQ(link.multB, 8U);
    EXPECT_EQ(adjusted, 0);

    // odd count 25 moves up to 26 while 2.6 GHz is still inside the window
    EXPECT_TRUE(CalTwoClkMult(25000000, 1, 100000000, 0, &link, &adjusted));
    EXPECT_EQ(link.count, 26U);

    EXPECT_FALSE(CalTwoClkMult(100000000, 1, 148500000, 0, &link, &adjusted));
    EXPECT_EQ(link.common, 100000000U);
}

}  // namespace
