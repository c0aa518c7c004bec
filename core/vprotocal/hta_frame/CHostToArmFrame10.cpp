/*
 * Makes CHostToArmFrame10 known to the object factory by name; requests go through the unchanged
 * process of CHostToArmBaseFrame.
 */
#include "core/vprotocal/hta_frame/CHostToArmFrame10.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame10> s_register("CHostToArmFrame10");
}

CHostToArmFrame10::CHostToArmFrame10(std::string className) : CHostToArmBaseFrame(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10::process()
{
    return CHostToArmBaseFrame::process();
}
