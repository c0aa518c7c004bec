#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Command 0x040a/0x01: chooses which port of each pair of a paired-port card carries the
// picture. Payload: len (size of one entry) at 8 and cnt (number of entries) at 12, then the
// entries from 16, max(len, 16) bytes apart, of which the first min(len, 16) are read: u16 slot,
// board type at 2, port index at 5, active at 6. Per entry the flag is stored (the partner takes
// the opposite), the input groups and the layers' validity follow; then everything is pushed in
// one call, the changed screens' layers resent and the changes saved at once. No answer frame.
class CHostToArmFrame040a01 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kHeaderLength = 16;
    static constexpr std::size_t kEntryReadLength = 16;

    explicit CHostToArmFrame040a01(std::string className);
    ~CHostToArmFrame040a01() override;
    FrameList localProcess() override;
};
