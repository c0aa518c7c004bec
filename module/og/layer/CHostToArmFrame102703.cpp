/*
 * Clears one screen's layers, with the screen id taken from the first payload byte instead of a
 * list header. The layer store does the clearing, and its result decides whether the hosts and the
 * hardware side hear of it.
 */
#include "module/og/layer/CHostToArmFrame102703.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame102703> s_register("CHostToArmFrame102703");
}  // namespace

CHostToArmFrame102703::CHostToArmFrame102703(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102703::localProcess()
{
    // An empty payload names no screen: read as zero it would clear the layers of screen 0. The
    // layer commands never answer.
    if (getPayloadLen() < 1) {
        // The false keeps the refusal silent, in line with the rule above.
        return refuseShortPayload(1, false);
    }
    using namespace LayerCommand;
    dumpPayload();
    const SScreenGroupId id(getDataCopiedVector(1, 0)[0]);
    spdlog::info("{}: SClearOGLayer groupIdx={} ", getClassName(), id.getValue());
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr) {
        return {};
    }
    // False skips the send and the id push, but the layers are saved in either case.
    if (screen->getLayer()->clearLayersAndRmFile()) {
        sendKinds(screen, {ogLayer});
        pushLayerIds(*this, id);
    }
    saveLayers(*screen);
    return {};
}
