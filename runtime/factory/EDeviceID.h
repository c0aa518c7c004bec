#pragma once

#include <cstdint>

// The product a unit is, decided at start-up from the main board's strapping
// pins. 0 means "not known yet".
enum class EDeviceID : std::uint8_t {
    Unknown = 0,
    Moraine = 35,
    Tessel = 38,
    Quillon = 39,
    Larkin = 41,
};
