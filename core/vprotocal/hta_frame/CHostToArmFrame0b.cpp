/*
 * Makes CHostToArmFrame0b available from the object factory by name and leaves the processing of
 * requests to CHostToArmBaseFrame.
 */
#include "core/vprotocal/hta_frame/CHostToArmFrame0b.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame0b> s_register("CHostToArmFrame0b");
}

CHostToArmFrame0b::CHostToArmFrame0b(std::string className) : CHostToArmBaseFrame(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame0b::process()
{
    return CHostToArmBaseFrame::process();
}
