#pragma once

#include <string>

class CDeviceSimulatorHelper;

// The FPGA frame engine: turns parameter changes into FPGA frames.
// STAND-IN: only what the device hub calls exists until the engine lands; the
// board-information request is not sent yet.
class CArmToFpgaFrame {
public:
    CArmToFpgaFrame(CDeviceSimulatorHelper* hub, std::string name);
    virtual ~CArmToFpgaFrame();
    CArmToFpgaFrame(const CArmToFpgaFrame&) = delete;
    CArmToFpgaFrame& operator=(const CArmToFpgaFrame&) = delete;

    // Asks the FPGAs to report their boards (answered by frame 0x0A).
    void detectAllBoardInfo(int reserved);

private:
    CDeviceSimulatorHelper* m_hub;
};
