#include "runtime/thread/CThreadManager.h"

// Stand-in until the upload and parameter-save threads land.
CThreadManager::CThreadManager() = default;
CThreadManager::~CThreadManager() = default;

void CThreadManager::init() {}
