#include "module/subBoard/audio/CAudioSource.h"

bool CAudioSource::setAudioMaxSignalInfo(uint8_t level)
{
    std::lock_guard lock(m_mutex);
    if (m_maxLevel == level) {
        return false;
    }
    m_maxLevel = level;
    return true;
}

uint8_t CAudioSource::getAudioMaxSignalInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_maxLevel;
}

bool CAudioSource::setAudioInputBoardInfo(const tagSInputBoardAudioInfo& info)
{
    std::lock_guard lock(m_mutex);
    const uint32_t drift =
        info.sampleRate > m_info.sampleRate ? info.sampleRate - m_info.sampleRate : m_info.sampleRate - info.sampleRate;
    if (info.status[1] == m_info.status[1] && drift <= kSampleRateTolerance) {
        return false;
    }
    m_info = info;
    return true;
}

tagSInputBoardAudioInfo CAudioSource::getAudioInputBoardInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_info;
}

tagSAudioName CAudioSource::getAudioName() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

bool CAudioSource::setAudioName(const tagSAudioName& name)
{
    std::lock_guard lock(m_mutex);
    if (m_name == name) {
        return false;
    }
    m_name = name;
    return true;
}

tagSAudioValumeParam CAudioSource::getAudioInterfaceVolume() const
{
    std::lock_guard lock(m_mutex);
    return m_volume;
}

bool CAudioSource::setAudioInterfaceVolume(const tagSAudioValumeParam& volume)
{
    std::lock_guard lock(m_mutex);
    if (m_volume == volume) {
        return false;
    }
    m_volume = volume;
    return true;
}
