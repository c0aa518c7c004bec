#include "runtime/config/CConfigParamManager.h"

// Stand-in until the runtime debug settings land.
CConfigParamManager::CConfigParamManager(const std::string& path) : m_path(path) {}
CConfigParamManager::~CConfigParamManager() = default;

bool CConfigParamManager::loadParam()
{
    return false;
}

void CConfigParamManager::appendLastCharToFile(const std::string&) {}
