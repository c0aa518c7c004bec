#pragma once

#include "module/htaFrame/IH2A004100Notify.h"
#include "module/subBoard/CSubBoardSimulator.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

// The front panel as a board of the device model (slot and type 0xF8, family 3): one chip, the
// panel's processor, whose version arrives as a host notice, and a reset that restarts the panel's
// programs on the main board.
class CFrontPanelSimulator : public CSubBoardSimulator, public IH2A004100Notify {
public:
    static constexpr uint16_t kSlot = 0xF8;

    CFrontPanelSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);
    ~CFrontPanelSimulator() override;

    std::string name() override { return "FRONT_PANEL_SIMULATOR"; }
    void resetChip(SAllChipIdx idx) override;
    virtual nlohmann::json toJson();
    // A notice of chip type 2 becomes chip 0's version record; true when the record changed.
    bool setVersionNotify(const tagSSetFrontPanelVersionInfo& info) override;
    // Kills the panel's programs ("screentest", "frontPanel"); whether a "frontPanel" ran.
    bool resetFrontPanelProcess();
};
