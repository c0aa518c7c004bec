#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Register image of one Si5338 clock generator for up to four output
// frequencies. Free functions without state; all frequencies in hertz.

constexpr std::size_t kSi5338RegisterCount = 350;

struct tagSSOutputClk {
    uint8_t enable = 0;
    uint32_t freq = 0;
};

struct tagSInputClkProperty {
    uint32_t xtalRange = 0;  // register 28 bits 1:0
    uint32_t routing = 0;    // bits 2:0 to register 28 bits 4:2, bits 4:3 to register 29
    uint32_t pfdInRef = 0;   // register 29 bits 7:5
};

struct tagSOutputClkProperty {
    uint32_t drvFmt = 0;
    uint32_t drvVddo = 0;
    uint32_t drvTrim = 0;
    uint8_t powerDown = 0;  // bits 1:0; any set switches the output off
    uint8_t reg110 = 0;     // register 110+4n bits 7:6
    uint8_t rDivIn = 0;     // register 31+n bits 7:5
};

struct tagSClockProperty {
    uint32_t inputFreq = 0;
    tagSSOutputClk outputs[4];
    tagSInputClkProperty input;
    tagSOutputClkProperty outputProps[4];
};

struct tagSSMiddleClkAndDivider {
    uint8_t mode = 0;
    uint8_t p1 = 1;
    uint32_t fpfd = 0;
    uint32_t vco = 0;
};

// a + b/c; b/c always reduced, c = 1 for a whole divider.
struct tagSSOutputDivider {
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 1;
};

// One link of the common-multiple search.
struct tagSSCommomMult {
    uint8_t valid = 0;
    uint32_t common = 0;
    uint32_t vco = 0;
    uint32_t multA = 0;
    uint32_t multB = 0;
    uint32_t count = 0;
};

// The template the image starts from, indexed by register address.
extern const std::array<uint8_t, kSi5338RegisterCount> Reg_Store;

void GetSi5338Register_vora(uint8_t* image, uint8_t chipIdx, const tagSSOutputClk outputs[4]);
void CalOutputDividerAndSave(uint8_t* image, uint8_t chipIdx, tagSClockProperty* clocks);
bool CalInputAndOutputDivider(uint32_t input, const tagSSOutputClk outputs[4], tagSSMiddleClkAndDivider* middle,
                              tagSSOutputDivider* feedback, tagSSOutputDivider dividers[4]);
bool CalAllClkDivider(uint32_t fpfd, const tagSSOutputClk outputs[4], uint32_t* vco, tagSSOutputDivider* feedback,
                      tagSSOutputDivider dividers[4]);
bool CalTwoClkMult(uint32_t a, uint8_t enable, uint32_t b, uint8_t allowAdjust, tagSSCommomMult* link,
                   uint8_t* adjusted);
bool HighSpeedClkCalDivider(uint32_t vco, uint8_t fastIndex, uint8_t fastDivider, uint32_t fpfd,
                            const tagSSOutputClk* outputs, uint8_t count, tagSSOutputDivider* feedback,
                            tagSSOutputDivider dividers[]);
void SaveInputDividerAndClkParamToBuff(tagSInputClkProperty* input, tagSOutputClkProperty props[4],
                                       tagSSMiddleClkAndDivider* middle, tagSSOutputDivider* feedback, uint8_t* image);
void ConfigOutputClk(uint8_t mode, tagSInputClkProperty* input, tagSOutputClkProperty props[4], uint8_t* image);
void SaveOutputDividerToBuff(tagSSOutputDivider* feedback, tagSSOutputDivider dividers[4],
                             tagSOutputClkProperty props[4], uint8_t* image);
void SaveDividerToBuff(uint8_t isOutput, uint8_t indexIfNotOutput, uint8_t indexIfOutput, uint32_t a, uint32_t b,
                       uint32_t c, tagSOutputClkProperty props[4], uint8_t* image);
