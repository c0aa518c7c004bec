#pragma once

// STAND-INS until the preset answers land: the push twins of the screens' scene groups (0x004F,
// 0x03B9), their number (0x0045), the cyclic playback state (0x005A), the valid presets (0x0046)
// and one preset's name and load parameters (0x0047, 0x02B9) and content (0x0048). A fill records
// what it would report and pushes nothing; the presets replace these classes in place, keeping
// the names and the setters.

#include "module/og/outputGroup/CScreenPushStandIn.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

VORA_SCREEN_PUSH_STAND_IN(CUpload0045, CScreenPushStandIn, 0x0045);
VORA_SCREEN_PUSH_STAND_IN(CUpload005a, CScreenPushStandIn, 0x005a);
VORA_SCREEN_PUSH_STAND_IN(CUpload0046, CScreenPushStandIn, 0x0046);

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

// One answer per (screen, preset id) pair of its item list.
class CPresetItemPushStandIn : public CScreenPushStandIn {
public:
    using Item = std::pair<SScreenGroupId, uint16_t>;

    using CScreenPushStandIn::CScreenPushStandIn;
    // Replaces the item list.
    void setPushItems(std::vector<Item> items);
    // Records "<class name> og<screen> scene<id>" for each item, in order.
    FrameList fillFrame(bool last) override;

private:
    std::mutex m_itemMutex;
    std::vector<Item> m_items;
};

VORA_SCREEN_PUSH_STAND_IN(CUpload0047, CPresetItemPushStandIn, 0x0047);
VORA_SCREEN_PUSH_STAND_IN(CUpload02b9, CPresetItemPushStandIn, 0x02b9);
VORA_SCREEN_PUSH_STAND_IN(CUpload0048, CPresetItemPushStandIn, 0x0048);
