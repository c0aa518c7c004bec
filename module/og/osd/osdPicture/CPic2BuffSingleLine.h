#pragma once

#include <cstdint>
#include <memory>
#include <string>

class IAbsPictureHandle;
class CShownPicture;

// Turns a decoded picture into the bytes the FPGAs take: three bytes a pixel (blue, green, red),
// rows top to bottom, pixels left to right; alpha is dropped. Read either in runs along a cursor
// (one run never crosses a row's end) or whole into one buffer. Used by one thread at a time.
class CPic2BuffBase {
public:
    CPic2BuffBase() = default;
    virtual ~CPic2BuffBase() = default;

    // Decodes the file into a new picture; the cursor goes back to the start.
    bool LoadPicFile(const std::string& path);
    // Shares `picture`; an empty pointer changes nothing and gives false.
    bool LoadPicFile(const std::shared_ptr<IAbsPictureHandle>& picture);
    // The part (x, y, width, height) of the file's picture as a display shows it at `shownWidth` x
    // `shownHeight`: decoded no larger than that needs, a row at a time as the cursor reaches it,
    // the shown rows made as they are read (see CShownPicture). False, and nothing to read, when
    // it cannot be shown.
    bool LoadShownPicture(const std::string& path, int x, int y, int width, int height, int shownWidth,
                          int shownHeight);

    int GetPicPixelWidth() const;
    int GetPicPixelHeight() const;
    uint32_t GetPicPixelSize() const;
    int GetPicChannels() const { return 3; }
    uint32_t GetPixelOffsetX() const { return m_pixelOffsetX; }
    uint32_t GetPixelOffsetY() const { return m_pixelOffsetY; }
    bool IsPixelReadEnd() const;
    // Mode 0: the cursor has passed the last pixel. Other modes are refused (false).
    bool IsReadEnd(uint8_t mode) const;

    // Reads up to `count` pixels of the cursor's row into `buffer`, whose `length` must be exactly
    // 3 x count; on return `count` holds the pixels read and the cursor has moved past them. False
    // also when the picture cannot be decoded as far as the cursor's row.
    virtual bool ReadPicDataLiner(uint32_t& count, uint8_t* buffer, uint32_t length) = 0;
    // The whole picture into `buffer` (zeros behind it); the cursor is neither used nor moved.
    bool ReadPicData(uint8_t* buffer, int64_t length) const;

protected:
    // `count` pixels of row y from column x into `at`, 3 bytes each.
    bool readSpan(uint8_t* at, int x, int y, int count) const;

    uint32_t m_pixelOffsetX = 0;
    uint32_t m_pixelOffsetY = 0;
    std::shared_ptr<IAbsPictureHandle> m_picture;
    std::shared_ptr<CShownPicture> m_shown;  // read in place of m_picture when set
};

class CPic2BuffSingleLine : public CPic2BuffBase {
public:
    bool ReadPicDataLiner(uint32_t& count, uint8_t* buffer, uint32_t length) override;
};
