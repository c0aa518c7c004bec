#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The network setting of one interface. The host's network answer sends these 32 bytes as they
// stand, so the layout is also a wire layout (numbers little-endian, addresses first octet first).
struct tagSNetworkSetting {
    uint8_t dhcp = 0;  // non-zero: the address comes from DHCP
    uint8_t ip[4] = {};
    uint8_t mask[4] = {};
    uint8_t gateway[4] = {};
    uint16_t port = 0;
    uint8_t mac[6] = {};     // kept current by the housekeeping, never stored
    uint8_t extra[11] = {};  // further bytes of the host's command, carried as received
};
#pragma pack(pop)
static_assert(sizeof(tagSNetworkSetting) == 32, "the 32 bytes of the network answer");
static_assert(offsetof(tagSNetworkSetting, mac) == 15, "MAC bytes at 15");
