/*
 * Collects the board keys that a parameter change must reach. With bPowon set it asks the device
 * for its boards and ignores the output groups. Otherwise it walks the groups, merges each one's
 * current and lost output boards with its layers' input boards, and adds a back board at the end.
 * Calling it has a side effect: a group's lost-board record is emptied once read.
 */
#include "module/toFpgaFrame/ScreenBoardKeys.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include <spdlog/spdlog.h>

#include <algorithm>

std::list<SBoard> screenBoardKeys(const std::vector<std::shared_ptr<COutputGroup>>& outputGroups,
                                  CDeviceSimulator* device, bool bPowon)
{
    if (bPowon) {
        // This early return leaves the groups' lost-board records uncleared.
        return device != nullptr ? device->getSubBoardSimulatorsKey<CSubBoardSimulator*>(1) : std::list<SBoard>{};
    }
    std::list<SBoard> boards;
    for (const auto& screen : outputGroups) {
        if (screen == nullptr) {
            continue;
        }
        COutputGroupOutPort* outPort = screen->getOutputPort();
        // Read the lost boards before clearing their record, or boards that just dropped out would
        // never be told.
        const std::list<SBoard> lost = outPort->getLastOutputBoardKeys();
        outPort->clearLastRemovePortAreas();
        const std::list<SBoard> now = outPort->getOutputBoardKeys();
        std::list<SBoard> keys = now;
        for (const SBoard& key : lost) {
            // Lost {A, B} with current {B, C} gives B, C, A.
            if (std::find(now.begin(), now.end(), key) == now.end()) {
                keys.push_back(key);
            }
        }
        const int id = static_cast<int>(screen->getOutputGroupIdx().value);
        for (const SBoard& key : lost) {
            spdlog::info("tarvik CArmToFpgaFrame::SetParamToFpga_ex lastBoard og{} slot{} board{}", id, key.slot,
                         static_cast<int>(key.type));
        }
        for (const SBoard& key : now) {
            spdlog::info("tarvik CArmToFpgaFrame::SetParamToFpga_ex nowBoard og{} slot{} board{}", id, key.slot,
                         static_cast<int>(key.type));
        }
        boards.splice(boards.end(), keys);
        boards.splice(boards.end(), screen->getLayer()->getInputBoardKeysInLayerInfo());
    }
    if (device != nullptr) {
        if (auto* backBoard = device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1)) {
            boards.push_back(backBoard->getBoardKey());
        }
    }
    return boards;
}
