#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstdint>
#include <string>
#include <vector>

// Transfers between a plugged USB disk and the device: the handlers copy the request block and hand
// it to the disk manager on a detached thread of its own, so that a slow disk never holds the
// event loop; the disk services report to the requester themselves.
class CHostToArmFrame000301 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kFixedLength = 24;
    explicit CHostToArmFrame000301(std::string className);
    FrameList localProcess() override;
};

class CHostToArmFrame000302 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kLoggedLength = 104;
    static constexpr std::size_t kBlockLength = 112;
    explicit CHostToArmFrame000302(std::string className);
    FrameList localProcess() override;
};
