#pragma once

#include "platform/CEnvironment.h"
#include "support/FileText.h"
#include "support/TempRoot.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

// Hands the child a fake GPIO driver node for its lifetime (VORA_SYS_ROOT).
class FakeGpio {
public:
    explicit FakeGpio(const std::map<int, uint8_t>& levels)
    {
        std::string bytes(128, '\0');
        for (const auto& [gpio, level] : levels) {
            bytes.at(std::size_t(gpio)) = char(level);
        }
        filetext::writeFile((m_root.path() / "dev" / "universalGpio").string(), bytes);
        if (const char* previous = std::getenv("VORA_SYS_ROOT")) {
            m_previous = previous;
        }
        CEnvironment::set("VORA_SYS_ROOT", m_root.path());
    }
    ~FakeGpio()
    {
        if (m_previous.empty()) {
            CEnvironment::set("VORA_SYS_ROOT", std::nullopt);
        } else {
            CEnvironment::set("VORA_SYS_ROOT", m_previous);
        }
    }
    // The strapping pins 83 to 86 that read as hardware id `hardwareId` (pin 83 its highest bit).
    static std::map<int, uint8_t> strappingPins(uint8_t hardwareId)
    {
        std::map<int, uint8_t> pins;
        for (int i = 0; i < 4; ++i) {
            pins[83 + i] = (hardwareId >> (3 - i)) & 1;
        }
        return pins;
    }

    FakeGpio(const FakeGpio&) = delete;
    FakeGpio& operator=(const FakeGpio&) = delete;

private:
    TempRoot m_root;
    std::string m_previous;
};
