#pragma once

#include "module/og/networkPort/CNetworkPortGroupInfo.h"
#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class COutputGroupNetworkPort;

// Base of the network-port group commands 104b00 to 104b03. Each finds the screen named by payload
// byte 0, applies its payload to the screen's groups, sends the net-port brightness to the cards
// (unless only names changed), pushes answer 0x08b9 for the screen and queues the groups for
// saving. None answers the request: the host learns the result from the push.
//
// Records are read only as far as the received payload goes, whatever the count says; a record
// cut short by the end of the payload reads as zeros there.
class CHostToArmFrame104b : public CHostToArmFrame10 {
public:
    static constexpr std::size_t kPayloadHeadLength = 16;

    using CHostToArmFrame10::CHostToArmFrame10;
    FrameList localProcess() override;

protected:
    // The decoded head at info level.
    virtual void logHead(uint8_t screenId) const = 0;
    virtual void apply(COutputGroupNetworkPort& groups) const = 0;
    // Whether the change reaches the net-port brightness frames.
    virtual bool changesFrames() const { return true; }

    // The record count of the 16-byte head (bytes 14-15).
    uint16_t recordCount() const { return getDataCopied<uint16_t>(14); }
    // Whether a record that starts at `offset` holds any received byte; logs the first one that
    // does not, as the count promised more than the payload carries.
    bool recordReceived(std::size_t offset, std::size_t index) const;
    uint16_t u16At(std::size_t offset) const { return getDataCopied<uint16_t>(offset); }
    uint32_t u32At(std::size_t offset) const { return getDataCopied<uint32_t>(offset); }
};

// 104b00: groups on (any non-zero byte) or off. Payload: screen id, enable byte.
class CHostToArmFrame104b00 : public CHostToArmFrame104b {
public:
    using CHostToArmFrame104b::CHostToArmFrame104b;

protected:
    void logHead(uint8_t screenId) const override;
    void apply(COutputGroupNetworkPort& groups) const override;
};

// 104b01: replaces the port lists of the groups named. Records of an 8-byte head (group index,
// port count) and that many 8-byte ports.
class CHostToArmFrame104b01 : public CHostToArmFrame104b {
public:
    using CHostToArmFrame104b::CHostToArmFrame104b;

protected:
    void logHead(uint8_t screenId) const override;
    void apply(COutputGroupNetworkPort& groups) const override;

private:
    H2A::NetworkPortGroup::SNetworkPortInfo portAt(std::size_t offset) const;
};

// 104b02: group brightness. Records of 4 bytes: group index, brightness.
class CHostToArmFrame104b02 : public CHostToArmFrame104b {
public:
    using CHostToArmFrame104b::CHostToArmFrame104b;

protected:
    void logHead(uint8_t screenId) const override;
    void apply(COutputGroupNetworkPort& groups) const override;
};

// 104b03: group names. Records of a 12-byte head (group index at 4, name length at 8) and the name.
class CHostToArmFrame104b03 : public CHostToArmFrame104b {
public:
    using CHostToArmFrame104b::CHostToArmFrame104b;

protected:
    void logHead(uint8_t screenId) const override;
    void apply(COutputGroupNetworkPort& groups) const override;
    bool changesFrames() const override { return false; }
};
