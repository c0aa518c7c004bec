#pragma once

#include "core/interface/IDataToHost.h"

#include <string>

// Answer 0x32B1, the newer backup list: the schedule in a 32-byte header, then one entry per
// backup (automatic ones first, each kind by index) carrying its whole name.
class CDetect32b1 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x32B1;
    static constexpr uint32_t kHeaderLength = 32;
    // An entry without its name.
    static constexpr uint32_t kEntryFixedLength = 28;

    explicit CDetect32b1(std::string className = "CDetect32b1");
    // Ends the list at the last whole entry the buffer holds; the count says how many were written.
    uint32_t doDetect() override;
};

// Push twin of 0x32B1, sent after the schedule or a backup changed.
class CUpload32b1 : public CDetect32b1 {
public:
    explicit CUpload32b1(std::string className = "CUpload32b1");
};
