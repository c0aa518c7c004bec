/*
 * Feeds each incoming frame to the handler kept for its class name, so a handler and its state are
 * reused by later frames of that name. The lock is held from the lookup to the last response,
 * which keeps two threads from interleaving on one handler.
 */
#include "core/parser/CAbstractParser.h"

#include "core/interface/CBaseFrame.h"
#include "core/interface/CBaseFrameFactory.h"
#include "core/interface/SFrameWrapper.h"

#include <spdlog/spdlog.h>

CAbstractParser::CAbstractParser() = default;

CAbstractParser::~CAbstractParser() = default;

std::shared_ptr<CBaseFrame> CAbstractParser::getBaseFrame(const std::shared_ptr<SFrameWrapper>& frame)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string name = CBaseFrameFactory::frameCls(frame);
    auto it = m_frames.find(name);
    if (it != m_frames.end()) {
        return it->second;
    }
    std::shared_ptr<CBaseFrame> handler = CBaseFrameFactory::createFrame(frame);
    if (!handler) {
        spdlog::error("Failed to create frame: {}", name);
        return {};
    }
    m_frames.emplace(name, handler);
    return handler;
}

int CAbstractParser::setInputFrame(std::shared_ptr<SFrameWrapper> frame)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Takes m_mutex a second time on this thread, which only a recursive mutex allows.
    std::shared_ptr<CBaseFrame> handler = getBaseFrame(frame);
    if (!handler) {
        // The result is 0 on every path, so it does not tell whether the frame was handled.
        return 0;
    }
    handler->setFrameWrapper(frame);
    if (handler->isReady() && handler->isComplete()) {
        for (const auto& answer : handler->process()) {
            handler->response(answer);
        }
    }
    return 0;
}
