#pragma once

#include "core/interface/SFrameWrapper.h"

#include <cstdint>

struct bufferevent;

// What a thread other than the event loop's may know of a host TCP
// connection: a copy taken under the channel's lock. Handle and generation
// name the connection; nothing here keeps it alive, and the handle is only
// compared, never used, off the loop. Work for the connection goes back to the
// loop under this name, which drops it once the generation no longer matches.
struct SHostConnection {
    bufferevent* bev = nullptr;
    uint64_t generation = 0;
    tagEInterfaceSource source = 0;
    bool active = false;
    bool activeUploadData = false;
    bool onlyUploadOtherObject = false;
};
