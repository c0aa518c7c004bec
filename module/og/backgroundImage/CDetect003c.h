#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class COutputGroup;

// What the background-picture answers share: the screen and picture ids they report (from the
// query, or on a push twin as the pushing code set them), and where a picture's thumbnails lie.
class CBackgroundImageAnswerIds {
public:
    virtual ~CBackgroundImageAnswerIds() = default;
    // The screen becomes `screen`, the ids a copy of `ids`.
    void setBkgParamIds(const std::shared_ptr<COutputGroup>& screen, const std::vector<uint8_t>& ids);
    // The screen becomes `screen`; the ids of all its pictures are appended.
    void setBkgParamIds(const std::shared_ptr<COutputGroup>& screen);
    std::shared_ptr<COutputGroup> pushedIds(std::vector<uint8_t>& ids) const;

    // {thumbnail root}/{screen id}/{picture id}.
    static std::string thumbnailFolder(uint8_t screenId, uint8_t imageId);
    // The regular files of a folder, by name.
    static std::vector<std::string> filesOf(const std::string& folder);
    // The picture's shown flag in the answers: the model's value when it is the current one and shown.
    static uint8_t shownFlag(const COutputGroup& screen, uint8_t imageId);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<COutputGroup> m_screen;
    std::vector<uint8_t> m_ids;
};

namespace Obsolete {
// Answer 0x003c: one 304-byte record per asked picture the screen holds, names and paths cut to
// fixed widths.
class CDetect003c : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x003c;
    static constexpr uint32_t kRecordSize = 304;

    explicit CDetect003c(std::string className);
    uint32_t doDetect() override;
    // The screen to report (null: none) and the picture ids, in order.
    virtual std::shared_ptr<COutputGroup> getOutputGroupsImageInfo(std::vector<uint8_t>& ids);
};

class CUpload003c : public CDetect003c, public CBackgroundImageAnswerIds {
public:
    explicit CUpload003c(std::string className = "CUpload003c") : CDetect003c(std::move(className)) {}
    std::shared_ptr<COutputGroup> getOutputGroupsImageInfo(std::vector<uint8_t>& ids) override
    {
        return pushedIds(ids);
    }
};
}  // namespace Obsolete
