#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x006D: the upgrade status of every chip of the current upgrade with its progress and
// result, the package's unpack status, the running flag and the remaining seconds.
class CDetect006d : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x006D;
    static constexpr uint32_t kHeaderLength = 160;
    static constexpr uint32_t kRecordLength = 12;
    // The FTP endpoint of the device's program directory.
    static constexpr const char* kFtpEndpoint = "ftp://192.168.100.10/program/";

    explicit CDetect006d(std::string className = "CDetect006d");
    uint32_t doDetect() override;
};

class CUpload006d : public CDetect006d {
public:
    explicit CUpload006d(std::string className = "CUpload006d") : CDetect006d(std::move(className)) {}
};
