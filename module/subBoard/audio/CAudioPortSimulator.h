#pragma once

#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <memory>

class CAudioSource;

// One interface of an audio card: indexes 0 to 3 are inputs (port type 0x50), 4 to 7 outputs
// (0x51). Its settings live in its audio source and in the card's file.
class CAudioPortSimulator : public CAbstractPortSimulator {
public:
    static constexpr EVideoPortType kInputType = 0x50;
    static constexpr EVideoPortType kOutputType = 0x51;

    CAudioPortSimulator(EVideoPortType kind, SAllChipIdx chip, SFpgaChipPort portOnChip, CSubBoardSimulator* board);
    ~CAudioPortSimulator() override;

    std::string name() override { return "AUDIO_PORT_SIMULATOR"; }
    // Never null while the port lives.
    CAudioSource* getAudioSource() const { return m_audioSource.get(); }
    // Defaults for every setting of the source.
    void init() override;
    // The interface object of the card's "audioInfo" array.
    bool paramToJson(nlohmann::json& json) override;
    using CAbstractPortSimulator::paramToJson;
    // Takes the settings of the elements of the card's "audioInfo" array that name this port (by
    // type and index on the card); keys that are missing leave their setting. False when the value
    // is not an array.
    bool loadParamFromJson(const nlohmann::json& json) override;

private:
    std::unique_ptr<CAudioSource> m_audioSource;
};
