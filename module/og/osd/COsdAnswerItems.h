#pragma once

#include "core/interface/CAbsDetect.h"
#include "core/interface/SDetect.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the text and picture item answers share: reading the items a query or a push names, and the
// field writers of their records. `Model` is the screen's text or picture item model, reached
// through `modelOf(screen)`; both models answer `getOsdInfo(id, info)`.
namespace osdanswer {

template <typename Info>
using ScreenItems = std::vector<std::pair<SScreenGroupId, Info>>;

// The items a query names: screen at byte 18, count at 22 (at most maxIds, else none), ids as u16
// from byte 24. Ids the screen does not hold are left out.
template <typename Info, typename ModelOf>
ScreenItems<Info> queriedItems(const SDetect* request, uint16_t maxIds, const char* what, ModelOf modelOf)
{
    ScreenItems<Info> items;
    if (request == nullptr) {
        return items;
    }
    const uint16_t count = request->u16(22);
    if (count > maxIds) {
        spdlog::error("{}: cnt = {}", what, count);
        return items;
    }
    const SScreenGroupId id(request->u8(18));
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    for (uint16_t i = 0; i < count && screen != nullptr; ++i) {
        Info info;
        if (modelOf(*screen)->getOsdInfo(SOsdId(static_cast<uint8_t>(request->u16(24 + 2 * i))), info)) {
            items.emplace_back(id, std::move(info));
        }
    }
    return items;
}

// The items of (screen, item) pairs a push names; a pair whose screen or item is gone is left out.
template <typename Info, typename ModelOf>
ScreenItems<Info> pairedItems(const std::vector<std::pair<SScreenGroupId, SOsdId>>& pairs, ModelOf modelOf)
{
    ScreenItems<Info> items;
    for (const auto& [id, osd] : pairs) {
        const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
        Info info;
        if (screen != nullptr && modelOf(*screen)->getOsdInfo(osd, info)) {
            items.emplace_back(id, std::move(info));
        }
    }
    return items;
}

// A text cut to the field, the rest of the field left zero.
inline void putText(CAbsDetect& answer, std::size_t offset, const std::string& text, std::size_t field)
{
    answer.putBytes(offset, reinterpret_cast<const uint8_t*>(text.data()), std::min(text.size(), field));
}

inline void putRect(CAbsDetect& answer, std::size_t offset, const tagSOGOsdRect& rect)
{
    answer.putU16(offset, rect.x);
    answer.putU16(offset + 2, rect.y);
    answer.putU16(offset + 4, rect.width);
    answer.putU16(offset + 6, rect.height);
}

}  // namespace osdanswer
