/*
 * Manages input cards whose ports share a channel in pairs. updateAllPortIdx makes the two ports
 * of a pair known to each other, updatePortValid has each port's selector check its active flag,
 * and getBeUsedOutputGroupByPort collects the screens whose layers refer to this card.
 */
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"

namespace {
constexpr ESubBoardID kHDBaseTInputCard = static_cast<ESubBoardID>(0x36);
}

CPort2Sel1BoardBoardSimulator::~CPort2Sel1BoardBoardSimulator() = default;

bool CPort2Sel1BoardBoardSimulator::updateAllPortIdx()
{
    // The pairs below are looked up by port index, so the base numbering has to run first.
    const bool changed = CInputBoardSimulator::updateAllPortIdx();
    if (m_boardType == kHDBaseTInputCard && getHDbaseTInWorkMode() <= 1) {
        return changed;
    }
    for (uint8_t first : {0, 2}) {
        auto* a = getPortSimulator<CInputPortSimulator*>(first);
        auto* b = getPortSimulator<CInputPortSimulator*>(static_cast<uint8_t>(first + 1));
        // An incomplete pair stays unlinked: with ports 0, 1 and 2 present, 0 and 1 get each other
        // and 2 gets no partner here.
        if (a != nullptr && b != nullptr) {
            a->setMutexPort(b);
            b->setMutexPort(a);
        }
    }
    return changed;
}

bool CPort2Sel1BoardBoardSimulator::updatePortValid()
{
    bool changed = false;
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        // The call stands left of `||` so that every port is checked, even after an earlier one
        // reported a change.
        changed = port->getVideoSelectActive()->checkSelectActiveFlag() || changed;
    }
    return changed;
}

std::set<std::shared_ptr<COutputGroup>> CPort2Sel1BoardBoardSimulator::getBeUsedOutputGroupByPort()
{
    std::set<std::shared_ptr<COutputGroup>> used;
    CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr;
    COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr;
    if (manager == nullptr) {
        return used;
    }
    for (const std::shared_ptr<COutputGroup>& screen : manager->getVectorOutputGroup()) {
        COutputGroupLayer* layer = screen != nullptr ? screen->getLayer() : nullptr;
        if (layer == nullptr) {
            continue;
        }
        bool shows = false;
        for (const SBoard& key : layer->getInputBoardKeysInLayerInfo()) {
            // Slot and type must both match, so a layer that refers to another card type in the
            // same slot does not count.
            shows = shows || (key.slot == m_slot && key.type == m_boardType);
        }
        if (shows) {
            // Only the layers of screens that show this card are revalidated; the others stay as
            // they are.
            layer->updateLayerInfoValid();
            used.insert(screen);
        }
    }
    return used;
}
