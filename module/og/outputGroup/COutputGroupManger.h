#pragma once

// STAND-IN: the screen manager reduced to its list of screens. The screen
// subsystem replaces it and keeps the name and getVectorOutputGroup.

#include "module/og/outputGroup/COutputGroup.h"

#include <memory>
#include <mutex>
#include <vector>

class COutputGroupManger {
public:
    // The screens in their order; the manager owns them.
    std::vector<COutputGroup*> getVectorOutputGroup();
    void addOutputGroup(SScreenGroupId id);
    void removeOutputGroup(SScreenGroupId id);

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<COutputGroup>> m_groups;
};
