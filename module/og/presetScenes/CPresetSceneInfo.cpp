/*
 * Compares presets and their snapshots, and stores new values while telling the caller whether
 * anything changed. Equality is nested: comparing two records compares their snapshots and
 * input-port tables, which in turn rely on the equality of layers and of port entries. The setters
 * compare before they store, whereas the two save methods overwrite the snapshot unconditionally
 * and return a reference to the stored copy.
 */
#include "module/og/presetScenes/CPresetSceneInfo.h"

bool tagSInputBoardPortColorAndBrightData::operator==(const tagSInputBoardPortColorAndBrightData& other) const
{
    return slot == other.slot && boardType == other.boardType && videoType == other.videoType &&
           videoIdx == other.videoIdx && bright == other.bright && colorTemp == other.colorTemp &&
           gains == other.gains && flag == other.flag && offsets == other.offsets;
}

bool tagSPresetSceneOGInfo::operator==(const tagSPresetSceneOGInfo& other) const
{
    // Colour temperature and colour adjustment are compared field by field, so a field added to
    // either structure has no effect on equality until it is listed here.
    const tagSOGColorTemperature& t = colorTemperature;
    const tagSOGColorTemperature& ot = other.colorTemperature;
    const tagSOGColorAdjust& a = colorAdjust;
    const tagSOGColorAdjust& oa = other.colorAdjust;
    // The layer vectors must match in length and order: the same two layers in swapped order make
    // the snapshots unequal.
    return layers == other.layers && bright == other.bright && brightCompanion == other.brightCompanion &&
           t.flag == ot.flag && t.colorTemp == ot.colorTemp && t.red == ot.red && t.green == ot.green &&
           t.blue == ot.blue && a.hue == oa.hue && a.saturation == oa.saturation &&
           a.brightCompensation == oa.brightCompensation && a.contrast == oa.contrast && a.reserved == oa.reserved &&
           splitLine.show == other.splitLine.show && splitLine.horizontal == other.splitLine.horizontal &&
           splitLine.vertical == other.splitLine.vertical && preciseColor == other.preciseColor &&
           imageQualityMode == other.imageQualityMode;
}

bool CPresetSceneInfo::operator==(const CPresetSceneInfo& other) const
{
    return m_id == other.m_id && m_validFlag == other.m_validFlag && m_name == other.m_name &&
           m_ogInfo == other.m_ogInfo && m_inputPortColor == other.m_inputPortColor;
}

bool CPresetSceneInfo::setID(uint16_t id)
{
    const bool changed = m_id != id;
    m_id = id;
    return changed;
}

bool CPresetSceneInfo::setValidFlag(uint8_t valid)
{
    const bool changed = m_validFlag != valid;
    m_validFlag = valid;
    return changed;
}

bool CPresetSceneInfo::setLoadColorAndBrightParam(uint8_t load)
{
    const bool changed = m_loadColorAndBright != load;
    m_loadColorAndBright = load;
    return changed;
}

bool CPresetSceneInfo::setName(const std::string& name)
{
    if (m_name == name) {
        return false;
    }
    m_name = name;
    return true;
}

const tagSPresetSceneOGInfo& CPresetSceneInfo::save(uint16_t id, const tagSPresetSceneOGInfo& info)
{
    m_id = id;
    m_validFlag = 1;
    // Replaces the whole snapshot, including the members that equality ignores.
    m_ogInfo = info;
    return m_ogInfo;
}

const tagSPresetSceneOGInfo& CPresetSceneInfo::saveOutputGroupInfo(const tagSPresetSceneOGInfo& info)
{
    // Id and valid flag stay as they were, so a placeholder remains a placeholder after this call.
    m_ogInfo = info;
    return m_ogInfo;
}
