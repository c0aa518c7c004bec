#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class COutputGroup;

// The screens (output groups) of the device.
//
// Stand-in: screens cannot be created yet, so a device has none: no current
// screen, no maximum. Tests install one screen as the current one.
class COutputGroupManger {
public:
    uint8_t getMaxOutputGroupCnt() { return 0; }
    uint8_t getOutputGroupCnt();
    // The current screen, or empty.
    std::shared_ptr<COutputGroup> getCurrentOutputGroup();

    // Makes `screen` the only and current screen; empty removes it.
    void setCurrentOutputGroupForTesting(std::shared_ptr<COutputGroup> screen);

private:
    std::mutex m_mutex;
    std::shared_ptr<COutputGroup> m_current;
};
