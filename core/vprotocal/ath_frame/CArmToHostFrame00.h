#pragma once

#include "core/vprotocal/ath_frame/CArmToHostBaseFrame.h"

// Host-bound frames of command group 0x00. None of them is ever driven by a
// parser: processing one produces nothing.
class CArmToHostFrame00 : public CArmToHostBaseFrame {
public:
    explicit CArmToHostFrame00(std::string className);
    FrameList process() override;
};

// Standard answer 0x00EF.
class CArmToHostFrame00ef : public CArmToHostFrame00 {
public:
    explicit CArmToHostFrame00ef(std::string className);
    FrameList process() override;
};

// Short query answer 0x00F1.
class CArmToHostFrame00F1 : public CArmToHostFrame00 {
public:
    explicit CArmToHostFrame00F1(std::string className);
    FrameList process() override;
};

class CArmToHostFrame00F2 : public CArmToHostFrame00 {
public:
    explicit CArmToHostFrame00F2(std::string className);
    FrameList process() override;
};

class CArmToHostFrame00F3 : public CArmToHostFrame00 {
public:
    explicit CArmToHostFrame00F3(std::string className);
    FrameList process() override;
};

class CArmToHostFrame00F4 : public CArmToHostFrame00 {
public:
    explicit CArmToHostFrame00F4(std::string className);
    FrameList process() override;
};

class CArmToHostFrame00F5 : public CArmToHostFrame00 {
public:
    explicit CArmToHostFrame00F5(std::string className);
    FrameList process() override;
};
