#pragma once

#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <mutex>

namespace previewboard {
class CPortDisplay;
struct SLayer;
}  // namespace previewboard

// A multiviewer output of the preview card. It owns the display state of its output; the port on
// chip port 1 shows the screens by default, every other one the inputs. Its display state is
// written inside the card's file, one object per port.
class CPreviewVideoOutputPortSimulator : public CVideoOutputPortSimulator {
public:
    CPreviewVideoOutputPortSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                                     CSubBoardSimulator* card);
    ~CPreviewVideoOutputPortSimulator() override;

    std::string name() override { return "PREVIEW_VIDEO_OUTPUT_PORT_SIMULATOR"; }
    using CVideoOutputPortSimulator::paramToJson;
    // Replaces `json` with the port's display object; always true.
    bool paramToJson(nlohmann::json& json) override;
    // Applies every element of the card's "videoPortInfo" array whose "portIdx" is this port's
    // index on the card; keys that are absent keep what the display holds. Always true.
    bool loadParamFromJson(const nlohmann::json& json) override;
    void init() override;

    previewboard::CPortDisplay* getPortDisplay() const { return m_display.get(); }

    static void saveVideoPortDisplayLayer(nlohmann::json& out, const previewboard::SLayer& layer);
    static void loadVideoPortDisplayLayer(const nlohmann::json& in, previewboard::SLayer& layer);

private:
    std::unique_ptr<previewboard::CPortDisplay> m_display;
};

// A network port of the preview card with its own IP settings.
class CPreviewNetportSimulator : public CNetportSimulator {
public:
    CPreviewNetportSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                             CSubBoardSimulator* card);

    std::string name() override { return "PREVIEW_NETPORT_SIMULATOR"; }
    // Replaces `json` with {"portIdx", "dhcp"}.
    bool paramToJson(nlohmann::json& json) override;
    // The "dhcp" of the element that names this port; whether it changed.
    bool loadParamFromJson(const nlohmann::json& json) override;

    // Each stores a different value and reports whether it did.
    bool SetIp(uint32_t ip);
    bool SetMask(uint32_t mask);
    bool SetGateWay(uint32_t gateway);
    bool SetDhcp(bool dhcp);
    uint32_t GetIp() const;
    uint32_t GetMask() const;
    uint32_t GetGateWay() const;
    bool GetDhcp() const;

private:
    mutable std::mutex m_netMutex;
    uint32_t m_ip = 0;       // guarded by m_netMutex
    uint32_t m_mask = 0;     // guarded by m_netMutex
    uint32_t m_gateway = 0;  // guarded by m_netMutex
    bool m_dhcp = false;     // guarded by m_netMutex
};
