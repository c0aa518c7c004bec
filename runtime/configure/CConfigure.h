#pragma once

#include <string>

// The device's directory layout. Every path lies under $VORA_ROOT when set.
class CConfigure {
public:
    // Log files of both programs; created when missing.
    std::string getLogDir();

    static bool createDirectorys(const std::string& path);
};
