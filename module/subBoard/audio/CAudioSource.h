#pragma once

// STAND-IN until the audio subsystem lands: the audio source of a port reduced
// to what the input cards report of it (the embedded audio and its maximum
// level) and to the name and volume an output port keeps in its card's file.
// The audio subsystem replaces it in place and keeps its names.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

class CInputPortSimulator;

#pragma pack(push, 1)
// The embedded audio of one input port as its card reports it.
struct tagSInputBoardAudioInfo {
    uint8_t status[4] = {};  // present, channel count and two status bytes
    uint32_t sampleRate = 0;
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

// Whether a port's audio volume applies, and the volume.
struct tagSAudioValumeParam {
    uint8_t enable = 0;
    uint8_t volume = 0;
    bool operator==(const tagSAudioValumeParam&) const = default;
};

class CAudioSource {
public:
    CAudioSource(uint8_t portType, CInputPortSimulator* port) : m_portType(portType), m_port(port) {}
    // The audio of an output port, which belongs to no input port.
    explicit CAudioSource(uint8_t portType) : CAudioSource(portType, nullptr) {}
    CAudioSource(const CAudioSource&) = delete;
    CAudioSource& operator=(const CAudioSource&) = delete;

    CInputPortSimulator* getInputPortSimulator() const { return m_port; }
    uint8_t getPortType() const { return m_portType; }

    // True when the level changed.
    bool setAudioMaxSignalInfo(uint8_t level);
    uint8_t getAudioMaxSignalInfo() const;
    // The sample rate wanders by a few hertz between reports: the same channel
    // count with a rate within 100 Hz of the stored one is no change and is
    // not stored. True when the report was stored.
    bool setAudioInputBoardInfo(const tagSInputBoardAudioInfo& info);
    tagSInputBoardAudioInfo getAudioInputBoardInfo() const;

    // Each setter stores its value and returns true when it differs from the stored one.
    tagSAudioName getAudioName() const;
    bool setAudioName(const tagSAudioName& name);
    tagSAudioValumeParam getAudioInterfaceVolume() const;
    bool setAudioInterfaceVolume(const tagSAudioValumeParam& volume);

private:
    static constexpr uint32_t kSampleRateTolerance = 100;

    const uint8_t m_portType;
    CInputPortSimulator* const m_port;
    mutable std::mutex m_mutex;
    uint8_t m_maxLevel = 0;
    tagSInputBoardAudioInfo m_info;
    tagSAudioName m_name;
    tagSAudioValumeParam m_volume;
};
