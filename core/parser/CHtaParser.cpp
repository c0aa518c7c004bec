/*
 * Takes one host frame through to its answers under the parser's lock: a split command goes first
 * to CHtaBuilder, getBaseFrame picks a handler, and the handler is given the frame before it is
 * asked whether it can run. Its answers are then sent one by one through its own response method.
 * One shared instance is created on first use and lives until releaseInstance.
 */
#include "core/parser/CHtaParser.h"

#include "core/interface/CBaseFrame.h"
#include "core/interface/SFrameWrapper.h"
#include "core/parser/CHtaBuilder.h"
#include "core/vprotocal/hta_frame/CHostFrameHeader.h"

#include <spdlog/spdlog.h>

#include <chrono>

CHtaParser* CHtaParser::m_pInstance = nullptr;
std::mutex CHtaParser::s_instanceMutex;

CHtaParser* CHtaParser::getInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (m_pInstance == nullptr) {
        m_pInstance = new CHtaParser;
    }
    return m_pInstance;
}

void CHtaParser::releaseInstance()
{
    {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        delete m_pInstance;
        m_pInstance = nullptr;
    }
    CHtaBuilder::releaseInstance();
}

CHtaParser::CHtaParser() = default;

CHtaParser::~CHtaParser()
{
    spdlog::info("~CHtaParser");
}

// Returns 0 on every path, so the caller can't tell a dropped frame from a processed one.
int CHtaParser::setInputFrame(std::shared_ptr<SFrameWrapper> frame)
{
    using H = CHostFrameHeader;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!frame) {
        return 0;
    }
    if ((H::flags(*frame) & H::kFlagMultiPacket) && !CHtaBuilder::getInstance()->setCompleteFrame(frame)) {
        return 0;
    }
    std::shared_ptr<CBaseFrame> handler = getBaseFrame(frame);
    if (!handler) {
        return 0;
    }
    handler->setFrameWrapper(frame);
    if (!handler->isReady() || !handler->isComplete()) {
        return 0;
    }
    const auto start = CBaseFrame::now();
    for (const auto& answer : handler->process()) {
        handler->response(answer);
    }
    // The time covers both processing and sending the answers; 99 ms is logged at debug level, 100
    // ms as a warning.
    const auto costMs = std::chrono::duration_cast<std::chrono::milliseconds>(CBaseFrame::now() - start).count();
    char command[7];
    H::commandDigits(*frame, command);
    if (costMs < kSlowFrameMs) {
        spdlog::debug("CHtaParser::process sn={} time={} ms", command, costMs);
    } else {
        spdlog::warn("CHtaParser::process sn={} time={} ms", command, costMs);
    }
    return 0;
}
