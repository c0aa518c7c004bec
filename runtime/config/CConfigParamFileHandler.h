#pragma once

// Watches paramConfig.json and applies its changes.
class CConfigParamFileHandler {
public:
    CConfigParamFileHandler() = default;
    virtual ~CConfigParamFileHandler() = default;
};
