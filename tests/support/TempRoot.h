#pragma once

#include <filesystem>
#include <string>

// A fresh folder for one test, removed afterwards. With `exportAsRoot` the
// program's own paths (VORA_ROOT) point into it for the test's lifetime.
class TempRoot {
public:
    explicit TempRoot(bool exportAsRoot = false);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
    bool m_exported;
    std::string m_previousRoot;
    bool m_hadPreviousRoot = false;
};
