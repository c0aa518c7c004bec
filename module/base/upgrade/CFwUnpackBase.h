#pragma once

#include <string>

// Base of the package unpacker.
class CFwUnpackBase {
public:
    virtual ~CFwUnpackBase() = default;
    virtual void unpackFw(const std::string& path, bool flag) = 0;
};
