/*
 * Holds what card answers share: the card list of a push, its merging with a later push, the
 * common record header and the reading of a request's cards. Cards from setSubBoards and
 * takeInScope stay in the order given until _getSubBoards sorts them and drops repeats.
 */
#include "module/base/detectAnswer/CDetectSubBoard.h"

#include "core/interface/SDetect.h"

#include <utility>

namespace {
constexpr uint32_t kRecordMagic = 0xABABABAB;
constexpr std::size_t kRequestCountOffset = 18;
constexpr std::size_t kRequestEntriesOffset = 22;
constexpr std::size_t kRequestEntryLength = 4;
}  // namespace

CDetectSubBoard::CDetectSubBoard(std::string className) : IDataToHost(std::move(className)) {}

bool CDetectSubBoard::setSubBoards(const std::list<SBoard>& boards)
{
    m_subBoards = boards;
    return true;
}

std::list<SBoard> CDetectSubBoard::_getSubBoards()
{
    // The sort has to come first because unique drops only equal neighbours: slots 3, 1, 3 of one
    // board type become 1, 3, 3 and then 1, 3.
    m_subBoards.sort();
    m_subBoards.unique();
    return m_subBoards;
}

bool CDetectSubBoard::takeInScope(IDataToHost& later)
{
    const auto* cards = dynamic_cast<const CDetectSubBoard*>(&later);
    // Two empty lists pass this check, and the insert below then adds nothing.
    if (cards == nullptr || m_subBoards.empty() != cards->m_subBoards.empty()) {
        return false;
    }
    m_subBoards.insert(m_subBoards.end(), cards->m_subBoards.begin(), cards->m_subBoards.end());
    return true;
}

bool CDetectSubBoard::writeRecordHeader(CAbsDetect& answer, uint16_t answerId, uint16_t totalLength,
                                        uint32_t elementSize, uint8_t count, uint8_t kind)
{
    if (answer.safeGetCastData(0, kRecordHeaderLength) == nullptr) {
        return false;
    }
    return answer.putU32(0, kRecordMagic) && answer.putU16(4, answerId) && answer.putU16(6, totalLength) &&
           answer.putU32(8, elementSize) && answer.putU8(12, count) && answer.putU8(16, kind);
}

std::list<SBoard> CDetectSubBoard::requestedSubBoards(const SDetect* request)
{
    std::list<SBoard> boards;
    if (request == nullptr) {
        return boards;
    }
    const uint8_t count = request->u8(kRequestCountOffset);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kRequestEntriesOffset + kRequestEntryLength * i;
        // The count byte alone does not decide: a count of 3 in a request of 30 bytes yields the
        // entries at 22 and 26, and the one at 30 ends the loop.
        if (!request->has(at, kRequestEntryLength)) {
            break;
        }
        boards.push_back(SBoard{request->u16(at), static_cast<ESubBoardID>(request->u8(at + 2))});
    }
    return boards;
}
