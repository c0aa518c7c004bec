#pragma once

#include "core/interface/IDataToHost.h"
#include "module/og/presetScenes/PresetAnswerSupport.h"

#include <string>
#include <vector>

// Layout names of answer 0x004E (their sizes in bytes).
struct tagSAnsMultiPresetSceneOGInfoBlockHeader {
    static constexpr std::size_t kSize = 32;
};
struct tagSAnsMultiPresetSceneOGInfoSubBlockHeader {
    static constexpr std::size_t kSize = 8;
};

// Answer 0x004E: the layers of up to ten presets of one screen. A preset is sent whole or not at
// all: what does not fit whole is left out with every preset after it.
class CDetect004e : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x004E;

    struct SOGPresetSceneLayerSubBlockData {
        static constexpr std::size_t kSize = 56;
    };

    explicit CDetect004e(std::string className = "CDetect004e");
    uint32_t doDetect() override;
    // The (screen, preset) pairs of the query.
    virtual std::vector<presetanswer::SPresetPair> getPresetSceneInfo();
};

// Push of 0x004E: one answer for its whole list.
class CUpload004e : public CDetect004e {
public:
    explicit CUpload004e(std::string className = "CUpload004e");
    void setPushItems(std::vector<presetanswer::SPresetPair> items) { m_items = std::move(items); }
    std::vector<presetanswer::SPresetPair> getPresetSceneInfo() override { return m_items; }

private:
    // Set by the creator before the push is handed over; read only by the fill afterwards.
    std::vector<presetanswer::SPresetPair> m_items;
};
