#pragma once

#include "core/interface/IDataToHost.h"

#include <string>

namespace Obsolete {

// Answer 0x0084, the older backup list: the automatic-backup schedule in a 24-byte header, then
// one 48-byte entry per backup (automatic ones first, each kind by index) with the name cut to
// 32 bytes.
class CDetect0084 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0084;
    static constexpr uint32_t kHeaderLength = 24;
    static constexpr uint32_t kEntryLength = 48;

    explicit CDetect0084(std::string className = "CDetect0084");
    // Ends the list at the last whole entry the buffer holds; the count says how many were written.
    uint32_t doDetect() override;
};

// Push twin of 0x0084, sent after the schedule or a backup changed.
class CUpload0084 : public CDetect0084 {
public:
    explicit CUpload0084(std::string className = "CUpload0084");
};

}  // namespace Obsolete
