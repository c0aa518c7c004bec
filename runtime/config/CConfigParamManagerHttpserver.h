#pragma once

#include "module/comm/CommManager.h"

#include <string>
#include <utility>
#include <vector>

class CConfigParamManager;

// The debug settings page and its /getParam and /setParam routes.
class CConfigParamManagerHttpserver {
public:
    using Routes = std::vector<std::pair<std::string, HttpHandler>>;

    explicit CConfigParamManagerHttpserver(CConfigParamManager* manager) : m_manager(manager) {}
    virtual ~CConfigParamManagerHttpserver() = default;

    // Stand-in: no routes until the settings page lands.
    Routes getHandler() { return {}; }
    Routes postHandler() { return {}; }

private:
    CConfigParamManager* m_manager;
};
