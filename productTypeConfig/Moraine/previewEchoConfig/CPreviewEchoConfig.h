#pragma once

#include "productTypeConfig/Tessel/previewEchoConfig/CPreviewEchoConfig.h"

namespace Moraine {

// The echo of this chassis is sized as on Tessel.
class CPreviewEchoConfig : public Tessel::CPreviewEchoConfig {
public:
    using Tessel::CPreviewEchoConfig::CPreviewEchoConfig;
};

}  // namespace Moraine
