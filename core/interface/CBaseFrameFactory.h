#pragma once

#include <memory>
#include <string>

struct SFrameWrapper;
class CBaseFrame;

// Turns a received frame into the class name of its handler and creates it.
class CBaseFrameFactory {
public:
    static const std::string TAG;

    // Host channels: "CHostToArmFrame" + bytes 1, 0 and 2 of the frame (command
    // word high byte first, then the sub-command). FPGA and RK channels:
    // "CFpgaToArmFrame" + the command byte at 16 (with command 0x08 also the
    // sub-command at 17). Lower-case hexadecimal throughout. Empty for a
    // channel that carries no received frames.
    static std::string frameCls(const std::shared_ptr<SFrameWrapper>& frame);

    // Always a new object; empty when the name is not registered.
    static std::shared_ptr<CBaseFrame> createFrame(std::shared_ptr<SFrameWrapper> frame);
};
