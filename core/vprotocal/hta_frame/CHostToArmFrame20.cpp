/*
 * Enters CHostToArmFrame20 in the object factory by name, with a process override that simply
 * calls the CHostToArmBaseFrame one.
 */
#include "core/vprotocal/hta_frame/CHostToArmFrame20.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame20> s_register("CHostToArmFrame20");
}

CHostToArmFrame20::CHostToArmFrame20(std::string className) : CHostToArmBaseFrame(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame20::process()
{
    return CHostToArmBaseFrame::process();
}
