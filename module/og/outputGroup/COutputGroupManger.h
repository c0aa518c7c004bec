#pragma once

// STAND-IN: the screen manager reduced to its list of screens and the current
// screen. Screens cannot be created by hosts yet, so a device has none and no
// maximum; tests add screens by hand. The screen subsystem replaces it and
// keeps the names.

#include "module/og/outputGroup/COutputGroup.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class COutputGroupManger {
public:
    // A copy of the list of screens, in their order.
    std::vector<std::shared_ptr<COutputGroup>> getVectorOutputGroup();
    void addOutputGroup(SScreenGroupId id);
    void removeOutputGroup(SScreenGroupId id);

    uint8_t getMaxOutputGroupCnt() { return 0; }
    uint8_t getOutputGroupCnt();
    // The current screen, or empty.
    std::shared_ptr<COutputGroup> getCurrentOutputGroup();

    // Makes `screen` the only and current screen; empty removes every screen.
    void setCurrentOutputGroupForTesting(std::shared_ptr<COutputGroup> screen);

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<COutputGroup>> m_groups;
    std::shared_ptr<COutputGroup> m_current;
};
