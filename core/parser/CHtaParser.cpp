#include "core/parser/CHtaParser.h"

// Stand-in until host commands are parsed.
CHtaParser* CHtaParser::m_pInstance = nullptr;

CHtaParser* CHtaParser::getInstance()
{
    if (m_pInstance == nullptr) {
        m_pInstance = new CHtaParser;
    }
    return m_pInstance;
}

void CHtaParser::releaseInstance()
{
    delete m_pInstance;
    m_pInstance = nullptr;
}

int CHtaParser::setInputFrame(std::shared_ptr<SFrameWrapper>)
{
    return 0;
}
