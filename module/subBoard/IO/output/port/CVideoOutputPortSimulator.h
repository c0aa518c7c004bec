#pragma once

#include "module/subBoard/IO/output/port/COutputPortSimulator.h"

#include <array>
#include <cstdint>

// The signal state of a video output as its card reports it: byte 0 flag bits (bit 0 connected),
// byte 1 the port's speed level.
struct tagSVobEachSignalInfo {
    std::array<uint8_t, 8> bytes{};
    bool connected() const { return (bytes[0] & 0x01) != 0; }
    bool operator==(const tagSVobEachSignalInfo&) const = default;
};

// A port of a video output card (HDMI, DVI, HDBaseT): an output port with the signal state and the
// display-lock counter its card reports, and its position and brightness in the card's file.
class CVideoOutputPortSimulator : public COutputPortSimulator {
public:
    using COutputPortSimulator::COutputPortSimulator;

    std::string name() override { return "VIDEO_OUTPUT_PORT_SIMULATOR"; }
    // The audio keys, then "netportArea", "videoBrightColor", "videoType" and "videoIdx".
    bool paramToJson(nlohmann::json& json) override;
    // From the card's "videoInfo" array: the audio part, then the element that names this port.
    bool loadParamFromJson(const nlohmann::json& json) override;

    // True when the bytes differ from the stored ones (they are then stored).
    bool SetSignalInfo(const tagSVobEachSignalInfo& info);
    tagSVobEachSignalInfo GetSignalInfo() const;
    uint8_t getPortSpeed() const;
    void setDispLockCnt(uint8_t count);
    uint8_t getDispLockCnt() const;

private:
    tagSVobEachSignalInfo m_signalInfo;  // guarded by m_portLock
    uint8_t m_dispLockCnt = 0;           // guarded by m_portLock
};
