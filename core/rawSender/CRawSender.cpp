/*
 * Writes a frame's whole buffer through m_link; a missing link, frame or buffer gives -1, which
 * the base class counts as a failed send and retries.
 */
#include "core/rawSender/CRawSender.h"

#include "core/interface/SFrameWrapper.h"
#include "platform/rawlink/IRawLink.h"

#include <spdlog/spdlog.h>

CRawSender::~CRawSender()
{
    stop();
}

int CRawSender::sendData(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (m_link == nullptr || frame == nullptr || frame->data == nullptr) {
        return -1;
    }
    const auto result = static_cast<int>(m_link->send(frame->data.get(), frame->bufferSize));
    spdlog::debug("{}, {}, murvo, res={}", "sendData", __LINE__, result);
    return result;
}
