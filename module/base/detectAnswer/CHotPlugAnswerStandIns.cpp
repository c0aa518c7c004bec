/*
 * Both classes write the same 8 bytes through writeSubHeader, with the answer id given at
 * construction. The cards held by the card variant play no part in what it writes.
 */
#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"

#include <utility>

namespace {
constexpr uint8_t kSubHeaderMark = 0xAB;

uint32_t writeSubHeader(CAbsDetect& answer, uint16_t answerId)
{
    for (std::size_t i = 0; i < 4; ++i) {
        // A write that does not fit makes the answer 0 bytes long, even if earlier bytes are
        // already in the buffer.
        if (!answer.putU8(i, kSubHeaderMark)) {
            return 0;
        }
    }
    if (!answer.putU16(4, answerId) || !answer.putU16(6, CDetectStandIn::kSubHeaderLength)) {
        return 0;
    }
    return CDetectStandIn::kSubHeaderLength;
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
