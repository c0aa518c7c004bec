/*
 * Turns the card list of an input-card query into SBoard entries. getInputBoards fetches the list
 * through requestedInputBoards and logs a count above the bound; the list itself has been cut by
 * then.
 */
#include "module/base/detectAnswer/CDetectInputBoard.h"

#include "core/interface/SDetect.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
constexpr std::size_t kCountOffset = 18;
constexpr std::size_t kEntriesOffset = 22;
constexpr std::size_t kEntryLength = 4;
}  // namespace

CDetectInputBoard::CDetectInputBoard(std::string className) : CDetectSubBoard(std::move(className)) {}

std::list<SBoard> CDetectInputBoard::getInputBoards()
{
    std::size_t requested = 0;
    std::list<SBoard> boards = requestedInputBoards(requested);
    if (requested > kMaxRequestedBoards) {
        spdlog::error("CDetectInputBoard::getInputBoards detectCnt Overload {}", requested);
    }
    return boards;
}

std::list<SBoard> CDetectInputBoard::requestedInputBoards(std::size_t& requested) const
{
    std::list<SBoard> boards;
    const SDetect* request = getDetectData();
    // A missing request gives a count of 0, which also keeps the loop below from touching the null
    // pointer.
    requested = request != nullptr ? request->u8(kCountOffset) : 0;
    // A count of 60 yields 45 boards, the last read from 22 + 4 * 44 = 198, while the caller still
    // sees 60.
    const std::size_t count = requested < kMaxRequestedBoards ? requested : kMaxRequestedBoards;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kEntriesOffset + kEntryLength * i;
        // The query command hands a zero-filled copy of 8234 bytes; a shorter view reads zeros too.
        boards.push_back(SBoard{request->u16(at), static_cast<ESubBoardID>(request->u8(at + 2))});
    }
    return boards;
}
