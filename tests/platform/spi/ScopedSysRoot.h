#pragma once

#include "support/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// An empty device folder of its own for one test, exported as VORA_SYS_ROOT:
// no /dev node exists in it until the test makes one.
class ScopedSysRoot {
public:
    ScopedSysRoot()
    {
        if (const char* old = std::getenv("VORA_SYS_ROOT")) {
            m_hadPrevious = true;
            m_previous = old;
        }
        std::filesystem::create_directories(m_root.path() / "dev");
        setenv("VORA_SYS_ROOT", m_root.path().c_str(), 1);
    }
    ~ScopedSysRoot()
    {
        if (m_hadPrevious) {
            setenv("VORA_SYS_ROOT", m_previous.c_str(), 1);
        } else {
            unsetenv("VORA_SYS_ROOT");
        }
    }
    ScopedSysRoot(const ScopedSysRoot&) = delete;
    ScopedSysRoot& operator=(const ScopedSysRoot&) = delete;

    // Puts a regular file where the device node `devicePath` ("/dev/...") would be.
    void makeRegularNode(const std::string& devicePath) const { std::ofstream(m_root.path().string() + devicePath); }

private:
    TempRoot m_root;
    bool m_hadPrevious = false;
    std::string m_previous;
};
