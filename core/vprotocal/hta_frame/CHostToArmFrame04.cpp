/*
 * Registers CHostToArmFrame04 with the object factory by name; its process override only hands
 * over to the CHostToArmBaseFrame version.
 */
#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame04> s_register("CHostToArmFrame04");
}

CHostToArmFrame04::CHostToArmFrame04(std::string className) : CHostToArmBaseFrame(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame04::process()
{
    return CHostToArmBaseFrame::process();
}
