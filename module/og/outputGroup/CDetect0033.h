#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class COutputGroup;

// The kind of screen item whose ids answer 0x0033 lists.
enum EOGParamCntType : uint8_t {
    EBackgroundImage = 1,
    osd = 2,
    EOsdPictureImage = 3,
    outputPort = 8,
    layer = 9,
};

// The ids of the items of one kind, per screen in ascending screen id.
struct SOGParamIdSet {
    uint8_t kind = 0;
    std::map<SScreenGroupId, std::vector<uint32_t>> ids;
};

// Answer 0x0033: for one kind of screen item, the ids of the items each named screen holds.
class CDetect0033 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0033;

    explicit CDetect0033(std::string className);
    uint32_t doDetect() override;
    // The query's kind and screens (the request block at payload byte 18, the screen entries from
    // byte 42).
    virtual SOGParamIdSet getOutputGroupParamID();

    // The ids of `screen`'s items of `kind`, in the screen's order; `logPrefix` starts each id's log line.
    static std::vector<uint32_t> itemIds(COutputGroup& screen, uint8_t kind, const std::string& logPrefix);
};

// Push of 0x0033: the id list of the one screen of its last successful setParamID.
class CUpload0033 : public CDetect0033, public CUploadOutputGrpoup {
public:
    explicit CUpload0033(std::string className = "CUpload0033");
    std::vector<SScreenGroupId> getOutputGroups() override { return _getOutputGroups(); }
    SOGParamIdSet getOutputGroupParamID() override { return m_set; }
    // Replaces the stored set by the current ids of `kind` of `screen`; a missing screen leaves it.
    void setParamID(const EOGParamCntType& kind, const SScreenGroupId& screen);

private:
    SOGParamIdSet m_set;
};
