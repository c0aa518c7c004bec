#pragma once

#include "module/subBoard/CSubBoardSimulator.h"

struct SFrameWrapper;

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace A2LA {
// The state byte of the front light's frame.
enum ELightState : uint8_t {
    LightState_Off = 0,
    LightState_On = 1,
};
}  // namespace A2LA

// The front light: a small board with a serial line of its own, set by one 29-byte frame. When its
// serial device is missing the frame goes to the FPGA, which passes it on to the light.
class CFrontLightSimulator : public CSubBoardSimulator {
public:
    static constexpr std::size_t kFrameLength = 29;
    static constexpr const char* kSerialDevice = "/dev/ttyS2";

    using CSubBoardSimulator::CSubBoardSimulator;

    // Switches the light off.
    bool LightOff();
    // Sends the light `state`.
    bool LightCtl(A2LA::ELightState state);

    // The frame that sets `state`.
    static std::vector<uint8_t> lightFrame(A2LA::ELightState state);
    // The sum of the bytes.
    static int checkSum(std::vector<unsigned char> bytes);

    using FrameQueue = std::function<void(const std::shared_ptr<SFrameWrapper>&)>;
    // Put in place of the data manager's output (an empty function restores it).
    static void setFrameQueueForTesting(FrameQueue queue);
};
