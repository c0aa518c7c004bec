#pragma once

// The scene-group answers of the screens and their push twins: the group ids of each screen
// (0x0045), the groups of one screen with their scene lists in the older fixed-name form (0x004F)
// and in the counted form (0x03B9), and the cyclic playback state of each screen (0x005A).

#include "module/og/outputGroup/CDetectOutputGroup.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// 0x0045: per requested screen its id, the number of its scene groups and their ids.
class CDetect0045 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0045;
    explicit CDetect0045(std::string className = "CDetect0045");
    uint32_t doDetect() override;
};

// Base of 0x004F and 0x03B9: the screen and the groups the answer reports.
class CDetectSceneGroupList : public CDetectOutputGroup {
public:
    // Payload byte 18: the screen; bytes 22-23: the count; from byte 24 the 16-bit group ids.
    static constexpr std::size_t kScreenOffset = 18;
    static constexpr std::size_t kCountOffset = 22;
    static constexpr std::size_t kIdsOffset = 24;

    using CDetectOutputGroup::CDetectOutputGroup;
    // The requested groups that the screen has, in request order. The count is cut to the ids the
    // query holds: an id past its end is never read.
    virtual bool getPresetSceneGroups(SScreenGroupId& screen, std::vector<tagSOGPresetSceneGroup>& groups);
};

// 0x004F: the groups with a name field of 32 bytes and their scene entries.
class CDetect004f : public CDetectSceneGroupList {
public:
    static constexpr uint16_t kAnswerId = 0x004F;
    static constexpr std::size_t kGroupBlockSize = 50;
    static constexpr std::size_t kNameFieldSize = 32;
    static constexpr std::size_t kSceneEntrySize = 8;
    explicit CDetect004f(std::string className = "CDetect004f");
    uint32_t doDetect() override;
};

// 0x03B9: the groups with counted names of any length and their scene entries.
class CDetect03b9 : public CDetectSceneGroupList {
public:
    static constexpr uint16_t kAnswerId = 0x03B9;
    static constexpr std::size_t kRecordHeaderSize = 20;
    static constexpr std::size_t kSceneListHeaderSize = 16;
    static constexpr std::size_t kSceneEntrySize = 8;
    explicit CDetect03b9(std::string className = "CDetect03b9");
    uint32_t doDetect() override;
};

// 0x005A: per requested screen the state of its flagged group (or of its last group).
class CDetect005a : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x005A;
    static constexpr std::size_t kEntrySize = 16;
    explicit CDetect005a(std::string className = "CDetect005a");
    uint32_t doDetect() override;
};

class CUpload0045 : public CUploadOutputGroupAnswer<CDetect0045> {
public:
    explicit CUpload0045(std::string className = "CUpload0045") : CUploadOutputGroupAnswer(std::move(className)) {}
};

class CUpload005a : public CUploadOutputGroupAnswer<CDetect005a> {
public:
    explicit CUpload005a(std::string className = "CUpload005a") : CUploadOutputGroupAnswer(std::move(className)) {}
};

// Push twin of a scene-group list answer: one screen and the groups its creator set. Set before
// the push is handed over, read only by its fill.
template <class Detect>
class CUploadSceneGroupList : public Detect {
public:
    using Detect::Detect;
    // Keeps the screen and a copy of the groups.
    void setPushParam(SScreenGroupId screen, const std::vector<tagSOGPresetSceneGroup>& groups)
    {
        m_screen = screen;
        m_groups = groups;
    }
    // Keeps the screen and, when it exists, all its groups; otherwise the groups stay as they were.
    void setOutputGroups(SScreenGroupId screen);
    bool getPresetSceneGroups(SScreenGroupId& screen, std::vector<tagSOGPresetSceneGroup>& groups) override
    {
        screen = m_screen;
        groups = m_groups;
        return true;
    }

private:
    SScreenGroupId m_screen{0};
    std::vector<tagSOGPresetSceneGroup> m_groups;
};

class CUpload004f : public CUploadSceneGroupList<CDetect004f> {
public:
    explicit CUpload004f(std::string className = "CUpload004f") : CUploadSceneGroupList(std::move(className)) {}
};

class CUpload03b9 : public CUploadSceneGroupList<CDetect03b9> {
public:
    explicit CUpload03b9(std::string className = "CUpload03b9") : CUploadSceneGroupList(std::move(className)) {}
};
