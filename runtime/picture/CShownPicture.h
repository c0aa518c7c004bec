#pragma once

#include "platform/graphics/CRgbaBitmap.h"

#include <cstdint>
#include <string>
#include <vector>

// A part of a picture file as a display shows it: cut out and stretched to the shown size, each
// shown pixel the part's pixel nearest to its centre (as a crop and a scale of the picture draw
// it). Nothing of the shown size is drawn: the shown pixels are looked up in the decoded picture as
// they are read, so showing costs the decoded picture alone. Of a JPEG only the part is kept, and
// a part shown at half its size or less is decoded reduced (by 1/2, 1/4 or 1/8 of each side, never
// below the shown size), a quarter or less of its pixels. Shown at its own size it is decoded whole
// and shown pixel for pixel.
class CShownPicture {
public:
    // Reads the file's header: its sides, nothing decoded. False when the file is no PNG or JPEG
    // that can be decoded within the bound of one picture.
    bool open(const std::string& path);
    int sourceWidth() const { return m_sourceWidth; }
    int sourceHeight() const { return m_sourceHeight; }

    // The part from (x, y) of `width` x `height` pixels, cut at the picture's right and bottom
    // edges; false when it starts outside the picture or is empty.
    bool part(int x, int y, int width, int height, int& partWidth, int& partHeight) const;

    // Decodes the opened picture for its part (as part()) shown at `shownWidth` x `shownHeight`.
    // False, and nothing shown, when the picture cannot be decoded, the part is outside or empty,
    // or the shown size is no bitmap's size.
    bool show(int x, int y, int width, int height, int shownWidth, int shownHeight);

    // The shown size; 0 x 0 until show() succeeded.
    int width() const { return static_cast<int>(m_columns.size()); }
    int height() const { return static_cast<int>(m_rows.size()); }
    // The size of what was kept of the picture for it: the part (a JPEG's, reduced or not) or the
    // whole picture (a PNG's).
    int decodedWidth() const { return m_bitmap.width(); }
    int decodedHeight() const { return m_bitmap.height(); }
    // Shown pixel (x, y) as 0xAARRGGBB; the caller keeps x and y inside the shown size.
    std::uint32_t pixelRGB(int x, int y) const { return m_bitmap.argbAt(m_columns[x], m_rows[y]); }
    // A new bitmap of the shown size holding the shown pixels, for what must be kept or saved.
    bool draw(CRgbaBitmap& out) const;

private:
    std::string m_path;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    CRgbaBitmap m_bitmap;        // the picture as decoded, whole or reduced
    std::vector<int> m_columns;  // for each shown column, the column of m_bitmap it shows
    std::vector<int> m_rows;     // the same for the rows
};
