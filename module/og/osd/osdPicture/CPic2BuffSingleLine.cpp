/*
 * Serves the pixels of a picture as three-byte groups, taken from one of two sources: a picture
 * handle or a CShownPicture that is read by row. Each successful load leaves one source set and
 * the cursor at the first pixel. The size getters and readSpan ask m_shown first, so the load
 * functions clear it before they set a handle. ReadPicDataLiner moves the cursor, while
 * ReadPicData goes over the rows by itself. Both refuse a size of zero before calling readSpan,
 * which relies on a source being set.
 */
#include "module/og/osd/osdPicture/CPic2BuffSingleLine.h"

#include "runtime/picture/CShownPicture.h"
#include "runtime/picture/CSkiaPicture.h"

#include <spdlog/spdlog.h>

#include <cstring>

bool CPic2BuffBase::LoadPicFile(const std::string& path)
{
    m_pixelOffsetX = 0;
    m_pixelOffsetY = 0;
    m_shown.reset();
    m_picture = std::make_shared<CSkiaPicture>();
    // The former picture is already gone here, so after a false result there is nothing older to
    // fall back on.
    return m_picture->loadImage(path);
}

bool CPic2BuffBase::LoadPicFile(const std::shared_ptr<IAbsPictureHandle>& picture)
{
    if (picture == nullptr) {
        return false;
    }
    m_pixelOffsetX = 0;
    m_pixelOffsetY = 0;
    m_shown.reset();
    m_picture = picture;
    // The handle is kept even when it reports no valid data; false does not mean that the earlier
    // picture is still loaded.
    return m_picture->isDataVaild();
}

bool CPic2BuffBase::LoadShownPicture(const std::string& path, int x, int y, int width, int height, int shownWidth,
                                     int shownHeight)
{
    m_pixelOffsetX = 0;
    m_pixelOffsetY = 0;
    m_picture.reset();
    m_shown.reset();
    auto shown = std::make_shared<CShownPicture>();
    // The new source is stored only after both steps succeed. After a failure both pointers are
    // empty, the sizes are 0 and the readers refuse.
    if (!shown->open(path) || !shown->show(x, y, width, height, shownWidth, shownHeight)) {
        return false;
    }
    m_shown = std::move(shown);
    return true;
}

int CPic2BuffBase::GetPicPixelWidth() const
{
    if (m_shown != nullptr) {
        return m_shown->width();
    }
    return m_picture != nullptr ? static_cast<int>(m_picture->GetWidth()) : 0;
}

int CPic2BuffBase::GetPicPixelHeight() const
{
    if (m_shown != nullptr) {
        return m_shown->height();
    }
    return m_picture != nullptr ? static_cast<int>(m_picture->GetHeight()) : 0;
}

uint32_t CPic2BuffBase::GetPicPixelSize() const
{
    return static_cast<uint32_t>(GetPicPixelWidth()) * static_cast<uint32_t>(GetPicPixelHeight());
}

bool CPic2BuffBase::IsPixelReadEnd() const
{
    // Full rows above the cursor plus its column. For a 4 x 3 picture, cursor (2, 1) gives 6, and
    // (0, 3) gives 12, which is the end.
    const uint64_t read = m_pixelOffsetX + static_cast<uint64_t>(m_pixelOffsetY) * GetPicPixelWidth();
    if (read > GetPicPixelSize()) {
        spdlog::error("COutputGroupOsdImage::{} : readPixelCnt > picPixelSize", "IsPixelReadEnd");
    }
    return read == GetPicPixelSize();
}

bool CPic2BuffBase::IsReadEnd(uint8_t mode) const
{
    if (mode == 0) {
        return IsPixelReadEnd();
    }
    spdlog::error("COutputGroupOsdImage::{} : flag:{} is wrong", "IsReadEnd", mode);
    return false;
}

bool CPic2BuffBase::readSpan(uint8_t* at, int x, int y, int count) const
{
    if (m_shown != nullptr) {
        // The row comes before the column in this call, the reverse of readSpan's own parameters.
        return m_shown->readBgr(y, x, count, at);
    }
    for (int i = 0; i < count; ++i, at += 3) {
        const uint32_t color = m_picture->GetPicPixelRGB(x + i, y);
        // The lowest byte of the colour goes first: 0x112233 is written as 33, 22, 11.
        at[0] = static_cast<uint8_t>(color);
        at[1] = static_cast<uint8_t>(color >> 8);
        at[2] = static_cast<uint8_t>(color >> 16);
    }
    return true;
}

bool CPic2BuffBase::ReadPicData(uint8_t* buffer, int64_t length) const
{
    if (buffer == nullptr) {
        spdlog::error("pBuff is null {}", "ReadPicData");
        return false;
    }
    const int width = GetPicPixelWidth();
    const int height = GetPicPixelHeight();
    if (width == 0 || height == 0) {
        spdlog::error("picWidth or picHeight is 0 {}", "ReadPicData");
        return false;
    }
    // Computed wide: a picture of more than 4 GiB of pixels must not wrap to a small requirement.
    const int64_t required = int64_t{3} * width * height;
    if (required > length) {
        spdlog::error("buffLen is too small, required {} {}", "ReadPicData", required);
        return false;
    }
    // The whole buffer is cleared, not just the required part, so the bytes behind the picture are
    // zero.
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    uint8_t* at = buffer;
    for (int y = 0; y < height; ++y, at += int64_t{3} * width) {
        if (!readSpan(at, 0, y, width)) {
            spdlog::error("{}: row {} of the picture cannot be read", "ReadPicData", y);
            return false;
        }
    }
    return true;
}

bool CPic2BuffSingleLine::ReadPicDataLiner(uint32_t& count, uint8_t* buffer, uint32_t length)
{
    // The product is computed in 64 bits: a count of 1431655766 would wrap to a length of 2 in 32
    // bits and pass.
    if (buffer == nullptr || uint64_t{length} != uint64_t{3} * count) {
        spdlog::error("COutputGroupOsdImage::{} : param invalid, readPixelCnt={}, buffLen={}, orignalChannel={}",
                      "ReadPicDataLiner", count, length, GetPicChannels());
        return false;
    }
    std::memset(buffer, 0, length);
    const auto width = static_cast<uint32_t>(GetPicPixelWidth());
    const auto height = static_cast<uint32_t>(GetPicPixelHeight());
    if (width == 0 || height == 0) {
        spdlog::error("COutputGroupOsdImage::{} : divide value is 0", "ReadPicDataLiner");
        return false;
    }
    // A run stops at the row's end. With width 100, column 90 and count 32, count becomes 10 and
    // the last 66 bytes of the buffer stay zero.
    if (m_pixelOffsetX < width && width - m_pixelOffsetX < count) {
        count = width - m_pixelOffsetX;
    }
    if (m_pixelOffsetY > height || m_pixelOffsetX + count > width) {
        spdlog::error("picWidth {} picHeight {}", width, height);
        spdlog::error("CPicRead::{} : param calculate error endx = {} endy = {} startx = {} starty = {}",
                      "ReadPicDataLiner", m_pixelOffsetX + count, m_pixelOffsetY, m_pixelOffsetX, m_pixelOffsetY);
        return false;
    }
    if (!readSpan(buffer, static_cast<int>(m_pixelOffsetX), static_cast<int>(m_pixelOffsetY),
                  static_cast<int>(count))) {
        spdlog::error("COutputGroupOsdImage::{} : row {} of the picture cannot be read", "ReadPicDataLiner",
                      m_pixelOffsetY);
        return false;
    }
    // The cursor moves only after a successful read. Wrapping at the row's end leaves it at (0,
    // height) after the last pixel, the position IsPixelReadEnd recognises.
    m_pixelOffsetX += count;
    if (m_pixelOffsetX == width) {
        m_pixelOffsetX = 0;
        ++m_pixelOffsetY;
    }
    return true;
}
