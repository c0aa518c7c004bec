#pragma once

// Clock-chip register images written where the PLL items read them, in the chip tool's text
// export, for a test's temporary device root.
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace clockimages {

// The values written: `size` bytes starting at `seed`, so that every image differs.
inline std::vector<uint8_t> imageValues(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> values(size);
    for (std::size_t i = 0; i < size; ++i) {
        values[i] = static_cast<uint8_t>(seed + i * 3);
    }
    return values;
}

inline std::vector<uint8_t> writeImage(const std::string& name, std::size_t size, uint8_t seed)
{
    std::filesystem::create_directories(clockChipImageDir());
    std::ofstream out(clockChipImageDir() + "/" + name + ".txt");
    out << "# test image\nAddress,Data\n";
    const std::vector<uint8_t> values = imageValues(size, seed);
    char line[32];
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(line, sizeof line, "0x%04zX,0x%02X\n", i, values[i]);
        out << line;
    }
    return values;
}

}  // namespace clockimages
