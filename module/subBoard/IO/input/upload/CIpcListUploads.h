#pragma once

#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Pushes of the IP-camera lists. A list of any length goes out as a series of answers of at most
// kCamerasPerAnswer cameras each (whole parts first, then the rest), so that no single answer
// grows with the number of cameras; an empty list sends nothing. After a fill the object holds
// the last part, not the whole list.

class CUpload0085 : public CDetect0085 {
public:
    static constexpr std::size_t kCamerasPerAnswer = 20;
    explicit CUpload0085(std::string className = "CUpload0085") : CDetect0085(std::move(className)) {}

    void SetVibIpcVerifyList(std::vector<tagSVibIpcInfo> list) { m_list = std::move(list); }
    std::vector<tagSVibIpcInfo> GetVibIpcVerifyList() override { return m_list; }
    FrameList fillFrame(bool last) override;

private:
    std::vector<tagSVibIpcInfo> m_list;
};

class CUpload38b1 : public CDetect38b1 {
public:
    static constexpr std::size_t kCamerasPerAnswer = 20;
    explicit CUpload38b1(std::string className = "CUpload38b1") : CDetect38b1(std::move(className)) {}

    // Replaces the cameras; the record's slot and board type become 0.
    void SetVibIpcs(std::vector<tagSVibIpcInfo> list);
    tagSVibIpcs GetVibIpcs() override { return m_record; }
    FrameList fillFrame(bool last) override;

private:
    tagSVibIpcs m_record;
};
