#pragma once

// The host commands of the IP cameras and the IP input cards: the camera list (0x0067, 02 to 09),
// the cards' network and decode mode (0x0460, 01, 02, 10) and the cards' joint configurations
// (0x04E0, 03 to 08). Each handler only overrides localProcess; they register together, in one
// fixed order, from CH2AFrameProcess.cpp.

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"

#include <string>

#define VORA_IPC_HANDLER(Name, Base)          \
    class Name : public Base {                \
    public:                                   \
        explicit Name(std::string className); \
        ~Name() override;                     \
        FrameList localProcess() override;    \
    }

// Camera list: add with verification (fixed entries), delete, change (fixed entries), search,
// delete all, batch add, add with verification (length-prefixed), change (length-prefixed).
VORA_IPC_HANDLER(CHostToArmFrame006702, CHostToArmFrame00);
VORA_IPC_HANDLER(CHostToArmFrame006703, CHostToArmFrame00);
VORA_IPC_HANDLER(CHostToArmFrame006704, CHostToArmFrame00);
VORA_IPC_HANDLER(CHostToArmFrame006705, CHostToArmFrame00);
VORA_IPC_HANDLER(CHostToArmFrame006706, CHostToArmFrame00);
VORA_IPC_HANDLER(CHostToArmFrame006707, CHostToArmFrame00);
VORA_IPC_HANDLER(CHostToArmFrame006708, CHostToArmFrame00);
VORA_IPC_HANDLER(CHostToArmFrame006709, CHostToArmFrame00);

// IP card: one port's network, the decode mode, several ports' networks.
VORA_IPC_HANDLER(CHostToArmFrame046001, CHostToArmFrame04);
VORA_IPC_HANDLER(CHostToArmFrame046002, CHostToArmFrame04);
VORA_IPC_HANDLER(CHostToArmFrame046010, CHostToArmFrame04);

// Joint configurations: rename (fixed name), delete, put in use, create, replace, rename
// (length-prefixed name).
VORA_IPC_HANDLER(CHostToArmFrame04e003, CHostToArmFrame04);
VORA_IPC_HANDLER(CHostToArmFrame04e004, CHostToArmFrame04);
VORA_IPC_HANDLER(CHostToArmFrame04e005, CHostToArmFrame04);
VORA_IPC_HANDLER(CHostToArmFrame04e006, CHostToArmFrame04);
VORA_IPC_HANDLER(CHostToArmFrame04e007, CHostToArmFrame04);
VORA_IPC_HANDLER(CHostToArmFrame04e008, CHostToArmFrame04);

#undef VORA_IPC_HANDLER
