/*
 * Decides whether a screen's changed parameter kinds go to the FPGA frame engine now, wait on the
 * screen, or are dropped. The batch state of the screen is asked first, then the engine is looked
 * up through the device simulator's helper. The kinds in the set also decide how many screens the
 * engine is given.
 */
#include "module/og/outputGroup/CHostToArmFrame10.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame10> s_register("CHostToArmFrame10");
}

CHostToArmFrame10::CHostToArmFrame10(std::string className) : CHostToArmBaseFrame(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10::process()
{
    return CHostToArmBaseFrame::process();
}

void CHostToArmFrame10::SendParamToFpga(const std::shared_ptr<COutputGroup>& screen, std::set<EFpgaParam>& params)
{
    if (screen == nullptr) {
        params.clear();
        return;
    }
    COutputGroupBasePara* base = screen->getBasePara();
    // The batch is still open: the set is handed to the screen before it is cleared, as clearing
    // first would hold back nothing.
    if (!base->GetBatchEnd()) {
        base->SetSendParamFlag(params);
        params.clear();
        return;
    }
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
    if (engine == nullptr) {
        // Kinds kept here would go out with some later, unrelated change.
        spdlog::warn("CHostToArmFrame10::SendParamToFpga no FPGA frame engine, {} kinds dropped", params.size());
        params.clear();
        return;
    }
    // One layout kind widens the whole set: with ipcLayerLayout and ogOsd together, both are sent
    // for every screen the manager lists. hub needs no null test here, since a null hub leaves
    // engine null and has already returned.
    if (params.count(ipcLayerLayout) != 0) {
        COutputGroupManger* screens = hub->getOgManger();
        engine->SetParamToFpga(
            params, screens != nullptr ? screens->getVectorOutputGroup() : std::vector<std::shared_ptr<COutputGroup>>{},
            false);
    } else {
        engine->SetParamToFpga(params, std::vector<std::shared_ptr<COutputGroup>>{screen}, false);
    }
}
