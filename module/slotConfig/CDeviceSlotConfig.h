#pragma once

#include "runtime/factory/IDifferenceTypeItem.h"

#include <cstdint>
#include <string>

// Slot configuration of a product variant, created for the current device id
// by the product-variant factory under the key "CDeviceSlotConfig".
//
// Stand-in: only the value the device answers read. No product variant
// registers its configuration yet, so the factory finds none.
class CDeviceSlotConfig : public IDifferenceTypeItem {
public:
    CDeviceSlotConfig(EDeviceID deviceId, std::string className) : IDifferenceTypeItem(deviceId, std::move(className))
    {
    }

    // Maximum number of network ports of all output cards together.
    virtual uint16_t GetAllOutputBoardMaxNetportCnt() { return 0; }
};
