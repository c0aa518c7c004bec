#pragma once

#include "core/iic/CIIC.h"

#include <array>
#include <cstdint>

// The power-on-by-plugging register of the main board's ARM chip, written over I2C bus 7.
class CRkToArmPowerFrame {
public:
    static constexpr uint8_t kArmChipAddress = 0x48;
    static constexpr uint8_t kPowerOnByPluggingRegister = 0x0B;

    // Writes the register with `mode`; 0, or -1 when the write fails.
    static int setPowerOnByPlugging(uint8_t mode, CIICBase* bus = CIIC7::getInstance())
    {
        std::array<uint8_t, 2> bytes{kPowerOnByPluggingRegister, mode};
        return bus->WriteByte(kArmChipAddress, bytes.data(), static_cast<int>(bytes.size()));
    }
};
