#pragma once

#include <cstdint>

namespace Msg::OG::SizeChange {
// Payload of "MSG_OgSizeChange": the number of screens changed. Both bytes are always 0xFF; the
// subscriber (the hot-standby role) only takes the message as a cue to look again.
struct SChangeInfo {
    uint8_t first = 0xFF;
    uint8_t second = 0xFF;
};
}  // namespace Msg::OG::SizeChange
