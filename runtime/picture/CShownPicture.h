#pragma once

#include "platform/graphics/CBitmapPainter.h"
#include "platform/graphics/CRgbaBitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCompressedImageRows;

// A part of a picture file as a display shows it: cut out and stretched to the shown size, each
// shown pixel the part's pixel nearest to its centre (as a crop and a scale of the picture draw
// it). Neither the picture nor the shown size is held whole: the shown rows are made as they are
// read, top to bottom, from the one row of the picture they show, decoded as the rows advance. Of
// a JPEG only the part's columns are kept, and a part shown at half its size or less is decoded
// reduced (by 1/2, 1/4 or 1/8 of each side, never below the shown size). An interlaced PNG, whose
// rows are whole only after its last pass, is decoded whole (its header check counts it).
class CShownPicture {
public:
    CShownPicture();
    ~CShownPicture();
    CShownPicture(const CShownPicture&) = delete;
    CShownPicture& operator=(const CShownPicture&) = delete;

    // Reads the file's header: its sides, nothing decoded. False when the file is no PNG or JPEG
    // that can be decoded within the bound of one picture.
    bool open(const std::string& path);
    int sourceWidth() const { return m_sourceWidth; }
    int sourceHeight() const { return m_sourceHeight; }

    // The part from (x, y) of `width` x `height` pixels, cut at the picture's right and bottom
    // edges; false when it starts outside the picture or is empty.
    bool part(int x, int y, int width, int height, int& partWidth, int& partHeight) const;

    // Prepares the opened picture for its part (as part()) shown at `shownWidth` x `shownHeight`;
    // its decoding starts with the first row read. False, and nothing shown, when its header
    // cannot be read, the part is outside or empty, or the shown size is no bitmap's size. A
    // picture whose body is damaged fails when its rows are read.
    bool show(int x, int y, int width, int height, int shownWidth, int shownHeight);

    // The shown size; 0 x 0 until show() succeeded.
    int width() const { return static_cast<int>(m_columns.size()); }
    int height() const { return static_cast<int>(m_rows.size()); }
    // The size of the part of the picture (as reduced) the shown pixels come from, decoded a row
    // at a time.
    int decodedWidth() const { return m_kept.right - m_kept.left; }
    int decodedHeight() const { return m_kept.bottom - m_kept.top; }

    // Copies `count` shown pixels of row `y` from column `x` to `out`, three bytes a pixel (blue,
    // green, red; alpha dropped), as a display's packets carry them. The caller keeps the span
    // inside the shown size. Rows are cheapest read in order: a row above the last one read
    // decodes the picture again from its start. False when the picture cannot be decoded that far.
    bool readBgr(int y, int x, int count, std::uint8_t* out);
    // Shown pixel (x, y) as 0xAARRGGBB, read as readBgr reads; 0 when it cannot be decoded.
    std::uint32_t pixelRGB(int x, int y);
    // A new bitmap of the shown size holding the shown pixels, for what must be kept or saved. It
    // decodes the picture on its own, leaving the rows read by readBgr as they are.
    bool draw(CRgbaBitmap& out) const;

private:
    struct Cursor;
    bool startCursor(Cursor& cursor) const;
    // Moves `cursor` to the picture row shown at row `y`; false when it cannot be decoded.
    bool advance(Cursor& cursor, int y) const;
    // The shown row of `cursor`'s picture row, three bytes a pixel.
    const std::uint8_t* shownBgr(Cursor& cursor) const;

    std::string m_path;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    int m_reduction = 1;
    SPixelRect m_kept;           // what is decoded of the picture as reduced
    std::vector<int> m_columns;  // for each shown column, the column of m_kept it shows
    std::vector<int> m_rows;     // the same for the rows
    bool m_ownWidth = false;     // each shown column the kept column of its own index
    std::unique_ptr<Cursor> m_cursor;
};
