#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <string>

// Command word 0x0063: the preview (multiviewer) card. Board-wide switches, and the display state of
// one of its outputs (most payloads begin with the port address: slot, board type, port type and
// index). No command of the family answers 0x00EF; what reaches the hosts comes as pushes, from the
// commands themselves or from the port display's state handling.

// Echo of the screens on or off.
class CHostToArmFrame006301 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006301(std::string className);
    FrameList localProcess() override;
};

// Web-play preview on or off.
class CHostToArmFrame006302 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006302(std::string className);
    FrameList localProcess() override;
};

// Display mode and cycle interval of a port.
class CHostToArmFrame006303 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006303(std::string className);
    FrameList localProcess() override;
};

// Current page of a port.
class CHostToArmFrame006304 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006304(std::string className);
    FrameList localProcess() override;
};

// Page carousel of a port.
class CHostToArmFrame006305 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006305(std::string className);
    FrameList localProcess() override;
};

// Global logo of a port.
class CHostToArmFrame006310 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006310(std::string className);
    FrameList localProcess() override;
};

// Exclusive display of a port.
class CHostToArmFrame006311 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006311(std::string className);
    FrameList localProcess() override;
};

// Guides of a port shown or hidden.
class CHostToArmFrame006312 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006312(std::string className);
    FrameList localProcess() override;
};

// Guide lines of a port.
class CHostToArmFrame006313 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006313(std::string className);
    FrameList localProcess() override;
};

// Global layer frame rate of the RK3588 card.
class CHostToArmFrame006314 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006314(std::string className);
    FrameList localProcess() override;
};

// Add layers.
class CHostToArmFrame006330 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006330(std::string className);
    FrameList localProcess() override;
};

// Remove layers.
class CHostToArmFrame006331 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006331(std::string className);
    FrameList localProcess() override;
};

// Clear layers.
class CHostToArmFrame006332 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006332(std::string className);
    FrameList localProcess() override;
};

// Update layers by id (source and geometry).
class CHostToArmFrame006333 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006333(std::string className);
    FrameList localProcess() override;
};

// Border of one layer.
class CHostToArmFrame006334 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006334(std::string className);
    FrameList localProcess() override;
};

// Save the current guides as a custom guide set.
class CHostToArmFrame006340 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006340(std::string className);
    FrameList localProcess() override;
};

// Load a custom guide set.
class CHostToArmFrame006341 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006341(std::string className);
    FrameList localProcess() override;
};

// Remove a custom guide set.
class CHostToArmFrame006342 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006342(std::string className);
    FrameList localProcess() override;
};

namespace Obsolete {
// Save a scene (fixed 64-byte name).
class CHostToArmFrame006350 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006350(std::string className);
    FrameList localProcess() override;
};
}  // namespace Obsolete

// Load a scene.
class CHostToArmFrame006351 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006351(std::string className);
    FrameList localProcess() override;
};

// Remove scenes.
class CHostToArmFrame006352 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006352(std::string className);
    FrameList localProcess() override;
};

// Clear scenes.
class CHostToArmFrame006353 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006353(std::string className);
    FrameList localProcess() override;
};

namespace Obsolete {
// Scene names (fixed 72-byte items).
class CHostToArmFrame006354 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006354(std::string className);
    FrameList localProcess() override;
};
}  // namespace Obsolete

// Move a scene.
class CHostToArmFrame006355 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006355(std::string className);
    FrameList localProcess() override;
};

// Repair a scene (store the current logo and layers into it).
class CHostToArmFrame006356 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006356(std::string className);
    FrameList localProcess() override;
};

// Scene names (variable-length items).
class CHostToArmFrame006357 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006357(std::string className);
    FrameList localProcess() override;
};

// Save a scene (variable-length name).
class CHostToArmFrame006358 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006358(std::string className);
    FrameList localProcess() override;
};

// Current page of a port of the RK3588 card.
class CHostToArmFrame006380 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006380(std::string className);
    FrameList localProcess() override;
};
