#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstdint>
#include <string>

// Quick-file requests: each handler copies its record and queues one quick-file operation on the
// worker pool; the host learns the outcome from answer 0x008d or, for a read, the file-answer
// frames. Requests for the undefined file type are ignored.
template <uint8_t Op, std::size_t Copied>
class CQuickFileCommand00 : public CHostToArmFrame00 {
public:
    explicit CQuickFileCommand00(std::string className) : CHostToArmFrame00(std::move(className)) {}
    FrameList localProcess() override;
};

using CHostToArmFrame000801 = CQuickFileCommand00<5, 24>;
using CHostToArmFrame000802 = CQuickFileCommand00<4, 36>;
using CHostToArmFrame000803 = CQuickFileCommand00<1, 36>;
using CHostToArmFrame000804 = CQuickFileCommand00<0, 32>;

extern template class CQuickFileCommand00<5, 24>;
extern template class CQuickFileCommand00<4, 36>;
extern template class CQuickFileCommand00<1, 36>;
extern template class CQuickFileCommand00<0, 32>;
