#include "core/parser/CFtaParser.h"

#include "module/base/detectAnswer/CUpload01b0.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include <spdlog/spdlog.h>

namespace {
// Cards that are not behind the raw link and stay when it goes silent.
bool staysWithoutRawLink(ESubBoardID boardType)
{
    return boardType == Board_Main || boardType == Board_FrontLight || boardType == Board_FrontPanel;
}
}  // namespace

CFtaParser* CFtaParser::getInstance()
{
    // The time-out works on the device model from the timer thread: the device
    // is made first so that it is destroyed after the parser at exit.
    static CDeviceSimulator* device = CDeviceSimulator::getInstance();
    (void)device;
    static CFtaParser instance;
    return &instance;
}

void CFtaParser::releaseInstance() {}

CFtaParser::CFtaParser(int tickMs) : CTimerThread(tickMs) {}

CFtaParser::~CFtaParser()
{
    // No tick may run while the parser's members go away.
    exitTimerThread();
}

void CFtaParser::startBoardTimeOutTimer(int ms)
{
    std::lock_guard<std::mutex> lock(m_timerIdMutex);
    if (m_boardTimeOutTimerId == 0) {
        m_boardTimeOutTimerId = startTimer(ms);
    } else {
        restartTimer(m_boardTimeOutTimerId, ms);
    }
}

void CFtaParser::stopBoardTimeOutTimer()
{
    std::lock_guard<std::mutex> lock(m_timerIdMutex);
    if (m_boardTimeOutTimerId != 0) {
        stopTimer(m_boardTimeOutTimerId);
    }
}

void CFtaParser::timerEvent(int id)
{
    if (id == 0 || id != m_boardTimeOutTimerId) {
        return;
    }
    onBoardTimeOut();
}

void CFtaParser::onBoardTimeOut()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    auto* backBoard = device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    if (backBoard == nullptr) {
        return;
    }
    spdlog::warn("CFtaParser board time-out: no FPGA frame for {} ms, cards taken as gone", kBoardTimeOutMs);
    IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload01b0>()}, UploadMethod_Active);
    backBoard->SetBoardValid(0);
    backBoard->pullOut();
    for (CSubBoardSimulator* board : device->getSubBoardSimulators<CSubBoardSimulator*>(1)) {
        if (!staysWithoutRawLink(board->GetBoardType())) {
            board->pullOut();
        }
    }
}
