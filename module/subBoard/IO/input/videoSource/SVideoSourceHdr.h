#pragma once

// The HDR information an input card reports for one of its sources.

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct tagSCordinate {
    uint16_t x = 0;
    uint16_t y = 0;
    // "x=..,y=.." for the logs.
    std::string logStr() const;
};

// Static HDR metadata of a source, as its input card reports it.
struct tagSVibVideoHDR10Metadata {
    uint8_t typeCode = 0;
    uint8_t version = 0;
    uint8_t len = 0;
    uint8_t checkSum = 0;
    uint8_t EOTFRange = 0;
    uint8_t metaData = 0;
    tagSCordinate GreenPrimary;
    tagSCordinate BluePrimary;
    tagSCordinate RedPrimary;
    tagSCordinate WhitePoint;
    uint16_t MaxMasteringLuminance = 0;
    uint16_t MinMasteringLuminance = 0;
    uint16_t MaxContentLightLevel = 0;
    uint16_t MaxFrameAverageLightLevel = 0;
    uint8_t reserved[2] = {};
    std::string logStr() const;
};

struct tagSVibVideoHDRInfo {
    uint8_t rcvInfoFrame = 0;
    uint8_t colorimetry = 0;
    uint8_t grayRange = 0;
    tagSVibVideoHDR10Metadata metadata;
    // 2 to 7 name the source's colour space
    uint8_t colorSpace = 0;
    uint8_t bSupportHdr = 0;
    std::string logStr() const;
};
#pragma pack(pop)
static_assert(sizeof(tagSVibVideoHDR10Metadata) == 32);
static_assert(sizeof(tagSVibVideoHDRInfo) == 37);
