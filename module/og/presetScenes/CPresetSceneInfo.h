#pragma once

// STAND-IN until the presets land: one preset of a screen, reduced to its id and name. Replaced
// in place by the preset record of this name.

#include <cstdint>
#include <string>

class CPresetSceneInfo {
public:
    uint16_t getID() const { return static_cast<uint16_t>(m_id); }
    std::string getName() const { return m_name; }

private:
    uint32_t m_id = 0;
    std::string m_name;
};
