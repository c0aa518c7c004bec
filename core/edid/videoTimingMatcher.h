#pragma once

#include <cstdint>

struct tagSVibVideoEDID;

// Port kind chosen by the card that creates a port (the same alias as the
// device model's, kept here so that the maths needs no board headers).
using EVideoPortType = uint8_t;

// Deep-colour capability written into an EDID.
enum tagEnumBitWidth : uint32_t {
    BitWidth_None = 0,
    BitWidth_30 = 1,
    BitWidth_30_36 = 2,
};

// Blanking timing of a video format. The back porch is not stored: it is the
// blanking minus the front porch and the sync width.
struct tagSBlankTiming {
    uint16_t hBlank = 0;
    uint16_t hFrontPorch = 0;
    uint16_t hSync = 0;
    uint16_t vBlank = 0;
    uint8_t vFrontPorch = 0;
    uint8_t vSync = 0;
    uint16_t hPixel = 0;
    uint16_t vLine = 0;
    float freq = 0.0F;
    uint32_t pixelClk = 0;
    // bit 0: horizontal sync positive, bit 1: vertical sync positive
    uint8_t syncPolarity = 0;
};

// The same with a fractional rate and pixel clock, for the outputs whose
// clock chips are programmed with fractional dividers.
struct tagSBlankTiming_lcd {
    uint16_t hBlank = 0;
    uint16_t hFrontPorch = 0;
    uint16_t hSync = 0;
    uint16_t vBlank = 0;
    uint8_t vFrontPorch = 0;
    uint8_t vSync = 0;
    uint16_t hPixel = 0;
    uint16_t vLine = 0;
    double freq = 0.0;
    double pixelClk = 0.0;
    uint8_t syncPolarity = 0;
};

// Timing standards of an EDID record.
enum ETimingStandard : uint8_t {
    TimingStandard_CVT = 0,
    TimingStandard_CVT_RB = 1,
    TimingStandard_Custom = 2,
    TimingStandard_Table = 3,
};

void CalVideoTiming(EVideoPortType portType, uint8_t portIndex, uint8_t edidType, const tagSVibVideoEDID* record,
                    tagSBlankTiming* out);
void CalVideoTiming(EVideoPortType portType, uint8_t portIndex, uint8_t edidType, const tagSVibVideoEDID* record,
                    tagSBlankTiming_lcd* out);

void CalculateDetailTiming(int hPixels, int vLines, double freq, uint8_t timingStandard, tagEnumBitWidth ignored,
                           tagSBlankTiming* out);
void CalculateDetailTiming(int hPixels, int vLines, double freq, uint8_t timingStandard, tagEnumBitWidth ignored,
                           tagSBlankTiming_lcd* out);

void CalCVTtiming(int hPixels, int vLines, double freq, int interlace, int reducedBlanking, int margins,
                  tagSBlankTiming* out);
void CalCVTtiming(int hPixels, int vLines, double freq, int interlace, int reducedBlanking, int margins,
                  tagSBlankTiming_lcd* out);

// Writes the row of the fixed timing table, or leaves `timingId` as it was.
void MatchTimingID(int hPixels, int vLines, int rate, int* timingId);

// CTA-861 video identification code of a progressive format, 0 when none.
int GetVICFromVideoTiming(int width, int height, float rate);

// True when the fractional part of x exceeds 1e-5 in magnitude.
bool hasValidDecimal(double x);
