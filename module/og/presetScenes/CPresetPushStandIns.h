#pragma once

// STAND-INS until the scene-group answers land: the push twins of the screens' scene groups
// (0x004F, 0x03B9), their number (0x0045) and the cyclic playback state (0x005A). A fill records
// what it would report and pushes nothing; the scene-group answers replace these classes in place,
// keeping the names and the setters.

#include "module/og/outputGroup/CScreenPushStandIn.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

VORA_SCREEN_PUSH_STAND_IN(CUpload0045, CScreenPushStandIn, 0x0045);
VORA_SCREEN_PUSH_STAND_IN(CUpload005a, CScreenPushStandIn, 0x005a);

// The scene groups of one screen.
class CPresetGroupPushStandIn : public CScreenPushStandIn {
public:
    using CScreenPushStandIn::CScreenPushStandIn;
    // The screen and the groups the next fill reports.
    void setPushParam(SScreenGroupId screen, const std::vector<tagSOGPresetSceneGroup>& groups);

protected:
    // "og<id> groups<a>,<b>" with the group ids.
    std::string describeFill() const override;

private:
    mutable std::mutex m_groupMutex;
    std::vector<tagSOGPresetSceneGroup> m_groups;
};

VORA_SCREEN_PUSH_STAND_IN(CUpload004f, CPresetGroupPushStandIn, 0x004f);
VORA_SCREEN_PUSH_STAND_IN(CUpload03b9, CPresetGroupPushStandIn, 0x03b9);
