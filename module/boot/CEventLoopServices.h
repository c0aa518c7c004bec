#pragma once

#include "core/libevent/IEventLoopServices.h"

// The device side of the event loop's start: the HTTP server with the runtime settings pages,
// the parameter load and start-up operation of the device, the USB-disk watch; and once the loop
// is over, the end of the start-up wait and of the USB-disk watch.
class CEventLoopServices : public IEventLoopServices {
public:
    void startHttpServer() override;
    void startDevice() override;
    void startUDiskDetect() override;
    void loopEnded() override;
};
