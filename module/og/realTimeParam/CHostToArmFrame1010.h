#pragma once

// The real-time commands of a screen: enable (0x1010), freeze (0x1011), test pattern (0x1012) and
// test colour (0x1013). Each sends its frames and pushes 0x004b only when the value changed; none
// is saved and none answers.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

class CHostToArmFrame101000 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame101000(std::string className);
    FrameList localProcess() override;
};

class CHostToArmFrame101100 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame101100(std::string className);
    FrameList localProcess() override;
};

class CHostToArmFrame101200 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame101200(std::string className);
    FrameList localProcess() override;
};

class CHostToArmFrame101300 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame101300(std::string className);
    FrameList localProcess() override;
};
