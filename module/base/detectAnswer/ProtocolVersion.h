#pragma once

#include <cstdint>

// Version of the host protocol that the device answers describe.
inline constexpr uint8_t g_MAIN_VERSION = 1;
inline constexpr uint8_t g_SUB_VERSION = 0;
