#pragma once

#include <cstdint>

namespace Msg::OG::Layer {
// Payload of "ogLayerChange": the id of the screen whose layers changed. The subscriber (the
// hot-standby role) rebuilds its list of valid layers of all screens and does not read it.
struct SChangeInfo {
    uint8_t groupId = 0;
};
}  // namespace Msg::OG::Layer
