/*
 * Registers CHostToArmFrame30 by name with the object factory and passes process on to
 * CHostToArmBaseFrame without extra steps.
 */
#include "core/vprotocal/hta_frame/CHostToArmFrame30.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame30> s_register("CHostToArmFrame30");
}

CHostToArmFrame30::CHostToArmFrame30(std::string className) : CHostToArmBaseFrame(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame30::process()
{
    return CHostToArmBaseFrame::process();
}
