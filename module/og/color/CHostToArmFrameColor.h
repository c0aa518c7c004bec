#pragma once

// The colour commands of a screen (command words 0x1050 to 0x106d). Each reads the screen id and a
// value, hands the value to the screen's colour object and, only when that reports a change, sends
// the change to the FPGAs, pushes the new state and queues the colour object for saving. None
// answers: the hosts learn the result from the pushes.

#include "module/og/color/COutputGroupColor.h"
#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class COutputGroup;

// What the colour commands share.
class CHostToArmFrameColor : public CHostToArmFrame10 {
public:
    using CHostToArmFrame10::CHostToArmFrame10;

protected:
    using Payload = std::vector<uint8_t>;

    // The payload copy (`size` bytes, zeros where the frame ends), dumped with the frame.
    Payload readPayload(std::size_t size) const;
    // The live screen of payload byte 0, or null.
    static std::shared_ptr<COutputGroup> screenOf(const Payload& payload);
    // The shared steps after the log: lookup, `apply`, then on a change `kind` to the FPGAs and
    // paramChangeNotify(`answer`) with the request's stamp or, without `requester`, none.
    void applyAndNotify(const Payload& payload, EFpgaParam kind, EAnsHeaderType answer, bool requester,
                        const std::function<bool(COutputGroupColor&)>& apply);
    // Pushes one `Push` for the screen with the request's stamp and queues the colour object.
    template <class Push>
    void pushAndSave(const std::shared_ptr<COutputGroup>& screen);
};

#define VORA_COLOR_COMMAND(Name)               \
    class Name : public CHostToArmFrameColor { \
    public:                                    \
        explicit Name(std::string className);  \
        FrameList localProcess() override;     \
    }

VORA_COLOR_COMMAND(CHostToArmFrame105000);  // brightness
VORA_COLOR_COMMAND(CHostToArmFrame105100);  // colour temperature on or off
VORA_COLOR_COMMAND(CHostToArmFrame105200);  // colour temperature
VORA_COLOR_COMMAND(CHostToArmFrame105300);  // red gain
VORA_COLOR_COMMAND(CHostToArmFrame105400);  // green gain
VORA_COLOR_COMMAND(CHostToArmFrame105500);  // blue gain
VORA_COLOR_COMMAND(CHostToArmFrame105600);  // hue
VORA_COLOR_COMMAND(CHostToArmFrame105700);  // saturation
VORA_COLOR_COMMAND(CHostToArmFrame105800);  // brightness compensation
VORA_COLOR_COMMAND(CHostToArmFrame105900);  // contrast
VORA_COLOR_COMMAND(CHostToArmFrame105a00);  // better grey
VORA_COLOR_COMMAND(CHostToArmFrame105b00);  // precise colour management on or off
VORA_COLOR_COMMAND(CHostToArmFrame105c00);  // output colour space
VORA_COLOR_COMMAND(CHostToArmFrame105d00);  // custom output colour space
VORA_COLOR_COMMAND(CHostToArmFrame105e00);  // chromaticity mode before calibration
VORA_COLOR_COMMAND(CHostToArmFrame105f00);  // chromaticity before calibration
VORA_COLOR_COMMAND(CHostToArmFrame106000);  // chromaticity mode after calibration
VORA_COLOR_COMMAND(CHostToArmFrame106100);  // colour space after calibration
VORA_COLOR_COMMAND(CHostToArmFrame106200);  // colour-space brightness after calibration
VORA_COLOR_COMMAND(CHostToArmFrame106300);  // accepted, does nothing
VORA_COLOR_COMMAND(CHostToArmFrame106400);  // chromaticity after calibration
VORA_COLOR_COMMAND(CHostToArmFrame106700);  // HDR mode and source port
VORA_COLOR_COMMAND(CHostToArmFrame106800);  // HDR dynamic calibration
VORA_COLOR_COMMAND(CHostToArmFrame106900);  // output bit width
VORA_COLOR_COMMAND(CHostToArmFrame106a01);  // select the image-quality mode
VORA_COLOR_COMMAND(CHostToArmFrame106a02);  // reset the current image-quality mode
VORA_COLOR_COMMAND(CHostToArmFrame106b00);  // accepted, does nothing
VORA_COLOR_COMMAND(CHostToArmFrame106c00);  // accepted, does nothing
VORA_COLOR_COMMAND(CHostToArmFrame106d00);  // automatic brightness, sent at once

#undef VORA_COLOR_COMMAND
