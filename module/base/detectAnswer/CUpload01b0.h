#pragma once

#include "core/interface/IDataToHost.h"

#include <string>

// Push of answer 0x01B0 (device id, date and time), sent unasked when the
// processor loses or finds its back board.
//
// STAND-IN: the answer's bytes belong to the hot-standby code, which is not
// written yet; until then the push carries the answer id and no data.
class CUpload01b0 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x01B0;

    CUpload01b0();
    explicit CUpload01b0(std::string className);
};
