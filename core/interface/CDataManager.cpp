/*
 * Routes received frames to the parser singleton of their channel and passes outgoing frames to
 * the output manager, one at a time under a mutex. Input runs without a lock of its own, on the
 * thread that delivers the frame. The output manager is looked up again for each frame, so a frame
 * sent while there is none is logged and dropped.
 */
#include "core/interface/CDataManager.h"

#include "core/output/COutputBaseFrame.h"
#include "core/output/COutputManager.h"
#include "core/parser/CArmToRKParser.h"
#include "core/parser/CFtaParser.h"
#include "core/parser/CHtaParser.h"
#include "runtime/app/CCenterManager.h"

#include <spdlog/spdlog.h>

// The lambda runs at each send and not here, so building this object does not touch the centre
// manager.
CDataManager::CDataManager()
    : CDataManager([]() -> COutputManager* { return CCenterManager::getInstance()->getOutputManager(); })
{
}

CDataManager::CDataManager(OutputManagerSource outputManager)
    : m_startTime(std::chrono::steady_clock::now()), m_outputManager(std::move(outputManager))
{
}

CDataManager::~CDataManager()
{
    CHtaParser::releaseInstance();
    CFtaParser::releaseInstance();
}

// CBaseFrameFactory::frameCls sorts the same channels into naming schemes, so a new channel has to
// be entered in both. IIC7 has its own parser here but shares the FPGA naming there.
CDataManager::EInputParser CDataManager::inputParserOf(EFrameChannelType channel)
{
    switch (channel) {
        case FrameChannelType_HTA_LAN:
        case FrameChannelType_HTA_USB:
        case FrameChannelType_HTA_RS232:
        case FrameChannelType_FATA_RS232:
        case FrameChannelType_LATA_RS232: return EInputParser::Hta;
        case FrameChannelType_FTA_SPI:
        case FrameChannelType_FTA_LAN: return EInputParser::Fta;
        case FrameChannelType_IIC7: return EInputParser::ArmToRK;
        default: return EInputParser::None;
    }
}

int CDataManager::setInputFrame(const std::shared_ptr<SFrameWrapper>& frame)
{
    // A missing frame is treated like an unserved channel and ends in the same error log and
    // result 0.
    const EInputParser parser = frame ? inputParserOf(frame->channelType) : EInputParser::None;
    switch (parser) {
        case EInputParser::Hta: return CHtaParser::getInstance()->setInputFrame(frame);
        case EInputParser::Fta: return CFtaParser::getInstance()->setInputFrame(frame);
        case EInputParser::ArmToRK: return CArmToRKParser::getInstance()->setInputFrame(frame);
        case EInputParser::None: break;
    }
    spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "core/interface/DataManager", __LINE__);
    return 0;
}

void CDataManager::setOutputFrame(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (!frame) {
        spdlog::warn("CDataManager/setOutputFrame: no frame");
        return;
    }
    // The cast selects the other overload, which takes the mutex. It must not be held here
    // already, as std::mutex cannot be locked twice by one thread.
    setOutputFrame(std::static_pointer_cast<COutputBaseFrame>(std::make_shared<COutputRawFrame>(frame)));
}

void CDataManager::setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame)
{
    // The lock spans both the lookup and the hand-over, so neither the source function nor
    // setOutputBaseFrame may call back into setOutputFrame on this thread.
    std::lock_guard<std::mutex> lock(m_outputMutex);
    COutputManager* outputManager = m_outputManager ? m_outputManager() : nullptr;
    if (outputManager == nullptr) {
        // Only while the centre manager is being built or torn down.
        spdlog::warn("CDataManager/setOutputFrame: no output manager, frame dropped");
        return;
    }
    outputManager->setOutputBaseFrame(frame);
}

uint64_t CDataManager::getTimeStamp() const
{
    const auto elapsed = std::chrono::steady_clock::now() - m_startTime;
    // The division drops the remainder: 1999 ns reads as 1 microsecond.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000);
}
