#pragma once

#include <string>

// Runtime debug settings kept in paramConfig.json.
class CConfigParamManager {
public:
    explicit CConfigParamManager(const std::string& path);
    virtual ~CConfigParamManager();

    bool loadParam();
    // Rewrites the file's last byte with itself so that its watcher reports a change.
    void appendLastCharToFile(const std::string& path);

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};
