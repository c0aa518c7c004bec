#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"

#include <utility>

namespace {
constexpr uint8_t kSubHeaderMark = 0xAB;

uint32_t writeSubHeader(CAbsDetect& answer, uint16_t answerId)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (!answer.putU8(i, kSubHeaderMark)) {
            return 0;
        }
    }
    if (!answer.putU16(4, answerId) || !answer.putU16(6, CDetectStandIn::kSubHeaderLength)) {
        return 0;
    }
    return CDetectStandIn::kSubHeaderLength;
}

// The given cards that are live cards of one of the classes Ts.
template <class... Ts>
std::list<SBoard> liveCardsOf(const std::list<SBoard>& boards)
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    std::list<SBoard> kept;
    for (const SBoard& board : boards) {
        if (((device->getSubBoardSimulator<Ts*>(board.slot, board.type, 1) != nullptr) || ...)) {
            kept.push_back(board);
        }
    }
    return kept;
}
}  // namespace

CDetectStandIn::CDetectStandIn(std::string className, uint16_t answerId) : IDataToHost(std::move(className))
{
    m_answerId = answerId;
}

uint32_t CDetectStandIn::doDetect()
{
    return writeSubHeader(*this, m_answerId);
}

CDetectSubBoardStandIn::CDetectSubBoardStandIn(std::string className, uint16_t answerId)
    : CDetectSubBoard(std::move(className))
{
    m_answerId = answerId;
}

uint32_t CDetectSubBoardStandIn::doDetect()
{
    return writeSubHeader(*this, m_answerId);
}

CUploadOutBoardManager::CUploadOutBoardManager(std::string className) : CDetectSubBoardStandIn(std::move(className), 0)
{
}

bool CUploadOutBoardManager::setSubBoards(const std::list<SBoard>& boards)
{
    return CDetectSubBoardStandIn::setSubBoards(
        liveCardsOf<CVideoOutputBoardSimulator, CNetportOrFiberBoardSimulator>(boards));
}
