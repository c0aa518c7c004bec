#pragma once

#include "core/libevent/CDeviceChannels.h"

#include <memory>

struct SFrameWrapper;
class COutputBaseFrame;

// Where the FPGA send operations hand their frames: the event loop's link for
// the frames that go at once, the data manager's queue for the paced ones,
// the SPI output thread, and the raw link's header template. The program uses
// processOutput(); tests put a recorder in its place
// (CArmToFpgaFrame::setFrameOutputForTesting).
class IFpgaFrameOutput {
public:
    virtual ~IFpgaFrameOutput() = default;

    // Written on the caller's thread, ahead of everything queued.
    virtual void sendAtOnce(const std::shared_ptr<SFrameWrapper>& frame) = 0;
    // Queued for the output thread of the frame's channel.
    virtual void queue(const std::shared_ptr<SFrameWrapper>& frame) = 0;
    // Queued as one unit; false when there is no queue to take it.
    virtual bool queue(const std::shared_ptr<COutputBaseFrame>& frame) = 0;
    // Straight to the SPI output thread; false when there is none.
    virtual bool queueSpi(const std::shared_ptr<COutputBaseFrame>& frame) = 0;
    // The 32-byte header of raw-link frames (zero until the link is open).
    virtual void rawHeader(taSRawContextMac& header) = 0;

    // The event loop, the centre manager's data manager and output manager.
    static IFpgaFrameOutput& processOutput();
};
