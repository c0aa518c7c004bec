#pragma once

#include "runtime/utils/CSingleton.h"

#include <string>

// Decides which product variant this unit is and names it.
class CDifferenceTypeFactory : public CSingleton<CDifferenceTypeFactory> {
public:
    std::string getDeviceName();
};
