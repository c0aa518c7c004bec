#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x0089: device monitoring state (temperatures, power supplies, main
// board, fans, storage, power temperature points), of variable length. Power
// supplies 0 and 1 are always reported, as zeros when they are missing.
class CDetect0089 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0089;

    explicit CDetect0089(std::string className);
    uint32_t doDetect() override;
};

// Push twin of answer 0x0089, stamped at construction with the request that caused it.
class CUpload0089 : public CDetect0089 {
public:
    CUpload0089(const unsigned short& cmdId, const tagSInterface& from);
};
