#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>
#include <vector>

// Answer 0x004A: the ids of all live screens, whatever the query names.
class CDetect004a : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x004A;

    struct SAnsOGCntSubBlock {
        std::vector<SScreenGroupId> ids;
        // One byte per id, in order.
        std::vector<uint8_t> toBuffer() const;
    };

    explicit CDetect004a(std::string className);
    uint32_t doDetect() override;
};

// Its push: it reports every live screen as well, so it needs no screen list.
class CUpload004a : public CDetect004a {
public:
    using CDetect004a::CDetect004a;
};
