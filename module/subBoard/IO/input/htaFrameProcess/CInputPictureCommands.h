#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"

#include <string>

// Commands 0x0440/00 to 0x0449/00: one picture setting of one input port, or of every input port
// (slot 0xFFFF with port index 0xFF). Payload: u16 slot, board type, board index and port type
// (logged only), port index, then the value at byte 6. The changed cards get their frames, are
// saved after a quiet second and pushed as answer 0x0007; no answer frame.

// Brightness (u16).
class CHostToArmFrame044000 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044000(std::string className);
    ~CHostToArmFrame044000() override;
    FrameList localProcess() override;
};

// Colour-temperature switch (u8).
class CHostToArmFrame044100 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044100(std::string className);
    ~CHostToArmFrame044100() override;
    FrameList localProcess() override;
};

// Colour temperature (u16).
class CHostToArmFrame044200 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044200(std::string className);
    ~CHostToArmFrame044200() override;
    FrameList localProcess() override;
};

// Red gain (u16).
class CHostToArmFrame044300 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044300(std::string className);
    ~CHostToArmFrame044300() override;
    FrameList localProcess() override;
};

// Green gain (u16).
class CHostToArmFrame044400 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044400(std::string className);
    ~CHostToArmFrame044400() override;
    FrameList localProcess() override;
};

// Blue gain (u16).
class CHostToArmFrame044500 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044500(std::string className);
    ~CHostToArmFrame044500() override;
    FrameList localProcess() override;
};

// Hue (i16).
class CHostToArmFrame044600 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044600(std::string className);
    ~CHostToArmFrame044600() override;
    FrameList localProcess() override;
};

// Saturation (u16).
class CHostToArmFrame044700 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044700(std::string className);
    ~CHostToArmFrame044700() override;
    FrameList localProcess() override;
};

// Brightness compensation (i16).
class CHostToArmFrame044800 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044800(std::string className);
    ~CHostToArmFrame044800() override;
    FrameList localProcess() override;
};

// Contrast (u16).
class CHostToArmFrame044900 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044900(std::string className);
    ~CHostToArmFrame044900() override;
    FrameList localProcess() override;
};
