#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x3FB1: the content of 0x006F as a chain of variable-length blocks, each name at its own
// length.
class CDetect3fb1 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x3FB1;
    static constexpr uint32_t kHeadLength = 32;
    static constexpr uint32_t kInfoHeaderLength = 8;
    static constexpr uint32_t kMainBodyLength = 8;
    static constexpr uint32_t kSubBodyLength = 12;

    explicit CDetect3fb1(std::string className = "CDetect3fb1");
    uint32_t doDetect() override;
    virtual bool getUDiskFileType(uint8_t& type);
};

class CUpload3fb1 : public CDetect3fb1 {
public:
    explicit CUpload3fb1(std::string className = "CUpload3fb1") : CDetect3fb1(std::move(className)) {}
    bool getUDiskFileType(uint8_t& type) override;
    void setFileType(uint8_t type) { m_fileType = type; }

private:
    uint8_t m_fileType = 0;
};
