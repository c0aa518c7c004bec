#pragma once

#include "support/ScopedEnv.h"
#include "support/TempRoot.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// Device paths (VORA_SYS_ROOT) pointed into a folder for the object's
// lifetime: a temporary one of its own with an empty /dev, or one the test
// gives. No device node exists there until the test makes one.
class ScopedSysRoot {
public:
    ScopedSysRoot()
        : m_root(std::make_unique<TempRoot>()),
          m_path(prepared(m_root->path())),
          m_env("VORA_SYS_ROOT", m_path.string())
    {
    }
    explicit ScopedSysRoot(const std::filesystem::path& dir) : m_path(dir), m_env("VORA_SYS_ROOT", m_path.string()) {}
    ScopedSysRoot(const ScopedSysRoot&) = delete;
    ScopedSysRoot& operator=(const ScopedSysRoot&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Puts a regular file where the device node `devicePath` ("/dev/...") would be.
    void makeRegularNode(const std::string& devicePath) const
    {
        const auto node = m_path / devicePath.substr(1);
        std::filesystem::create_directories(node.parent_path());
        std::ofstream{node};
    }

private:
    static std::filesystem::path prepared(const std::filesystem::path& root)
    {
        std::filesystem::create_directories(root / "dev");
        return root;
    }

    std::unique_ptr<TempRoot> m_root;
    std::filesystem::path m_path;
    ScopedEnv m_env;
};
