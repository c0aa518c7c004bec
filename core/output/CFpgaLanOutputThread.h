#pragma once

#include "core/output/CBaseOutputThread.h"

// Output thread of the raw Ethernet link to the FPGAs (channel ATF_LAN).
//
// STAND-IN: only the channel, the worker and the hand-over to the event loop
// are real. Pacing per target and slot, the receiving-card detection hold-off,
// composite-type filtering, send progress and waitFrameSent come with the
// FPGA link threads; until then frames leave as the base thread sends them.
class CFpgaLanOutputThread : public CBaseOutputThread {
public:
    CFpgaLanOutputThread();
    explicit CFpgaLanOutputThread(IOutputEnvironment& environment);
    ~CFpgaLanOutputThread() override;

    bool isAdapted(EFrameChannelType channel) override;
    void send(const std::shared_ptr<SFrameWrapper>& wrapper) override;
};
