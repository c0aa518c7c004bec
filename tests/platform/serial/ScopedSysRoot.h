#pragma once

#include "support/TempRoot.h"

#include <cstdlib>
#include <optional>
#include <string>

// A temporary folder exported as VORA_SYS_ROOT for the object's lifetime, so
// device nodes can be placed in it.
class ScopedSysRoot {
public:
    ScopedSysRoot()
    {
        if (const char* old = std::getenv("VORA_SYS_ROOT")) {
            m_previous = old;
        }
        setenv("VORA_SYS_ROOT", m_root.path().c_str(), 1);
    }
    ~ScopedSysRoot()
    {
        if (m_previous) {
            setenv("VORA_SYS_ROOT", m_previous->c_str(), 1);
        } else {
            unsetenv("VORA_SYS_ROOT");
        }
    }
    ScopedSysRoot(const ScopedSysRoot&) = delete;
    ScopedSysRoot& operator=(const ScopedSysRoot&) = delete;

    const std::filesystem::path& path() const { return m_root.path(); }

private:
    TempRoot m_root;
    std::optional<std::string> m_previous;
};
