#pragma once

#include "platform/graphics/CRgbaBitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A picture fitted to a canvas as a screen's background shows it (stretched, tiled or letterboxed)
// and the canvas viewed at a shown size (the canvas itself, or a thumbnail of it), each shown pixel
// looked up in the decoded picture as it is read: nothing of the canvas's size is drawn. Each shown
// pixel is the picture's pixel that drawing the picture onto the canvas and the canvas onto the
// shown size would take (nearest, see CBitmapPainter), and black where the picture leaves the
// canvas empty.
//
// Of a picture file only the rows and columns that are shown are kept (3 bytes a pixel), its rows
// decoded one at a time in one pass; a JPEG shown at half its size or less is decoded reduced (each
// kept pixel then the average of those it stands for). A bitmap given to fit() is looked up in place.
class CFittedPicture {
public:
    enum EMode : int {
        Stretched = 0,    // the whole picture stretched to the canvas
        Tiled = 1,        // the picture at its own size, repeated from the top left corner
        Letterboxed = 2,  // stretched keeping its aspect, centred, the margins black
    };

    // Decodes `path` fitted by `mode` to canvasWidth x canvasHeight, viewed at shownWidth x
    // shownHeight. False, and nothing kept, when the file is no picture that can be decoded within
    // the bound of one picture, the mode is unknown or a size is not positive.
    bool open(const std::string& path, int mode, int canvasWidth, int canvasHeight, int shownWidth, int shownHeight);
    bool open(const std::string& path, int mode, int canvasWidth, int canvasHeight)
    {
        return open(path, mode, canvasWidth, canvasHeight, canvasWidth, canvasHeight);
    }
    // The same on a picture already decoded (its pixels shared, not copied).
    bool fit(const CRgbaBitmap& picture, int mode, int canvasWidth, int canvasHeight, int shownWidth, int shownHeight);

    int width() const { return static_cast<int>(m_columns.size()); }
    int height() const { return static_cast<int>(m_rows.size()); }
    // The reduction the picture was decoded at (1, 2, 4 or 8).
    int reduction() const { return m_reduction; }
    // The bytes kept of the picture for the lookup.
    std::size_t keptBytes() const { return m_kept.size() + (m_whole.empty() ? 0 : m_whole.byteSize()); }

    // `count` shown pixels of row `y` from column `x` as blue, green, red bytes into `out`; those
    // outside the shown size are black.
    void fillRowBgr(std::int64_t x, std::int64_t y, std::uint32_t count, std::uint8_t* out) const;
    // A new bitmap of the shown size holding the shown pixels (opaque; black margins transparent).
    bool draw(CRgbaBitmap& out) const;

private:
    void clear();
    // Sets m_columns / m_rows to the picture's column and row each shown pixel takes (-1: none)
    // and m_reduction; false when a size is not positive or the mode unknown.
    bool layout(int sourceWidth, int sourceHeight, int mode, int canvasWidth, int canvasHeight, int shownWidth,
                int shownHeight, int reductionAllowed);
    // The pixel bytes (R, G, B first) of shown pixel (x, y) inside the shown size, or null.
    const std::uint8_t* pixel(std::size_t x, std::size_t y) const;

    CRgbaBitmap m_whole;               // a picture given to fit()
    std::vector<std::uint8_t> m_kept;  // of a file: the shown rows of its shown columns, R G B
    std::size_t m_pixelBytes = 0;
    std::size_t m_rowBytes = 0;
    const std::uint8_t* m_base = nullptr;
    std::vector<std::int64_t> m_columns;  // per shown column, the byte offset of its pixel in a row, or -1
    std::vector<std::int64_t> m_rows;     // per shown row, the byte offset of its row, or -1
    int m_reduction = 1;
};
