#pragma once

#include "module/subBoard/IO/output/previewBoard/CPreviewEchoConfig.h"

namespace Tessel {

// The echo of this chassis: one echo serdes, at most 3840 x 1080 at 30 frames a second,
// 1920 x 1080 at 60 and 3840 x 2160 at 15.
class CPreviewEchoConfig : public ::CPreviewEchoConfig {
public:
    using ::CPreviewEchoConfig::CPreviewEchoConfig;

    int getEchoSerdes_ctrl() override;
    int getEchoMaxWidth(uint8_t code) override;
    int getEchoMaxHeight(uint8_t code) override;
};

}  // namespace Tessel
