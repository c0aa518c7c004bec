#pragma once

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"

#include <memory>
#include <set>

class COutputGroup;

// Base of the handlers of command group 0x10 (screens).
class CHostToArmFrame10 : public CHostToArmBaseFrame {
public:
    explicit CHostToArmFrame10(std::string className);

    FrameList process() override;

    // Sends `params` for `screen` through the device's FPGA frame engine: for
    // every screen when they hold the IP-camera layout, since that layout
    // spans all screens. While a batch is open on the screen nothing is sent:
    // the kinds join the screen's held ones, which go out when the batch ends.
    // `params` is empty afterwards either way.
    static void SendParamToFpga(const std::shared_ptr<COutputGroup>& screen, std::set<EFpgaParam>& params);
};
