#pragma once

#include "runtime/factory/IDifferenceTypeItem.h"

#include <cstdint>
#include <string>

// How a product's preview board takes the screens' echoes: the serdes control value of the echo
// and the largest echo picture for a screen-layer frame-rate code (1: 30 frames a second,
// 2: 60, any other: 15). Each product registers its own under "CPreviewEchoConfig"; every
// preview board creates one.
class CPreviewEchoConfig : public IDifferenceTypeItem {
public:
    CPreviewEchoConfig(const EDeviceID& deviceId, std::string className);
    ~CPreviewEchoConfig() override = default;

    virtual int getEchoSerdes_ctrl() = 0;
    virtual int getEchoMaxWidth(uint8_t code) = 0;
    virtual int getEchoMaxHeight(uint8_t code) = 0;

    // What the preview frames use without a preview board or without its echo item: the
    // values of the chassis with one echo serdes.
    static int defaultEchoSerdesCtrl() { return 1; }
    static int defaultEchoMaxWidth(uint8_t code) { return code == 2 ? 1920 : 3840; }
    static int defaultEchoMaxHeight(uint8_t code) { return code == 1 || code == 2 ? 1080 : 2160; }
};
