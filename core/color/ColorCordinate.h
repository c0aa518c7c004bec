#pragma once

#include <array>

// One colour point: luminance (any consistent unit; only ratios matter) and
// CIE 1931 chromaticity.
struct tagSLXY {
    float L = 0.0F;
    float x = 0.0F;
    float y = 0.0F;
};

// A screen's primaries with luminances, in the order red, green, blue, white.
// The white point is carried and compared but takes no part in the matrix.
struct tagSSenderColorCordinate {
    tagSLXY red;
    tagSLXY green;
    tagSLXY blue;
    tagSLXY white;
};

// A target colour space: x, y of red, green, blue and white.
struct tagSSenderTargetCordinate {
    float redX = 0.0F;
    float redY = 0.0F;
    float greenX = 0.0F;
    float greenY = 0.0F;
    float blueX = 0.0F;
    float blueY = 0.0F;
    float whiteX = 0.0F;
    float whiteY = 0.0F;
};

// Standard screens by their primaries with relative luminances (green = 100,
// white the sum): DCI-P3-D65, BT.709 (twice), Adobe RGB, the no-name gamut of
// the target table, NTSC 1953, EBU and BT.2020.
inline constexpr std::array<tagSSenderColorCordinate, 8> kScreenColorSpaces{{
    {{33.08F, 0.68F, 0.32F}, {100.0F, 0.265F, 0.69F}, {11.45F, 0.15F, 0.06F}, {144.53F, 0.3127F, 0.329F}},
    {{29.73F, 0.64F, 0.33F}, {100.0F, 0.3F, 0.6F}, {10.09F, 0.15F, 0.06F}, {139.82F, 0.3127F, 0.329F}},
    {{29.73F, 0.64F, 0.33F}, {100.0F, 0.3F, 0.6F}, {10.09F, 0.15F, 0.06F}, {139.82F, 0.3127F, 0.329F}},
    {{47.39F, 0.64F, 0.33F}, {100.0F, 0.21F, 0.71F}, {12.0F, 0.15F, 0.06F}, {159.39F, 0.3127F, 0.329F}},
    {{81.75F, 0.6F, 0.33F}, {100.0F, 0.148F, 0.6F}, {43.0F, 0.15F, 0.16F}, {224.75F, 0.3127F, 0.329F}},
    {{50.98F, 0.67F, 0.33F}, {100.0F, 0.21F, 0.71F}, {19.54F, 0.14F, 0.08F}, {170.52F, 0.31F, 0.316F}},
    {{31.41F, 0.64F, 0.33F}, {100.0F, 0.29F, 0.6F}, {10.09F, 0.15F, 0.06F}, {141.51F, 0.3127F, 0.329F}},
    {{38.74F, 0.708F, 0.292F}, {100.0F, 0.17F, 0.797F}, {8.75F, 0.131F, 0.046F}, {147.49F, 0.3127F, 0.329F}},
}};

// Standard target colour spaces; row 0 is empty and never selected.
inline constexpr std::array<tagSSenderTargetCordinate, 11> kTargetColorSpaces{{
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0.64F, 0.33F, 0.3F, 0.6F, 0.15F, 0.06F, 0.3127F, 0.329F},          // BT.709
    {0.64F, 0.33F, 0.21F, 0.71F, 0.15F, 0.06F, 0.3127F, 0.329F},        // Adobe RGB
    {0.6F, 0.33F, 0.148F, 0.6F, 0.15F, 0.16F, 0.3127F, 0.329F},         //
    {0.67F, 0.33F, 0.21F, 0.71F, 0.14F, 0.08F, 0.31F, 0.316F},          // NTSC 1953
    {0.64F, 0.33F, 0.29F, 0.6F, 0.15F, 0.06F, 0.3127F, 0.329F},         // EBU
    {0.64F, 0.33F, 0.3F, 0.6F, 0.15F, 0.06F, 0.3127F, 0.329F},          // BT.709
    {0.708F, 0.292F, 0.17F, 0.797F, 0.131F, 0.046F, 0.3127F, 0.329F},   // BT.2020
    {0.68F, 0.32F, 0.265F, 0.69F, 0.15F, 0.06F, 0.3127F, 0.329F},       // DCI-P3 D65
    {0.63F, 0.34F, 0.31F, 0.595F, 0.155F, 0.07F, 0.3127F, 0.329F},      // SMPTE C
    {0.713F, 0.293F, 0.165F, 0.83F, 0.128F, 0.044F, 0.3216F, 0.3376F},  // ACES AP1
}};
