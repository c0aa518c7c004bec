#pragma once

#include "core/output/CFpgaLanOutputThread.h"

// Output thread of I2C bus 7 (channel IIC7): power and reset commands of the
// main board. It paces and batches like the FPGA LAN thread; only the channel,
// the link, the queueing and the pass pause differ.
class CArmIICOutputThread : public CFpgaLanOutputThread {
public:
    CArmIICOutputThread();
    explicit CArmIICOutputThread(IOutputEnvironment& environment);
    ~CArmIICOutputThread() override;

    bool isAdapted(EFrameChannelType channel) override;
    void setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame) override;
    void send(const std::shared_ptr<SFrameWrapper>& wrapper) override;
};
