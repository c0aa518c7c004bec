#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"
#include "module/og/presetScenes/PresetAnswerSupport.h"

#include <mutex>
#include <string>
#include <vector>

// Layout names of answer 0x0047 (their sizes in bytes).
struct tagSAnsPresetSceneNameBlockHeader {
    static constexpr std::size_t kSize = 32;
};
struct tagSAnsPresetSceneNameSubBlock {
    static constexpr std::size_t kSize = 70;
    static constexpr std::size_t kNameSize = 64;
};

// Answer 0x0047: names of presets of one screen in fixed 64-byte fields, with the
// load-colour-and-brightness flag; one 70-byte sub-block per preset.
class CDetect0047 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0047;

    explicit CDetect0047(std::string className = "CDetect0047");
    uint32_t doDetect() override;
    // The (screen, preset) pairs to answer: those of the query.
    virtual std::vector<presetanswer::SPresetPair> getPresetSceneInfoName();
};

// Push of 0x0047: one answer per pair of its list.
class CUpload0047 : public CDetect0047 {
public:
    explicit CUpload0047(std::string className = "CUpload0047");
    void setPushItems(std::vector<presetanswer::SPresetPair> items);
    std::vector<presetanswer::SPresetPair> getPresetSceneInfoName() override;
    FrameList fillFrame(bool last) override;
    bool mergePushData(IDataToHost* other) override;

private:
    std::mutex m_itemMutex;
    std::vector<presetanswer::SPresetPair> m_items;
};

// Answer 0x02B9: the names of 0x0047 in counted form, whole, with the flag.
class CDetect02b9 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x02B9;

    struct tagSAnsPresetSceneNameBlockHeader {
        static constexpr std::size_t kSize = 32;
    };
    struct tagSAnsPresetSceneSubBlockHeader {
        static constexpr std::size_t kSize = 12;
    };
    struct tagSAnsPresetSceneName {
        static constexpr std::size_t kSize = 12;
    };

    explicit CDetect02b9(std::string className = "CDetect02b9");
    uint32_t doDetect() override;
    virtual std::vector<presetanswer::SPresetPair> getPresetSceneInfoName();
};

// Push of 0x02B9: one answer per pair of its list.
class CUpload02b9 : public CDetect02b9 {
public:
    explicit CUpload02b9(std::string className = "CUpload02b9");
    void setPushItems(std::vector<presetanswer::SPresetPair> items);
    std::vector<presetanswer::SPresetPair> getPresetSceneInfoName() override;
    FrameList fillFrame(bool last) override;
    bool mergePushData(IDataToHost* other) override;

private:
    std::mutex m_itemMutex;
    std::vector<presetanswer::SPresetPair> m_items;
};
