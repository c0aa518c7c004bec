/*
 * Holds the audio settings and measurements of one interface behind a mutex. Setters compare and
 * store in one step and report whether anything changed, and getters return copies. Most go
 * through the two small templates below; the input board report has its own comparison because its
 * sample rate wanders.
 */
#include "module/subBoard/audio/CAudioSource.h"

#include <nlohmann/json.hpp>

namespace {
// Comparison and assignment share one lock, so of two threads setting the same new value exactly
// one gets true.
template <class T>
bool store(std::mutex& mutex, T& field, const T& value)
{
    std::lock_guard lock(mutex);
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}
// The returned copy is made before the guard releases the mutex, which matters for the name, whose
// string could otherwise be changed while being copied.
template <class T>
T load(std::mutex& mutex, const T& field)
{
    std::lock_guard lock(mutex);
    return field;
}
}  // namespace

CAudioSource::CAudioSource(uint8_t /*portType*/) {}

CAudioSource::CAudioSource(uint8_t /*portType*/, CInputPortSimulator* port) : m_inputPort(port) {}

CAudioSource::CAudioSource(uint8_t /*portType*/, CAudioPortSimulator* port) : m_audioPort(port) {}

void CAudioSource::Init()
{
    std::lock_guard lock(m_mutex);
    m_name = {};
    m_mode = 0;
    m_mixing = 0;
    m_volume = {};
    m_delay = 0;
    m_sampleRate = kDefaultSampleRate;
}

// The empty braces restore the struct's own defaults, enable 1 and volume 50, not zeros.
void CAudioSource::resetMode()
{
    std::lock_guard lock(m_mutex);
    m_mixing = 0;
    m_volume = {};
}

bool CAudioSource::setAudioName(const tagSAudioName& name)
{
    return store(m_mutex, m_name, name);
}

tagSAudioName CAudioSource::getAudioName() const
{
    return load(m_mutex, m_name);
}

bool CAudioSource::setAudioInterfaceMode(uint8_t mode)
{
    return store(m_mutex, m_mode, mode);
}

uint8_t CAudioSource::getAudioInterfaceMode() const
{
    return load(m_mutex, m_mode);
}

bool CAudioSource::setAudioMixingSwitch(uint8_t mixing)
{
    return store(m_mutex, m_mixing, mixing);
}

uint8_t CAudioSource::getAudioMixingSwitch() const
{
    return load(m_mutex, m_mixing);
}

bool CAudioSource::setAudioInterfaceVolume(const tagSAudioValumeParam& volume)
{
    return store(m_mutex, m_volume, volume);
}

tagSAudioValumeParam CAudioSource::getAudioInterfaceVolume() const
{
    return load(m_mutex, m_volume);
}

bool CAudioSource::setAudioDelay(uint32_t delayMs)
{
    return store(m_mutex, m_delay, delayMs);
}

uint32_t CAudioSource::getAudioDelay() const
{
    return load(m_mutex, m_delay);
}

bool CAudioSource::setAudioSampleRate(uint32_t rate)
{
    return store(m_mutex, m_sampleRate, rate);
}

uint32_t CAudioSource::getAudioSampleRate() const
{
    return load(m_mutex, m_sampleRate);
}

bool CAudioSource::setAudioMaxSignalInfo(uint8_t level)
{
    return store(m_mutex, m_maxSignal, level);
}

uint8_t CAudioSource::getAudioMaxSignalInfo() const
{
    return load(m_mutex, m_maxSignal);
}

bool CAudioSource::setAudioInputBoardInfo(const tagSInputBoardAudioInfo& info)
{
    std::lock_guard lock(m_mutex);
    const uint32_t stored = m_inputInfo.samplingRate;
    // Two additions replace a difference, which would wrap in unsigned arithmetic when the new
    // rate is lower. With 48000 stored, 48100 counts as close and 48101 as a change.
    const bool rateClose =
        info.samplingRate <= stored + kSampleRateTolerance && stored <= info.samplingRate + kSampleRateTolerance;
    if (info.isAudio == m_inputInfo.isAudio && info.channelNum == m_inputInfo.channelNum && rateClose) {
        // The stored rate stays the reference, so slow drift still shows: from 48000, a report of
        // 48060 is dropped, and a following 48120 is 120 away and is stored.
        return false;
    }
    m_inputInfo = info;
    return true;
}

tagSInputBoardAudioInfo CAudioSource::getAudioInputBoardInfo() const
{
    return load(m_mutex, m_inputInfo);
}

// Replaces whatever json held with a fixed object of one key; no setting or measurement goes into
// it.
void CAudioSource::toJson(nlohmann::json& json) const
{
    json = {{"audio source", "information"}};
}
