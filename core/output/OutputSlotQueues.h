#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>

class COutputBaseFrame;

// Frames waiting for FPGA targets. A target is a board type together with an
// unshared-bandwidth chip index (ordered by board type, then chip index);
// within a target every slot (0xFFFF: all slots) has a queue of its own.
using OutputFrameList = std::list<std::shared_ptr<COutputBaseFrame>>;
using OutputTargetKey = std::pair<uint8_t, uint8_t>;
using OutputSlotQueue = std::map<uint16_t, OutputFrameList>;
using OutputSlotQueues = std::map<OutputTargetKey, OutputSlotQueue>;
