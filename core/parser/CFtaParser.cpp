#include "core/parser/CFtaParser.h"

#include "core/interface/SFrameWrapper.h"

#include <spdlog/spdlog.h>

// Stand-in: see the header.
std::mutex CFtaParser::m_instanceMutex;
CFtaParser* CFtaParser::m_pInstance = nullptr;

CFtaParser* CFtaParser::getInstance()
{
    std::lock_guard<std::mutex> lock(m_instanceMutex);
    if (m_pInstance == nullptr) {
        m_pInstance = new CFtaParser;
    }
    return m_pInstance;
}

void CFtaParser::releaseInstance()
{
    std::lock_guard<std::mutex> lock(m_instanceMutex);
    delete m_pInstance;
    m_pInstance = nullptr;
}

int CFtaParser::setInputFrame(std::shared_ptr<SFrameWrapper> frame)
{
    spdlog::debug("CFtaParser stand-in: frame dropped: {}", frame ? frame->toString() : std::string("null"));
    return 0;
}

void CFtaParser::startBoardTimeOutTimer(int) {}
