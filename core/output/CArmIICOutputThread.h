#pragma once

#include "core/output/CFpgaLanOutputThread.h"

// Output thread of I2C bus 7 (channel IIC7): power and reset commands of the
// main board.
//
// STAND-IN: frames go to the event loop's sender as they will, but without
// the pacing of the FPGA link threads, which comes with them.
class CArmIICOutputThread : public CFpgaLanOutputThread {
public:
    CArmIICOutputThread();
    explicit CArmIICOutputThread(IOutputEnvironment& environment);
    ~CArmIICOutputThread() override;

    bool isAdapted(EFrameChannelType channel) override;
    void send(const std::shared_ptr<SFrameWrapper>& wrapper) override;
};
