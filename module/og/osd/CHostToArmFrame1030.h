#pragma once

// The display commands of a screen (command 0x1030): text and picture displays are created,
// edited, placed, switched on and off and deleted, and a text display's canvas size is measured
// before a host sets it. Each handler changes the screen's display models and leaves the slow work
// (drawing, frames to the cards, saving, progress) to a text event or a picture operation on the
// worker pool.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Set the text parameters of a text display (fixed-size request).
class CHostToArmFrame103001 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103001(std::string className);
    FrameList localProcess() override;
};

// Set the text parameters of a text display (length-prefixed strings).
class CHostToArmFrame103031 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103031(std::string className);
    FrameList localProcess() override;
};

// Create a text display (fixed-size request).
class CHostToArmFrame103002 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103002(std::string className);
    FrameList localProcess() override;
};

// Create a text display (length-prefixed strings).
class CHostToArmFrame103033 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103033(std::string className);
    FrameList localProcess() override;
};

// Rename a text or picture display (fixed-size name).
class CHostToArmFrame103003 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103003(std::string className);
    FrameList localProcess() override;
};

// Rename a text or picture display (length-prefixed name).
class CHostToArmFrame103035 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103035(std::string className);
    FrameList localProcess() override;
};

// Move a text or picture display.
class CHostToArmFrame103004 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103004(std::string className);
    FrameList localProcess() override;
};

// Resize a text or picture display; a text display answers its canvas size.
class CHostToArmFrame103005 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103005(std::string className);
    FrameList localProcess() override;
};

// Delete one text or picture display.
class CHostToArmFrame103006 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103006(std::string className);
    FrameList localProcess() override;
};

// Delete all displays of one kind on a screen.
class CHostToArmFrame103007 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103007(std::string className);
    FrameList localProcess() override;
};

// Scroll settings of a text or picture display.
class CHostToArmFrame103008 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103008(std::string className);
    FrameList localProcess() override;
};

// Switch one display on or off by id; switching on closes every other display of the screen.
class CHostToArmFrame103009 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103009(std::string className);
    FrameList localProcess() override;
};

// The same, the display named by its position in the screen's list of its kind.
class CHostToArmFrame10300a : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10300a(std::string className);
    FrameList localProcess() override;
};

// Position lock of one display.
class CHostToArmFrame10300b : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10300b(std::string className);
    FrameList localProcess() override;
};

// All settings of one text display (fixed-size request); answers the canvas size.
class CHostToArmFrame10300c : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10300c(std::string className);
    FrameList localProcess() override;
};

// All settings of one text display (length-prefixed strings).
class CHostToArmFrame103032 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103032(std::string className);
    FrameList localProcess() override;
};

// Canvas size of a text display from a full set of settings; stores nothing.
class CHostToArmFrame10300d : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10300d(std::string className);
    FrameList localProcess() override;
};

// The same with length-prefixed strings.
class CHostToArmFrame103034 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103034(std::string className);
    FrameList localProcess() override;
};

// Transparency of one display.
class CHostToArmFrame103010 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103010(std::string className);
    FrameList localProcess() override;
};

// Display rectangle of one display; a text display too large for the canvas keeps its old one.
class CHostToArmFrame103015 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame103015(std::string className);
    FrameList localProcess() override;
};
