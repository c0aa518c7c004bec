#pragma once

#include "core/output/CFpgaLanOutputThread.h"

// Output thread of the SPI link to the FPGA (channel ATF_SPI). It paces and
// batches like the FPGA LAN thread; only the channel, the link, the queueing
// (no receiving-card detection bookkeeping) and the pass pause differ.
class CFpgaSpiOutputThread : public CFpgaLanOutputThread {
public:
    // The SPI link takes at most this many bytes in one transfer.
    static constexpr uint64_t kMaxSpiFrameLength = 3456;

    CFpgaSpiOutputThread();
    explicit CFpgaSpiOutputThread(IOutputEnvironment& environment);
    ~CFpgaSpiOutputThread() override;

    bool isAdapted(EFrameChannelType channel) override;
    void setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame) override;
    void send(const std::shared_ptr<SFrameWrapper>& wrapper) override;
    // A frame that the SPI link would refuse never left: it is reported as not
    // sent and leaves no trace in the pacing or the progress.
    void outputFrameSent(COutputBaseFrame* frame) override;

private:
    // Worker only: the wrapper that send() last refused.
    std::shared_ptr<SFrameWrapper> m_refusedWrapper;
};
