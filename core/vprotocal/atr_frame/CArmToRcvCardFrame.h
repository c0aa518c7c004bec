#pragma once

// STAND-IN: the frames to the receiving cards behind the output cards' net ports land with their
// own change, which replaces this class in place (same name, same operations). Until then the
// receiving cards are told nothing.

#include "module/base/simulator/SBoardHotPlug.h"

#include <list>
#include <memory>

struct SFrameWrapper;

class CArmToRcvCardFrame {
public:
    // The frames that make the receiving cards behind the given output cards load their
    // parameters; none yet.
    static std::list<std::shared_ptr<SFrameWrapper>> loadRcvCardParam_ex(const std::list<SBoard>& /*boards*/)
    {
        return {};
    }
};
