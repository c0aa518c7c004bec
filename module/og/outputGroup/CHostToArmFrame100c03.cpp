/*
 * Reads a screen id and a fixed-width name from the payload and passes both to the shared rename
 * routine, whose frame list becomes the result.
 */
#include "module/og/outputGroup/CHostToArmFrame100c03.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame100c03> s_register("CHostToArmFrame100c03");
}  // namespace

CHostToArmFrame100c03::CHostToArmFrame100c03(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100c03::localProcess()
{
    dumpFrame();
    const SScreenGroupId id(getDataCopiedVector(1, 0)[0]);
    // The name takes bytes 1 to 64 and is read at full width, however short the name is. Decoding
    // keeps two forms, the received one and the UTF-8 one, and both are logged.
    const ScreenCommand::SHostName name = ScreenCommand::decodeName(*this, getDataCopiedVector(kNameField, 1));
    spdlog::info("CHostToArmFrame100c03 groupIdx={}, gbkName={} utf8Name{}", id.getValue(), name.received, name.utf8);
    return ScreenCommand::renameScreen(*this, id, name, false, "CHostToArmFrame100c03");
}
