#pragma once

// The split-line commands of a screen. None of them sends anything to the FPGAs or answers; the
// host learns the result from the pushes.

#include "module/og/outputGroup/CHostToArmFrame10.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// Base of the two commands that change the screen split lines.
class CHostToArmFrameSplitline : public CHostToArmFrame10 {
public:
    using CHostToArmFrame10::CHostToArmFrame10;

protected:
    // Pushes 0x004d and 0x0049 for the screen and queues its split lines for saving; nothing for an
    // id of no live screen.
    void ogSplitlineChange(SScreenGroupId id);
};

// 0x1009: show flag of the screen split lines.
class CHostToArmFrame100900 : public CHostToArmFrameSplitline {
public:
    explicit CHostToArmFrame100900(std::string className);
    FrameList localProcess() override;
};

// 0x100a: positions of one direction of the screen split lines (pushed and saved even unchanged).
class CHostToArmFrame100a00 : public CHostToArmFrameSplitline {
public:
    explicit CHostToArmFrame100a00(std::string className);
    FrameList localProcess() override;
};

// 0x100b/01: saves the screen split lines as a new custom set.
class CHostToArmFrame100b01 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame100b01(std::string className);
    FrameList localProcess() override;
};

// 0x100b/02: deletes a custom set.
class CHostToArmFrame100b02 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame100b02(std::string className);
    FrameList localProcess() override;
};

// 0x100b/03: recalls a custom set into the screen split lines.
class CHostToArmFrame100b03 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame100b03(std::string className);
    FrameList localProcess() override;
};

// 0x100d/01: show flag of the output-port split lines.
class CHostToArmFrame100d01 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame100d01(std::string className);
    FrameList localProcess() override;
};

// 0x100d/02: positions of one direction of the output-port split lines.
class CHostToArmFrame100d02 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame100d02(std::string className);
    FrameList localProcess() override;
};
