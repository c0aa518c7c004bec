#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"

#include <algorithm>
#include <utility>

namespace {
constexpr uint8_t kSubHeaderMark = 0xAB;
}

CDetectStandIn::CDetectStandIn(std::string className, uint16_t answerId) : IDataToHost(std::move(className))
{
    m_answerId = answerId;
}

uint32_t CDetectStandIn::doDetect()
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (!putU8(i, kSubHeaderMark)) {
            return 0;
        }
    }
    if (!putU16(4, m_answerId) || !putU16(6, kSubHeaderLength)) {
        return 0;
    }
    return kSubHeaderLength;
}

CDetectSubBoard::CDetectSubBoard(std::string className, uint16_t answerId)
    : CDetectStandIn(std::move(className), answerId)
{
}

void CDetectSubBoard::setSubBoards(const std::list<SBoard>& boards)
{
    m_subBoards = boards;
}

std::vector<SBoard> CDetectSubBoard::_getSubBoards()
{
    std::vector<SBoard> boards(m_subBoards.begin(), m_subBoards.end());
    std::sort(boards.begin(), boards.end());
    boards.erase(std::unique(boards.begin(), boards.end()), boards.end());
    return boards;
}

std::vector<SBoard> CDetectInputBoard::getInputBoards()
{
    return {};
}

void CUpload0035::setOutputPortAreas(const SScreenGroupId& id)
{
    m_groups = {id};
}

CUploadSubBoardManager::CUploadSubBoardManager(std::string className) : IDataToHost(std::move(className))
{
    addPushObj(&m_subBoardList);
    addPushObj(&m_temperatures);
}

void CUploadSubBoardManager::setSubBoards(const std::list<SBoard>& boards)
{
    m_temperatures.setSubBoards(boards);
}
