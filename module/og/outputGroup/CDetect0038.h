#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

namespace Obsolete {
// Answer 0x0038, the older form of the screen names: id and the first 64 bytes of the name per
// named screen.
class CDetect0038 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0038;
    static constexpr uint32_t kRecordLength = 68;
    static constexpr std::size_t kNameLength = 64;

    explicit CDetect0038(std::string className);
    uint32_t doDetect() override;
};

class CUpload0038 : public CUploadOutputGroupAnswer<CDetect0038> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
}  // namespace Obsolete
