#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

struct tagSGenlockInfo;

// Answer 0x0066: the genlock state of the back board, 73 bytes.
class CDetect0066 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0066;
    static constexpr uint32_t kLength = 73;

    explicit CDetect0066(std::string className);
    uint32_t doDetect() override;

    // The payload bytes 64-72 for a genlock record, as doDetect writes them.
    static void encodeGenlock(const tagSGenlockInfo& genlock, uint8_t (&out)[9]);
};
