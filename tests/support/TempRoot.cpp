/*
 * Creates a uniquely named folder under the system temp directory, optionally points VORA_ROOT at
 * it, and undoes both on destruction.
 */
#include "support/TempRoot.h"
#include "platform/CEnvironment.h"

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
            // Kept apart from the value, since VORA_ROOT may be set but empty.
            m_hadPreviousRoot = true;
            m_previousRoot = old;
        }
        CEnvironment::set("VORA_ROOT", m_path);
    }
}

TempRoot::~TempRoot()
{
    if (m_exported) {
        if (m_hadPreviousRoot) {
            CEnvironment::set("VORA_ROOT", m_previousRoot);
        } else {
            CEnvironment::set("VORA_ROOT", std::nullopt);
        }
    }
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}
