/*
 * Registers CHostToArmFrame00 with the object factory under its own name; its process adds nothing
 * and forwards to the one in CHostToArmBaseFrame.
 */
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include "core/interface/CObjectFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame00> s_register("CHostToArmFrame00");
}

CHostToArmFrame00::CHostToArmFrame00(std::string className) : CHostToArmBaseFrame(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00::process()
{
    return CHostToArmBaseFrame::process();
}
