#pragma once

#include "core/interface/CBaseFrame.h"

#include <memory>
#include <string>

struct SFrameWrapper;

// Base of the handlers of FPGA answer frames, created by name
// ("CFpgaToArmFrame" + command byte) by the FPGA and RK parsers. A frame is
// complete and ready on arrival; process runs localProcess and response
// queues each returned frame for output.
class CFpgaToArmBaseFrame : public CBaseFrame {
public:
    explicit CFpgaToArmBaseFrame(std::string className);
    ~CFpgaToArmBaseFrame() override;

    bool isComplete() override;
    FrameList process() override;
    void response(const std::shared_ptr<SFrameWrapper>& frame) override;

protected:
    // The handler's own work on the current frame; the frames to send back.
    virtual FrameList localProcess();
};
