#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include "core/interface/CObjectFactory.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame00> s_register("CHostToArmFrame00");
}

CHostToArmFrame00::CHostToArmFrame00(std::string className) : CHostToArmBaseFrame(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00::process()
{
    return CHostToArmBaseFrame::process();
}

void CHostToArmFrame00::dumpFrame() const
{
    if (!spdlog::should_log(spdlog::level::debug) || !m_frame || m_frame->data == nullptr) {
        return;
    }
    constexpr std::size_t kLineLength = 16;
    for (std::size_t offset = 0, line = 0; offset < m_frame->bufferSize; offset += kLineLength, ++line) {
        std::string bytes;
        const std::size_t end = std::min<std::size_t>(offset + kLineLength, m_frame->bufferSize);
        for (std::size_t i = offset; i < end; ++i) {
            bytes += fmt::format(" {:02x}", m_frame->data[i]);
        }
        spdlog::debug(" 0x{:02x}: {}", line, bytes);
    }
}
