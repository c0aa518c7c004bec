/*
 * Lays out the parts common to the input-card answers and picks the ports they report. An answer
 * calls begin() first, reserve() ahead of each piece it writes, and end() last, because end()
 * replaces the provisional length that begin() stored. The functions keep no state of their own:
 * it sits in the answer and in the caller's offset and count.
 */
#include "module/subBoard/IO/input/detectAnswer/SInputAnswerBlock.h"

#include "core/interface/CAbsDetect.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "runtime/log/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

std::vector<SInputAnswerBlock::SCardPorts> SInputAnswerBlock::chooseCards(const std::list<SBoard>& keys)
{
    std::vector<SCardPorts> chosen;
    // The entries hold plain pointers to the device's cards and ports and own nothing.
    for (CInputBoardSimulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardSimulator*>(keys, 1)) {
        if (!card->getErrorCode().empty()) {
            continue;
        }
        SCardPorts entry{card, portsOf(*card)};
        if (!entry.ports.empty()) {
            chosen.push_back(std::move(entry));
        }
    }
    return chosen;
}

std::vector<CInputPortSimulator*> SInputAnswerBlock::portsOf(CInputBoardSimulator& card)
{
    std::vector<CInputPortSimulator*> ports = card.getPortSimulators<CInputPortSimulator*>();
    // The answers rely on this filter when they dereference getVideoSource() unchecked.
    std::erase_if(ports, [](const CInputPortSimulator* port) { return port->getVideoSource() == nullptr; });
    return ports;
}

bool SInputAnswerBlock::begin(CAbsDetect& answer, uint16_t answerId, uint32_t recordSize)
{
    uint8_t* header = answer.safeGetCastData(0, kHeaderLength);
    if (header == nullptr) {
        return false;
    }
    std::memset(header, 0, kHeaderLength);
    // The length starts at 32, which already fits an answer without records.
    return answer.putU32(0, kMagic) && answer.putU16(4, answerId) && answer.putU16(6, kHeaderLength) &&
           answer.putU32(8, recordSize);
}

uint32_t SInputAnswerBlock::end(CAbsDetect& answer, std::size_t length, std::size_t count)
{
    answer.putU16(6, static_cast<uint16_t>(length));
    answer.putU16(12, static_cast<uint16_t>(count));
    return static_cast<uint32_t>(length);
}

bool SInputAnswerBlock::reserve(CAbsDetect& answer, std::size_t offset, std::size_t size, const char* typeName)
{
    // Comparing with capacity - offset avoids a sum that could overflow, and testing the offset
    // first keeps the subtraction from wrapping. With capacity 100 and offset 90, size 10 fits and
    // 11 does not.
    const std::size_t capacity = answer.getCapacity();
    // Checked here first: a record that does not fit is the normal end of a full answer, which
    // the assertion line of safeGetCastData would report as a fault.
    if (offset > capacity || size > capacity - offset) {
        CLog::app_error("safeGetCastData_OffsetIncrement T Name {} this name{} offset{} maxLen{}", typeName,
                        answer.getClassName(), offset, capacity);
        return false;
    }
    // Size 0 occurs for an empty clip name and needs no pointer.
    if (size != 0) {
        std::memset(answer.safeGetCastData(offset, size), 0, size);
    }
    return true;
}

void SInputAnswerBlock::putPortIdentity(CAbsDetect& answer, std::size_t offset, const CInputBoardSimulator& card,
                                        const CInputPortSimulator& port)
{
    answer.putU16(offset, card.GetSlot());
    answer.putU8(offset + 2, static_cast<uint8_t>(card.GetBoardType()));
    answer.putU8(offset + 3, 0);
    answer.putU8(offset + 4, static_cast<uint8_t>(port.GetPortType()));
    answer.putU8(offset + 5, port.GetPortIdxToBoard());
}

void SInputAnswerBlock::putFixedText(CAbsDetect& answer, std::size_t offset, const std::string& text, std::size_t size)
{
    // Padding depends on reserve() having zeroed the field, as shorter text leaves the rest
    // untouched.
    const std::size_t copied = std::min(text.size(), size);
    if (copied == 0) {
        return;
    }
    answer.putBytes(offset, reinterpret_cast<const uint8_t*>(text.data()), copied);
}

uint16_t SInputAnswerBlock::rateOf(float hundredths)
{
    if (!(hundredths >= 1.0F)) {
        return 0;  // also a NaN
    }
    // Clamped before the cast, since converting a float beyond the target's range is undefined.
    // 5994.6 gives 5994 and 70000 gives 65535.
    return hundredths >= 65535.0F ? 65535 : static_cast<uint16_t>(hundredths);
}
