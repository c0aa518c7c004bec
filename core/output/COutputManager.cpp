#include "core/output/COutputManager.h"

#include "core/output/COutputBaseFrame.h"

// Stand-in until the output threads land: frames are dropped.
COutputManager::COutputManager() = default;
COutputManager::~COutputManager() = default;

void COutputManager::setOutputBaseFrame(const std::shared_ptr<COutputBaseFrame>&) {}
