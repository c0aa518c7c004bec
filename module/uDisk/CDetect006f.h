#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x006F: the files of one type on every USB disk, in fixed 88-byte name entries. The file
// type is byte 18 of the host's query.
class CDetect006f : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x006F;
    static constexpr uint32_t kHeaderLength = 40;
    static constexpr uint32_t kDiskBlockLength = 8;
    static constexpr uint32_t kEntryLength = 88;
    static constexpr uint32_t kNameLength = 80;

    explicit CDetect006f(std::string className = "CDetect006f");
    uint32_t doDetect() override;
    virtual bool getUDiskFileType(uint8_t& type);
};

// The push twin; its creator sets the file type.
class CUpload006f : public CDetect006f {
public:
    explicit CUpload006f(std::string className = "CUpload006f") : CDetect006f(std::move(className)) {}
    bool getUDiskFileType(uint8_t& type) override;
    void setFileType(uint8_t type) { m_fileType = type; }

private:
    uint8_t m_fileType = 0;
};

// The kind flag of an image name: 0 when the character 14 places before its end is 'f'.
uint8_t uDiskImageKindFlag(const std::string& name);
