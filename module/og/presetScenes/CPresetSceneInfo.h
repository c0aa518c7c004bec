#pragma once

#include "core/interface/ESubBoardID.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/layer/SOGLayerInfoData.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "module/og/vsync/COutputGroupVsync.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Colour and brightness of one input port as a preset may carry it. Nothing fills these yet; they
// are kept, copied and compared with the preset.
struct tagSInputBoardPortColorAndBrightData {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t reserved = 0;  // not compared
    uint8_t videoType = 0;
    uint8_t videoIdx = 0;
    uint16_t bright = 0;
    uint32_t colorTemp = 0;
    std::array<uint16_t, 4> gains{};
    uint8_t flag = 0;
    std::array<uint16_t, 4> offsets{};

    // Every member except `reserved`.
    bool operator==(const tagSInputBoardPortColorAndBrightData& other) const;
};

// A snapshot of what one screen shows: layers, brightness and colour, split lines, precise colour,
// vsync, HDR and picture mode.
struct tagSPresetSceneOGInfo {
    std::vector<SOGLayerInfoData> layers;
    uint16_t bright = 0;
    // The 16 bits the colour feature returns with the brightness; captured and compared, never applied.
    uint16_t brightCompanion = 0;
    tagSOGColorTemperature colorTemperature;
    tagSOGColorAdjust colorAdjust;
    tagSOGSplitLineInfo splitLine;
    tagSOGPreciseColorManagement preciseColor = enabledPreciseColor();
    // Captured with the rest; neither compared nor applied.
    tagSOGVsyncInfo vsync;
    // Not compared.
    tagSOGHDR hdr;
    int32_t imageQualityMode = 0;

    // Layers, brightness, colour, split lines, precise colour and picture mode; vsync and HDR do
    // not count.
    bool operator==(const tagSPresetSceneOGInfo& other) const;

    // A snapshot's precise colour management is on until a screen says otherwise.
    static tagSOGPreciseColorManagement enabledPreciseColor()
    {
        tagSOGPreciseColorManagement record;
        record.enable = 1;
        return record;
    }
};

// One preset of a screen: its id (0 to 1999), whether its content is in memory, whether loading it
// also applies brightness and colour, its name and its snapshot. A record whose valid flag is 0 is a
// placeholder known only by its id: its file has not been read yet.
class CPresetSceneInfo {
public:
    using InputPortColorTable = std::map<tagSBoardKey, std::vector<tagSInputBoardPortColorAndBrightData>>;

    CPresetSceneInfo() = default;
    CPresetSceneInfo(const CPresetSceneInfo&) = default;
    CPresetSceneInfo& operator=(const CPresetSceneInfo&) = default;

    // Id, valid flag, name, snapshot and input-port table; the load-colour-and-bright flag does not count.
    bool operator==(const CPresetSceneInfo& other) const;

    // Each setter returns whether the stored value changed.
    bool setID(uint16_t id);
    uint32_t getID() const { return m_id; }
    bool setValidFlag(uint8_t valid);
    uint8_t getValidFlag() const { return m_validFlag; }
    bool setLoadColorAndBrightParam(uint8_t load);
    uint32_t getLoadColorAndBrightParam() const { return m_loadColorAndBright; }
    bool setName(const std::string& name);
    std::string getName() const { return m_name; }

    // Makes the record a valid preset of `id` holding `info`; name and flags other than the valid
    // flag stay.
    const tagSPresetSceneOGInfo& save(uint16_t id, const tagSPresetSceneOGInfo& info);
    tagSPresetSceneOGInfo getOutputGroupInfo() const { return m_ogInfo; }
    const tagSPresetSceneOGInfo& saveOutputGroupInfo(const tagSPresetSceneOGInfo& info);

    const InputPortColorTable& getInputPortColorTable() const { return m_inputPortColor; }
    InputPortColorTable& inputPortColorTable() { return m_inputPortColor; }

private:
    uint32_t m_id = 0;
    uint8_t m_validFlag = 0;
    uint32_t m_loadColorAndBright = 0;
    std::string m_name;
    tagSPresetSceneOGInfo m_ogInfo;
    InputPortColorTable m_inputPortColor;
};
