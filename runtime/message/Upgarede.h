#pragma once

#include <cstdint>

namespace Message::Upgarede {
// Topic of the upgrade state, published synchronously.
inline constexpr const char* UPGRADE_KEY = "upgarede";

// Payload of UPGRADE_KEY: 1 an upgrade starts, 2 all its events are done.
struct MsgData {
    int32_t state = 0;
};
}  // namespace Message::Upgarede
