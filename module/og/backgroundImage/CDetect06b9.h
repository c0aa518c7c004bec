#pragma once

#include "module/og/backgroundImage/CDetect003c.h"

// Answer 0x06b9: per asked picture a block of variable length with the full name, the thumbnail
// folder and the thumbnail file names.
class CDetect06b9 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x06b9;
    // More ids than this in one query are not answered.
    static constexpr std::size_t kMaxIds = 90;

    explicit CDetect06b9(std::string className);
    uint32_t doDetect() override;
    virtual std::shared_ptr<COutputGroup> getOutputGroupsImageInfo(std::vector<uint8_t>& ids);
};

class CUpload06b9 : public CDetect06b9, public CBackgroundImageAnswerIds {
public:
    explicit CUpload06b9(std::string className = "CUpload06b9") : CDetect06b9(std::move(className)) {}
    std::shared_ptr<COutputGroup> getOutputGroupsImageInfo(std::vector<uint8_t>& ids) override
    {
        return pushedIds(ids);
    }
};
