#include "core/parser/CArmToRKParser.h"

#include "core/interface/SFrameWrapper.h"

#include <spdlog/spdlog.h>

// Stand-in: see the header.
std::mutex CArmToRKParser::m_instanceMutex;
CArmToRKParser* CArmToRKParser::m_pInstance = nullptr;

CArmToRKParser* CArmToRKParser::getInstance()
{
    std::lock_guard<std::mutex> lock(m_instanceMutex);
    if (m_pInstance == nullptr) {
        m_pInstance = new CArmToRKParser;
    }
    return m_pInstance;
}

void CArmToRKParser::releaseInstance()
{
    std::lock_guard<std::mutex> lock(m_instanceMutex);
    delete m_pInstance;
    m_pInstance = nullptr;
}

int CArmToRKParser::setInputFrame(std::shared_ptr<SFrameWrapper> frame)
{
    spdlog::debug("CArmToRKParser stand-in: frame dropped: {}", frame ? frame->toString() : std::string("null"));
    return 0;
}
