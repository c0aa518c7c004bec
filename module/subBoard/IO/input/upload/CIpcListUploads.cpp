/*
 * Splits a camera list into several answers by giving the object one slice at a time and running
 * the inherited fill on each. Both overrides copy the full list first, because the slices
 * overwrite the member it came from. That member is not restored, so the list has to be set again
 * before the next fill.
 */
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"

#include <iterator>

namespace {
// Fills `object` once per part of `list`: whole parts of `per` cameras, then the rest. `hold`
// makes a part the object's list; `fill` runs the plain one-answer fill.
template <class Hold, class Fill>
CBaseFrame::FrameList fillInParts(const std::vector<tagSVibIpcInfo>& list, std::size_t per, Hold hold, Fill fill)
{
    CBaseFrame::FrameList frames;
    auto take = [&](std::size_t from, std::size_t count) {
        const auto first = list.begin() + static_cast<std::ptrdiff_t>(from);
        hold(std::vector<tagSVibIpcInfo>(first, first + static_cast<std::ptrdiff_t>(count)));
        CBaseFrame::FrameList part = fill();
        frames.insert(frames.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    };
    // With 45 cameras and per = 20, whole is 2: parts of 20 and 20, then a rest of 5. Here per
    // must not be 0.
    const std::size_t whole = list.size() / per;
    for (std::size_t k = 0; k < whole; ++k) {
        take(k * per, per);
    }
    if (list.size() % per != 0) {
        take(whole * per, list.size() % per);
    }
    return frames;
}
}  // namespace

CBaseFrame::FrameList CUpload0085::fillFrame(bool last)
{
    const std::vector<tagSVibIpcInfo> list = m_list;
    // Each part is filled with the same `last` value.
    return fillInParts(
        list, kCamerasPerAnswer, [this](std::vector<tagSVibIpcInfo> part) { m_list = std::move(part); },
        [this, last] { return IDataToHost::fillFrame(last); });
}

void CUpload38b1::SetVibIpcs(std::vector<tagSVibIpcInfo> list)
{
    m_record.ipcs = std::move(list);
    m_record.slot = 0;
    m_record.boardType = 0;
}

CBaseFrame::FrameList CUpload38b1::fillFrame(bool last)
{
    const std::vector<tagSVibIpcInfo> list = m_record.ipcs;
    return fillInParts(
        list, kCamerasPerAnswer, [this](std::vector<tagSVibIpcInfo> part) { SetVibIpcs(std::move(part)); },
        [this, last] { return IDataToHost::fillFrame(last); });
}
