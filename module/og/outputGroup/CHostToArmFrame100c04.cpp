/*
 * Changes the place of one screen in the manager's order, then announces and saves the new order.
 * The manager does the move and reports whether it took place; the push and the save depend on
 * that result.
 */
#include "module/og/outputGroup/CHostToArmFrame100c04.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/outputGroup/CDetect004a.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame100c04> s_register("CHostToArmFrame100c04");
}  // namespace

CHostToArmFrame100c04::CHostToArmFrame100c04(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100c04::localProcess()
{
    dumpFrame();
    // The first byte is the screen that moves, the second the one whose place it takes: payload 3,
    // 0 moves screen 3 to the place of screen 0.
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    const SScreenGroupId source(payload[0]);
    const SScreenGroupId destination(payload[1]);
    spdlog::debug("srcOutputGroupIdx={}, destOutputGroupIdx={}", source.getValue(), destination.getValue());
    COutputGroupManger* screens = ScreenCommand::manager();
    // A refused move returns with no push and no save, so hosts get no screen list for it.
    if (screens == nullptr || !screens->MoveOutputGroup(source, destination)) {
        return {};
    }
    // The order is the device's screen list: the hosts see it at once and it must survive a
    // power cut.
    IDataToHost::pushSharedPtrToHost({getSharedPtrUploadObj<CUpload004a>()}, UploadMethod_Active);
    SStoreParamItem::activeSaveThread({screens});
    return {};
}
