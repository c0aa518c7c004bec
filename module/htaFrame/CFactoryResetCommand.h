#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <chrono>
#include <cstddef>
#include <set>
#include <string>

enum EFpgaParam : uint16_t;
class CArmToFpgaFrame;
class CDeviceSimulator;
struct tagSInterface;

// Factory reset. Payload byte 0: bit 0 keeps the network settings, bit 2 the device output EDID,
// bit 3 the web application's user accounts. The model is reset here, before the command
// returns; the progress, the web restore and the final save run as CResetFactory on the pool, and
// the audio reset a second later on a thread of its own. Never answers.
class CHostToArmFrame005100 : public CHostToArmFrame00 {
public:
    struct SResetOption {
        bool keepNetwork = false;
        bool bit1 = false;
        bool keepOutputEdid = false;
        bool keepUser = false;
    };
    static constexpr std::size_t kPayloadLength = 4;
    static constexpr std::chrono::seconds kAudioDelay{1};

    explicit CHostToArmFrame005100(std::string className);
    FrameList localProcess() override;

    // The FPGA parameters a reset leaves to send: they wait here, apart from the pending set that
    // every new handler object empties, until the next 0x0052 takes them.
    static std::set<EFpgaParam> takeResetKinds();
    // Replaces what waits there.
    static void holdResetKinds(std::set<EFpgaParam> kinds);

    static SResetOption options(uint8_t byte0);

    // The cards' modes that the model reset keeps go back to factory: the fibre cards' output mode
    // is sent again, the HDBaseT input and output cards take work mode 0 (each pushing its answers
    // with `sequence` and `from`), and the preview card its frame-rate mode 0.
    static void resetCardModes(CDeviceSimulator& device, CArmToFpgaFrame* engine, uint16_t sequence,
                               const tagSInterface& from);
};
