#pragma once

#include "runtime/factory/EDeviceID.h"

#include <cstdint>

// N-divider fractions of the Si5345 clock chips that regenerate the output
// pixel clocks: ten outputs on five MultiSynths fed by a 13.5 GHz VCO.

constexpr uint64_t kSi5345Vco = 13500000000ULL;
constexpr int kSi5345Outputs = 10;
constexpr int kSi5345Synths = 5;

#pragma pack(push, 1)
struct tagSSOutputClk5345 {
    uint32_t enable = 0;
    uint8_t reserved0[4] = {};
    double freq = 0.0;
    uint8_t multiSynth = 1;
    uint8_t reserved1[3] = {};
    uint32_t rDivider = 2;
};

struct tagSSOutputClkMultiSynth {
    uint32_t enable = 0;
    uint8_t reserved0[4] = {};
    uint64_t denominator = 0;
    uint64_t numerator = 0;
    uint32_t denominator32 = 0;
    uint8_t reserved1[4] = {};
};

struct tagSSInputClkInfo {
    uint8_t kind = 0;
    uint64_t lineFreq = 0;
};
#pragma pack(pop)

static_assert(sizeof(tagSSOutputClk5345) == 24);
static_assert(sizeof(tagSSOutputClkMultiSynth) == 32);

// `synths` holds five records (two for device 41).
void GetSi5338Register_5345_vora_temp(tagSSOutputClkMultiSynth* synths, tagSSOutputClk5345* outputs,
                                      tagSSInputClkInfo input, EDeviceID device);
void calOutputClksAndMultiSynths_Temp(tagSSOutputClk5345* outputs, tagSSOutputClkMultiSynth* synths, EDeviceID device);
void getFraction(double ignored, uint64_t& numerator, uint32_t& denominator);
void normalizeFraction(uint64_t& numerator, uint32_t& denominator);
