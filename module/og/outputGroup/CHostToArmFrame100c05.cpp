/*
 * Stores a new layout mode in the base parameters of a live screen, then pushes answers 0x0037 and
 * 0x0034 for that screen and saves it. An unknown screen ends the command without a frame.
 */
#include "module/og/outputGroup/CHostToArmFrame100c05.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/outPort/CDetect0034.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <typeinfo>
#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame100c05> s_register("CHostToArmFrame100c05");
}  // namespace

CHostToArmFrame100c05::CHostToArmFrame100c05(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100c05::localProcess()
{
    spdlog::info("CHostToArmFrame100c05 classname:{}, func:{}", typeid(*this).name(), "localProcess");
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr) {
        return {};
    }
    spdlog::info("CHostToArmFrame100c05 pSetOgLayoutMode->layoutMode:{}", payload[1]);
    // A false result from the setter ends the command here, so a mode it did not take causes
    // neither a push nor a save.
    if (!screen->getBasePara()->SetLayoutMode(payload[1])) {
        return {};
    }
    // The pushes come after the setter, so they are made when the new mode is already in place.
    ScreenCommand::pushForScreen<Obsolete::CUpload0037, CUpload0034>(*this, id);
    SStoreParamItem({}, {screen}, false).activeSaveThread();
    return {};
}
