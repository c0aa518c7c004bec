#pragma once

// The USB-disk detection thread that the event loop starts as its last step before dispatching.
//
// STAND-IN until the USB-disk manager lands (CUDiskMng::startUDiskDetectThread, whose thread reads
// the mount table once a second): nothing is detected yet, the start is only logged. Goes, with its
// call in the event loop moving to the manager, when the manager lands.
class CUDiskDetectThread {
public:
    // Returns at once.
    static void startUDiskDetectThread();
};
