#pragma once

// STAND-IN until the input-group answers land: the push of the input-group list (answer 0x35b1)
// carries only its 8-byte answer sub-header, so that hosts learn that the groups changed and ask
// again. The owning subsystem replaces this class with the real push, keeping its name and its
// constructor.

#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"

#include <string>
#include <utility>

class CUpload35b1 : public CDetectStandIn {
public:
    static constexpr uint16_t kAnswerId = 0x35b1;

    explicit CUpload35b1(std::string className) : CDetectStandIn(std::move(className), kAnswerId) {}
};
