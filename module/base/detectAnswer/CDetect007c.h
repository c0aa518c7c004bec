#pragma once

#include "core/interface/IDataToHost.h"
#include "core/usart/tagSUartParam.h"

#include <cstdint>
#include <map>
#include <string>

// Answer 0x007C: the parameters of the two host-facing serial lines, 32 bytes and 12 per line.
class CDetect007c : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x007c;
    static constexpr uint32_t kHeaderLength = 32;
    static constexpr uint32_t kEntryLength = 12;

    explicit CDetect007c(std::string className);
    uint32_t doDetect() override;
    // The lines by the key the host knows them by: 1 the external host line, 2 the front-panel line.
    virtual std::map<uint8_t, tagSUartParam> getSerialParam();
};
