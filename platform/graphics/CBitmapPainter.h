#pragma once

#include "platform/graphics/CRgbaBitmap.h"

// An integer rectangle of pixels: columns left..right-1, rows top..bottom-1.
struct SPixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A rectangle in destination coordinates, where pixel (x, y) covers
// [x, x + 1) x [y, y + 1) and has its centre at (x + 0.5, y + 0.5).
struct SDrawRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// Draws bitmaps into a target bitmap.
//
// Coverage: a destination pixel is drawn when its centre lies in the
// destination rectangle, left and top edges included, right and bottom edges
// excluded. Pixels outside the target are clipped.
//
// Sampling: nearest neighbour, no filtering. The centre of a drawn pixel is
// mapped linearly from the destination rectangle onto the source rectangle and
// the source pixel containing that point is taken (kept inside the source
// rectangle, so nothing outside it is ever read). Equal-sized rectangles at
// whole-pixel positions therefore copy pixels one for one.
//
// Blending: source over destination on premultiplied colour; drawn into fresh
// (transparent) pixels this is a plain copy.
class CBitmapPainter {
public:
    explicit CBitmapPainter(CRgbaBitmap& target) : m_target(target) {}

    // The whole source stretched into `dst`.
    void drawBitmap(const CRgbaBitmap& source, const SDrawRect& dst);
    // The part `src` of the source (clamped to the source) stretched into `dst`.
    void drawBitmapRect(const CRgbaBitmap& source, const SPixelRect& src, const SDrawRect& dst);

    // The source index the destination pixel `d` samples when the span [dstFrom, dstTo) is drawn
    // from the source span [srcFrom, srcTo): what the drawing above takes, for those that look
    // pixels up as they are read instead of drawing a copy.
    static int sampleIndex(int d, double dstFrom, double dstTo, int srcFrom, int srcTo);

private:
    CRgbaBitmap& m_target;
};
