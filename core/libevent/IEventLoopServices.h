#pragma once

// The work of the layers above that the event loop starts around its dispatch: their HTTP
// server, the device start-up and the USB-disk watch. The composition root gives the loop its
// services at start-up; a loop without them runs its transports alone.
class IEventLoopServices {
public:
    virtual ~IEventLoopServices() = default;

    // Serves the HTTP interface, the runtime settings pages among it.
    virtual void startHttpServer() = 0;
    // Loads the device parameters and queues the start-up operation, before the one-second tick starts.
    virtual void startDevice() = 0;
    // Once the tick runs: starts the USB-disk watch.
    virtual void startUDiskDetect() = 0;
    // The dispatch has ended: start-up waiters stop waiting for steps that can no longer come, and
    // the USB-disk watch ends.
    virtual void loopEnded() = 0;
};
