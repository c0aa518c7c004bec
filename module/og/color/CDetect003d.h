#pragma once

// The colour answers of screens: 0x003d (brightness, colour temperature, gains, colour adjustment,
// brightness in nits, image-quality mode; 56 bytes a screen), 0x003e (precise colour management;
// 144 bytes) and 0x003f (HDR; 9 bytes), each with its push twin.

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

class COutputGroupColor;

// The loop all three share: the header, then one record per live screen asked for while one fits.
class CDetectColorAnswer : public CDetectOutputGroup {
public:
    using CDetectOutputGroup::CDetectOutputGroup;

protected:
    uint32_t detectRecords(uint16_t answerId, uint32_t recordLength);
    // Writes the record of `screen` at `offset`.
    virtual void putRecord(std::size_t offset, uint8_t screen, const COutputGroupColor& color) = 0;
};

class CDetect003d : public CDetectColorAnswer {
public:
    static constexpr uint16_t kAnswerId = 0x003d;
    static constexpr uint32_t kBlockLength = 56;

    explicit CDetect003d(std::string className);
    uint32_t doDetect() override;

protected:
    void putRecord(std::size_t offset, uint8_t screen, const COutputGroupColor& color) override;
};

class CDetect003e : public CDetectColorAnswer {
public:
    static constexpr uint16_t kAnswerId = 0x003e;
    static constexpr uint32_t kBlockLength = 144;

    explicit CDetect003e(std::string className);
    uint32_t doDetect() override;

protected:
    void putRecord(std::size_t offset, uint8_t screen, const COutputGroupColor& color) override;
};

class CDetect003f : public CDetectColorAnswer {
public:
    static constexpr uint16_t kAnswerId = 0x003f;
    static constexpr uint32_t kBlockLength = 9;

    explicit CDetect003f(std::string className);
    uint32_t doDetect() override;

protected:
    void putRecord(std::size_t offset, uint8_t screen, const COutputGroupColor& color) override;
};

class CUpload003d : public CUploadOutputGroupAnswer<CDetect003d> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};

class CUpload003e : public CUploadOutputGroupAnswer<CDetect003e> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};

class CUpload003f : public CUploadOutputGroupAnswer<CDetect003f> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
