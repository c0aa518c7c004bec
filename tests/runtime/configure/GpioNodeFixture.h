#pragma once

#include "platform/CEnvironment.h"
#include "support/TempRoot.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

// A device folder of its own for one test, exported as VORA_SYS_ROOT, where
// dev/universalGpio is a regular file: the file stand-in of the GPIO driver
// (one level byte per line, line n at offset n).
class GpioNodeFixture {
public:
    GpioNodeFixture()
    {
        if (const char* old = std::getenv("VORA_SYS_ROOT")) {
            m_hadPrevious = true;
            m_previous = old;
        }
        std::filesystem::create_directories(m_root.path() / "dev");
        CEnvironment::set("VORA_SYS_ROOT", m_root.path());
    }
    ~GpioNodeFixture()
    {
        if (m_hadPrevious) {
            CEnvironment::set("VORA_SYS_ROOT", m_previous);
        } else {
            CEnvironment::set("VORA_SYS_ROOT", std::nullopt);
        }
    }
    GpioNodeFixture(const GpioNodeFixture&) = delete;
    GpioNodeFixture& operator=(const GpioNodeFixture&) = delete;

    std::filesystem::path node() const { return m_root.path() / "dev" / "universalGpio"; }

    // Replaces the node with a file of `size` bytes holding the given levels (0 elsewhere).
    void setLevels(const std::map<int, std::uint8_t>& levels, std::size_t size = 128)
    {
        std::string bytes(size, '\0');
        for (const auto& [gpio, level] : levels) {
            bytes.at(static_cast<std::size_t>(gpio)) = static_cast<char>(level);
        }
        std::ofstream(node(), std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string content() const
    {
        std::ifstream file(node(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    void removeNode() const { std::filesystem::remove(node()); }

    void linkNodeTo(const std::filesystem::path& target) const
    {
        removeNode();
        std::filesystem::create_symlink(target, node());
    }

private:
    TempRoot m_root;
    bool m_hadPrevious = false;
    std::string m_previous;
};
