#pragma once

#include <cstdint>

// How pushed objects reach the hosts.
enum EUploadMethod : uint8_t {
    // Queue them and run the upload thread's fill-and-send at once on the caller's thread.
    UploadMethod_Immediately = 0,
    // Queue them and wake the upload thread (the usual way).
    UploadMethod_Active = 1,
};
