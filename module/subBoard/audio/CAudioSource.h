#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <mutex>
#include <string>

class CInputPortSimulator;
class CAudioPortSimulator;

#pragma pack(push, 1)
// The embedded audio of one input port as its card reports it.
struct tagSInputBoardAudioInfo {
    uint8_t isAudio = 0;
    uint8_t channelNum = 0;
    uint8_t status[2] = {};  // copied from the card's report, not interpreted
    uint32_t samplingRate = 0;
    uint16_t valueC = 0;
    uint16_t valueD = 0;
    bool operator==(const tagSInputBoardAudioInfo&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(tagSInputBoardAudioInfo) == 12);

// The name hosts give a port's audio interface.
struct tagSAudioName {
    std::string name;
    bool operator==(const tagSAudioName&) const = default;
};

// Whether a port's audio sounds (1) or is muted (0), and its volume (0..100).
struct tagSAudioValumeParam {
    uint8_t enable = 1;
    uint8_t volume = 50;
    bool operator==(const tagSAudioValumeParam&) const = default;
};

// The audio settings and measurements of one audio interface: an audio card's interface, or the
// audio embedded in a video input or output port. Every access holds the object's mutex, so the
// setters' change results are exact when commands and the board-information path meet.
class CAudioSource {
public:
    static constexpr uint32_t kDefaultSampleRate = 48000;
    static constexpr uint8_t kDefaultVolume = 50;

    // The port type is not kept: the owning port knows it.
    explicit CAudioSource(uint8_t portType);
    CAudioSource(uint8_t portType, CInputPortSimulator* port);
    CAudioSource(uint8_t portType, CAudioPortSimulator* port);
    virtual ~CAudioSource() = default;
    CAudioSource(const CAudioSource&) = delete;
    CAudioSource& operator=(const CAudioSource&) = delete;

    CInputPortSimulator* getInputPortSimulator() const { return m_inputPort; }
    CAudioPortSimulator* getAudioPortSimulator() const { return m_audioPort; }

    // Settings back to their defaults; the measurements stay.
    void Init();
    // Mixing off and the volume back to sounding at 50; mode, name and delay stay.
    void resetMode();

    // Each setter stores its value and returns true when it differs from the stored one.
    bool setAudioName(const tagSAudioName& name);
    tagSAudioName getAudioName() const;
    bool setAudioInterfaceMode(uint8_t mode);
    uint8_t getAudioInterfaceMode() const;
    bool setAudioMixingSwitch(uint8_t mixing);
    uint8_t getAudioMixingSwitch() const;
    bool setAudioInterfaceVolume(const tagSAudioValumeParam& volume);
    tagSAudioValumeParam getAudioInterfaceVolume() const;
    bool setAudioDelay(uint32_t delayMs);
    uint32_t getAudioDelay() const;
    bool setAudioSampleRate(uint32_t rate);
    uint32_t getAudioSampleRate() const;
    bool setAudioMaxSignalInfo(uint8_t level);
    uint8_t getAudioMaxSignalInfo() const;
    // The sample rate wanders by a few hertz between reports: the same presence and channel count
    // with a rate within 100 Hz of the stored one is no change and is not stored. A report that
    // only gains or loses the audio is a change, or the hosts would keep seeing the old presence.
    bool setAudioInputBoardInfo(const tagSInputBoardAudioInfo& info);
    tagSInputBoardAudioInfo getAudioInputBoardInfo() const;

    virtual void toJson(nlohmann::json& json) const;

private:
    static constexpr uint32_t kSampleRateTolerance = 100;

    mutable std::mutex m_mutex;
    CInputPortSimulator* const m_inputPort = nullptr;
    CAudioPortSimulator* const m_audioPort = nullptr;
    tagSAudioName m_name;
    uint8_t m_mode = 0;
    uint8_t m_mixing = 0;
    tagSAudioValumeParam m_volume;
    uint32_t m_delay = 0;
    uint32_t m_sampleRate = kDefaultSampleRate;
    uint8_t m_maxSignal = 0;
    tagSInputBoardAudioInfo m_inputInfo;
};
