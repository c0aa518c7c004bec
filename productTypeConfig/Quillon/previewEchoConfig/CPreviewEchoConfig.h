#pragma once

#include "module/subBoard/IO/output/previewBoard/CPreviewEchoConfig.h"

namespace Quillon {

// The echo of this chassis: two echo serdes, at most 1920 x 1080 at 30 frames a second and
// 1920 x 540 at 60.
class CPreviewEchoConfig : public ::CPreviewEchoConfig {
public:
    using ::CPreviewEchoConfig::CPreviewEchoConfig;

    int getEchoSerdes_ctrl() override;
    int getEchoMaxWidth(uint8_t code) override;
    int getEchoMaxHeight(uint8_t code) override;
};

}  // namespace Quillon
