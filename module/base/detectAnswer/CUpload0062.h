#pragma once

#include "module/base/detectAnswer/CDetect0062.h"

#include <string>
#include <utility>

// Push of the sub-board list (answer 0x0062) after a card came, went or changed its faults.
class CUpload0062 : public CDetect0062 {
public:
    // The list is read when the push is sent, so a waiting one already tells what a later one
    // would: a burst of them (cards starting one after the other) goes out once.
    explicit CUpload0062(std::string className = "CUpload0062") : CDetect0062(std::move(className))
    {
        setNewestReplacesOlder();
    }
};
