#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// The output-port area commands of command word 0x10a8. None answers with 0x00EF: the hosts learn
// the result from the pushes.

// 0x10a8/0x01: sets the screen's port joint.
class CHostToArmFrame10a801 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10a801(std::string className);
    FrameList localProcess() override;
};

// 0x10a8/0x06: appends port areas to the screen's list.
class CHostToArmFrame10a806 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10a806(std::string className);
    FrameList localProcess() override;
};

// 0x10a8/0x07: removes port areas, named by id or by place.
class CHostToArmFrame10a807 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10a807(std::string className);
    FrameList localProcess() override;
};

// 0x10a8/0x08: removes every port area of the screen; the cards it leaves forget the screen.
class CHostToArmFrame10a808 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10a808(std::string className);
    FrameList localProcess() override;
};

// 0x10a8/0x09: replaces chosen port areas, named by id or by place.
class CHostToArmFrame10a809 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10a809(std::string className);
    FrameList localProcess() override;
};

// 0x10a8/0x0a: gives the screen a whole new list of port areas.
class CHostToArmFrame10a80a : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10a80a(std::string className);
    FrameList localProcess() override;
};
