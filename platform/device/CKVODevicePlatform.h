#pragma once

#include <memory>

class IKVODevice;

// Where the receiving-card monitoring finds the device library: the stand-in that answers
// from a file of receiving cards unless a test puts a fake in its place.
class CKVODevicePlatform {
public:
    static std::shared_ptr<IKVODevice> library();
    // nullptr puts the stand-in back.
    static void setLibrary(std::shared_ptr<IKVODevice> library);
};
