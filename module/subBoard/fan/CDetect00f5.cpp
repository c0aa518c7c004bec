/*
 * Builds the fan answer 0x00F5 and the board temperature answer 0x00F6 as a 32-byte header
 * followed by fixed-size records. Both doDetect methods get their boards from the virtual
 * getFanBoards, write the header, append records while the buffer has room, and fill in count and
 * length last. The CDetect classes list the boards the host asked for, the CUpload classes list
 * the available ones.
 */
#include "module/subBoard/fan/CDetect00f5.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/subBoard/fan/CUpload00f5.h"
#include "module/subBoard/fan/CUpload00f6.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect00f5> s_register00f5("CDetect00f5");
CObjectFactory::Register1<CUpload00f5> s_registerUpload00f5("CUpload00f5");
CObjectFactory::Register1<CDetect00f6> s_register00f6("CDetect00f6");
CObjectFactory::Register1<CUpload00f6> s_registerUpload00f6("CUpload00f6");

constexpr uint32_t kMagic = 0xABABABAB;
constexpr std::size_t kHeader = 32;

// Every available fan-control board, then every available back board.
std::list<SBoard> availableFanBoards()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    std::list<SBoard> boards;
    for (CFanCtrlBoardSimulator* board : device->getSubBoardSimulators<CFanCtrlBoardSimulator*>(1)) {
        boards.push_back(board->getBoardKey());
    }
    for (CBackBoardSimulator* board : device->getSubBoardSimulators<CBackBoardSimulator*>(1)) {
        boards.push_back(board->getBoardKey());
    }
    return boards;
}

// Leaves out the total length at offset 6 and the record count at 12, which are known only after
// the records have been written.
void writeHeader(CAbsDetect& answer, uint16_t id, uint32_t recordSize, uint8_t reason)
{
    answer.putU32(0, kMagic);
    answer.putU16(4, id);
    answer.putU32(8, recordSize);
    answer.putU8(14, reason);
}
}  // namespace

CDetect00f5::CDetect00f5(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect00f5::getFanBoards()
{
    return requestedSubBoards(m_detectData);
}

uint32_t CDetect00f5::doDetect()
{
    // The virtual call is what separates a requested answer from an upload; the rest of the method
    // is the same for both. Fan-control boards are written before back boards, whatever their
    // order in the list.
    const std::list<SBoard> wanted = getFanBoards();
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    const auto fanBoards = device->getSubBoardSimulators<CFanCtrlBoardSimulator*>(wanted, 1);
    const auto backBoards = device->getSubBoardSimulators<CBackBoardSimulator*>(wanted, 1);
    writeHeader(*this, kAnswerId, kRecordSize, CFpgaFanSimulator::getFanWorkModelChangeReason());
    uint16_t records = 0;
    // Appends one record, the third one for instance at 32 + 32 x 2 = 96. When the buffer has no
    // room the fan is skipped and `records` stays put, so count and length match what was really
    // written.
    auto writeFan = [&](uint16_t slot, uint8_t type, uint8_t number, const CFpgaFanSimulator& fan) {
        const std::size_t at = kHeader + kRecordSize * records;
        if (safeGetCastData(at, kRecordSize) == nullptr) {
            return;
        }
        putU16(at, slot);
        putU8(at + 2, type);
        putU8(at + 8, number);
        putU8(at + 12, fan.GetFanValid() ? 1 : 0);
        putU8(at + 13, 0);
        putU16(at + 14, CFanCtrlBoardSimulator::GetFanMaxSpeedByModel(0));
        putU16(at + 21, static_cast<uint16_t>(fan.GetFanRunSpeed()));
        putU8(at + 23, fan.GetFanWorkMode());
        ++records;
    };
    for (CFanCtrlBoardSimulator* board : fanBoards) {
        uint8_t number = 0;
        for (const CFanCtrlBoardSimulator::Fan& fan : board->GetFanBoardFansInfo()) {
            // Numbers restart at 0 on each board and follow the place in the board's list, so the
            // slot is needed to tell fans of different boards apart.
            writeFan(board->GetSlot(), board->GetBoardType(), number++, fan);
        }
    }
    for (CBackBoardSimulator* board : backBoards) {
        const auto fans = board->GetFansInfo();
        for (std::size_t i = 0; i < fans.size(); ++i) {
            // Back-board fans are shown by their own number, not by their place in the list.
            const uint8_t id = fans[i].GetFanListId();
            // Slot and type are derived from the fan id, not taken from the back board that
            // reports the fan.
            const auto [slot, type] = CFpgaFanSimulator::GetFanSlotByFanId(id);
            writeFan(slot, type, CFpgaFanSimulator::GetWebFanIdByArmFanId(id), fans[i]);
        }
    }
    spdlog::info("detectf5 fanCnt = {}", records);
    putU16(12, records);
    // Three fans give 32 + 3 x 32 = 128; with no fans the answer is the bare 32-byte header.
    const auto length = static_cast<uint32_t>(kHeader + kRecordSize * records);
    putU16(6, static_cast<uint16_t>(length));
    return length;
}

std::list<SBoard> CUpload00f5::getFanBoards()
{
    return availableFanBoards();
}

CDetect00f6::CDetect00f6(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect00f6::getFanBoards()
{
    return requestedSubBoards(m_detectData);
}

// Asks for fan-control boards only, so back boards in the list add no records. The reason byte has
// no use here and is sent as 0.
uint32_t CDetect00f6::doDetect()
{
    const auto fanBoards =
        CDeviceSimulator::getInstance()->getSubBoardSimulators<CFanCtrlBoardSimulator*>(getFanBoards(), 1);
    writeHeader(*this, kAnswerId, kRecordSize, 0);
    uint16_t records = 0;
    for (CFanCtrlBoardSimulator* board : fanBoards) {
        for (const auto& [key, temps] : board->GetFanBoardTempInfo()) {
            const std::size_t at = kHeader + kRecordSize * records;
            // The break leaves only the inner loop; a following board repeats this test at the
            // same offset, as `records` has not moved.
            if (safeGetCastData(at, kRecordSize) == nullptr) {
                break;
            }
            putU16(at, board->GetSlot());
            putU8(at + 2, board->GetBoardType());
            putU8(at + 8, key);
            putU8(at + 12, temps.status);
            // Sent in hundredths: 36.5 becomes 3650. Rounding matters because 0.29 x 100 comes out
            // just below 29 and a plain cast would give 28. Zero and negative values are sent as
            // 0, since a negative one would wrap to a huge unsigned number.
            const double scaled = static_cast<double>(temps.temperature) * 100.0;
            putU32(at + 16, scaled > 0.0 ? static_cast<uint32_t>(std::lround(scaled)) : 0);
            ++records;
        }
    }
    putU16(12, records);
    const auto length = static_cast<uint32_t>(kHeader + kRecordSize * records);
    putU16(6, static_cast<uint16_t>(length));
    return length;
}

std::list<SBoard> CUpload00f6::getFanBoards()
{
    // The same list as for 0x00F5, back boards included; doDetect passes over those.
    return availableFanBoards();
}
