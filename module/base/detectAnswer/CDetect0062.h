#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x0062, the sub-board list: one 12-byte record per slot of the
// product, in the order of the product's slot table, with the card family,
// slot flags, card type, smallest error code and capabilities of the card in it.
class CDetect0062 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0062;
    static constexpr uint32_t kElementSize = 12;

    explicit CDetect0062(std::string className);
    uint32_t doDetect() override;
};
