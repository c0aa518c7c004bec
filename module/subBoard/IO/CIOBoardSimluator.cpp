#include "module/subBoard/IO/CIOBoardSimluator.h"

#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/audio/CAudioAnswers.h"
#include "module/subBoard/tagSBoardInfo.h"

#include <spdlog/spdlog.h>

#include <memory>

namespace {
constexpr uint8_t kAudioInBit = 0x08;
constexpr uint8_t kAudioOutBit = 0x80;

bool holdsDetailedVideoChange(const std::set<ESubBoardChangeFlag>& flags)
{
    return flags.lower_bound(SubBoardChange_Signal) != flags.upper_bound(SubBoardChange_Video12);
}
}  // namespace

CIOBoardSimluator::CIOBoardSimluator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                     CDeviceSimulator* device)
    : CSubBoardSimulator(slot, boardType, boardSet, valid, device)
{
}

CIOBoardSimluator::~CIOBoardSimluator()
{
    for (CAbstractPortSimulator* port : m_ports) {
        delete port;
    }
}

bool CIOBoardSimluator::updatePortsOrder()
{
    return CAbstractPortSimulator::orderPorts(m_ports, m_portLock);
}

void CIOBoardSimluator::init()
{
    for (CAbstractPortSimulator* port : getPortSimulators<CAbstractPortSimulator*>()) {
        port->init();
        for (CAbstractPortSimulator* sub : port->getSubPorts()) {
            sub->init();
        }
    }
}

std::set<ESubBoardChangeFlag> CIOBoardSimluator::updateSingle(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags = CSubBoardSimulator::updateSingle(record);
    if (record.chipIdx() == 0) {
        isAudioIn = (record.capabilities() & kAudioInBit) != 0;
        isAudioOut = (record.capabilities() & kAudioOutBit) != 0;
    }
    spdlog::debug("qmd_support slot is {} boardType is {} chipIdx is {} chipType is {} isAudioIn {} isAudioOut {}",
                  record.slot(), static_cast<int>(record.boardType()), record.chipIdx(), record.chipTypeByte(),
                  isAudioIn.load(), isAudioOut.load());
    const std::set<ESubBoardChangeFlag> video = updateVideoInfo(record);
    flags.insert(video.begin(), video.end());
    if (holdsDetailedVideoChange(flags)) {
        spdlog::info("tarvik updateSingle slot{} board{} boardInfoChangeFlag insert VIDEO_INFO", m_slot,
                     static_cast<int>(m_boardType));
        flags.insert(SubBoardChange_VideoInfo);
    }
    updateSubBoardOtherInfo(record);
    updateAllPortIdx();
    if (flags.count(SubBoardChange_VideoInfo) != 0) {
        auto answer = std::make_shared<CUpload0002>("CUpload0002");
        answer->setSubBoards({getBoardKey()});
        IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
    }
    if (flags.count(SubBoardChange_AudioInfo) != 0) {
        auto answer = std::make_shared<CUpload07d8>("CUpload07d8");
        answer->setSubBoards({getBoardKey()});
        IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
    }
    m_changeFlags.insert(flags.begin(), flags.end());
    return flags;
}

uint32_t CIOBoardSimluator::bytesToUIntLittleEndian(const uint8_t* p, std::size_t n)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < n && i < sizeof(value); ++i) {
        value |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return value;
}

uint32_t CIOBoardSimluator::roundToNearest(uint32_t v)
{
    return (v + 50U) / 100U * 100U;
}
