/*
 * Hands a new maximum frame rate to the colour part of a live screen, and on success pushes answer
 * 0x0057 and saves that part alone.
 */
#include "module/og/outputGroup/CHostToArmFrame100c06.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame100c06> s_register("CHostToArmFrame100c06");
}  // namespace

CHostToArmFrame100c06::CHostToArmFrame100c06(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100c06::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(kPayloadLength, 0);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    // The null test must stay first, as the rest of the condition uses the screen. The rate is
    // read from bytes 1 and 2; a false result from the setter skips both push and save.
    if (screen == nullptr || !screen->getColor()->SetOGMaxFrameRate(ScreenCommand::u16(payload, 1))) {
        return {};
    }
    ScreenCommand::pushForScreen<CUpload0057>(*this, id);
    SStoreParamItem::activeSaveThread({screen->getColor()});
    return {};
}
