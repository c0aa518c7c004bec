#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <atomic>

// Command 0x0010/0x00: the LAN settings of the host interface "eth0". The
// setting is stored (and saved at once when it changed) on the calling
// thread; applying it blocks for a second or more, so it runs on the worker
// pool, which also pushes answer 0x0061 three seconds after a change. No answer.
class CHostToArmFrame001000 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 32;
    // Applications in flight at most; a host that sends faster is told so in the log.
    static constexpr int kMaxApplying = 4;

    explicit CHostToArmFrame001000(std::string className);

    FrameList localProcess() override;

    // Settings being applied now (for tests that wait for the last one).
    static int applyingCount() { return s_applying.load(); }

private:
    static std::atomic<int> s_applying;
};
