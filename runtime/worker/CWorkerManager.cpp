#include "runtime/worker/CWorkerManager.h"

// Stand-in until the worker pool lands.
CWorkerManager::CWorkerManager() = default;
CWorkerManager::~CWorkerManager() = default;
