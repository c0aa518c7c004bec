#include "core/output/COutputManager.h"

// Stand-in until the output threads land.
COutputManager::COutputManager() = default;
COutputManager::~COutputManager() = default;
