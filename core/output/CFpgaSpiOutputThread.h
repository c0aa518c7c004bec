#pragma once

#include "core/output/CFpgaLanOutputThread.h"

// Output thread of the SPI link to the FPGA (channel ATF_SPI).
//
// STAND-IN: the SPI link does not exist yet, so frames are refused with a log
// instead of being written to the FPGA; the pacing of the FPGA link threads
// comes with them as well.
class CFpgaSpiOutputThread : public CFpgaLanOutputThread {
public:
    CFpgaSpiOutputThread();
    explicit CFpgaSpiOutputThread(IOutputEnvironment& environment);
    ~CFpgaSpiOutputThread() override;

    bool isAdapted(EFrameChannelType channel) override;
    void send(const std::shared_ptr<SFrameWrapper>& wrapper) override;
};
