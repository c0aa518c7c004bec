#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/FrameHexLog.h"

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
    logFrameHex(m_frame.get());
}
