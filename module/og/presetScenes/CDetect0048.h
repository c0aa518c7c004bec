#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"
#include "module/og/presetScenes/PresetAnswerSupport.h"

#include <mutex>
#include <string>
#include <vector>

// Layout names of answer 0x0048 (their sizes in bytes).
struct tagSAnSPresetSceneOGInfoBlockHeader {
    static constexpr std::size_t kSize = 32;
};
struct tagSOGPresetSceneSubBlock {
    static constexpr std::size_t kSize = 52;
};

// Answer 0x0048: the layers stored in one preset of one screen, one 52-byte block per layer.
class CDetect0048 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0048;

    explicit CDetect0048(std::string className = "CDetect0048");
    uint32_t doDetect() override;
    // The (screen, preset) pair of the query: payload byte 18 and bytes 19-20.
    virtual std::vector<presetanswer::SPresetPair> getPresetSceneInfo();
};

// Push of 0x0048: one answer per pair of its list.
class CUpload0048 : public CDetect0048 {
public:
    explicit CUpload0048(std::string className = "CUpload0048");
    void setPushItems(std::vector<presetanswer::SPresetPair> items);
    std::vector<presetanswer::SPresetPair> getPresetSceneInfo() override;
    FrameList fillFrame(bool last) override;
    bool mergePushData(IDataToHost* other) override;

private:
    std::mutex m_itemMutex;
    std::vector<presetanswer::SPresetPair> m_items;
};
