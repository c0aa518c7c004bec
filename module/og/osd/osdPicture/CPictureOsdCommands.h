#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Imports a picture that the web application placed on the device into a new picture display:
// fixed-size request (older form).
class CHostToArmFrame001c05 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame001c05(std::string className);
    FrameList localProcess() override;
};

// The same with length-prefixed file name and folder (newer form).
class CHostToArmFrame001c11 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame001c11(std::string className);
    FrameList localProcess() override;
};

// Changes the crop rectangle of a picture display.
class CHostToArmFrame103013 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103013(std::string className);
    FrameList localProcess() override;
};

// Changes all display settings of a picture display.
class CHostToArmFrame103014 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103014(std::string className);
    FrameList localProcess() override;
};
