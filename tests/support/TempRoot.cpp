#include "support/TempRoot.h"

#include <cstdlib>
#include <stdexcept>

TempRoot::TempRoot(bool exportAsRoot) : m_exported(exportAsRoot)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vora-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
    if (m_exported) {
        if (const char* old = std::getenv("VORA_ROOT")) {
            m_hadPreviousRoot = true;
            m_previousRoot = old;
        }
        setenv("VORA_ROOT", m_path.c_str(), 1);
    }
}

TempRoot::~TempRoot()
{
    if (m_exported) {
        if (m_hadPreviousRoot) {
            setenv("VORA_ROOT", m_previousRoot.c_str(), 1);
        } else {
            unsetenv("VORA_ROOT");
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}
