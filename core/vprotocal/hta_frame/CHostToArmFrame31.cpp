/*
 * Lets the object factory create CHostToArmFrame31 by name; process runs the CHostToArmBaseFrame
 * steps and adds none.
 */
#include "core/vprotocal/hta_frame/CHostToArmFrame31.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame31> s_register("CHostToArmFrame31");
}

CHostToArmFrame31::CHostToArmFrame31(std::string className) : CHostToArmBaseFrame(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame31::process()
{
    return CHostToArmBaseFrame::process();
}
