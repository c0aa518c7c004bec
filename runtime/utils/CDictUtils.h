#pragma once

#include <string>

// Names of enumerated values for logs.
class CDictUtils {
public:
    // Only the low 8 bits of the board type count.
    static std::string boardType(unsigned int type);
};
