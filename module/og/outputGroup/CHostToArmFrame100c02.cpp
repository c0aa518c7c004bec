/*
 * Deletes one screen in an order where each step still finds what it needs. The cards are cleared
 * while the screen still lists them, its reset values are sent while it can still be handed to the
 * engine, and its images are deleted before the manager drops it. The local shared pointer keeps
 * the object alive past that removal, because the port reclaim and the preview frames still take
 * it. Monitoring, preview boards and hosts are updated last, so they see the state without the
 * screen.
 */
#include "module/og/outputGroup/CHostToArmFrame100c02.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/backgroundImage/CBackgroundImageProcess.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/CDetect004a.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/preview/CA2FPreviewFrame.h"
#include "module/subBoard/preview/CAtpFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame100c02> s_register("CHostToArmFrame100c02");

// Every picture display and background image of a deleted screen goes with it.
constexpr uint8_t kEveryImage = 255;
}  // namespace

CHostToArmFrame100c02::CHostToArmFrame100c02(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100c02::localProcess()
{
    // An empty payload names no screen: read as zero it would delete screen 0. The delete never
    // answers.
    if (getPayloadLen() < 1) {
        return refuseShortPayload(1, false);
    }
    dumpFrame();
    const SScreenGroupId id(getDataCopiedVector(1, 0)[0]);
    spdlog::info("CHostToArmFrame100c02 groupIdx={}", id.getValue());
    COutputGroupManger* screens = ScreenCommand::manager();
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    // An id with no live screen ends the command here, before any card is touched and without a
    // push to the hosts.
    if (screens == nullptr || screen == nullptr) {
        return {};
    }
    const tagSInterface from = m_frame ? m_frame->interface : tagSInterface {
    };

    // Clear the screen off its cards, one card at a time.
    std::set<SBoard> itsCards;
    for (COutputBoardSimulator* card : screen->getOutputPort()->getOutputBoards()) {
        // The card keys are collected before the reset and the removal, so reclaimSharedPorts gets
        // the cards the screen had when the command arrived.
        itsCards.insert(card->getBoardKey());
        const std::list<SBoard> boards{card->getBoardKey()};
        CArmToFpgaFrame::deleteOutputVideoArea(boards);
        CArmToFpgaFrame::deleteOutputPortArea_ex(boards);
        CArmToFpgaFrame::deleteScalerParam(boards);
        CArmToFpgaFrame::clearSubBoardBindGroup(boards);
    }

    // The reset forgets the picture displays, whose files must still go below.
    std::vector<SOsdId> pictures;
    for (const tagSOGOsdPicInfo& picture : screen->getOsdPic()->getOsds()) {
        pictures.push_back(picture.osdAttr.id);
    }
    // Their deletion below is the only one: the reset then finds no display to queue a second for.
    screen->getOsdPic()->setOsds({});
    screen->init();
    std::set<EFpgaParam> params = ScreenCommand::screenParamsOfCards();
    params.insert({ogFreqMult, ogTestMode, ogDelete, ogOsd});
    // Runs after the extra kinds are inserted, so the filter works on the complete set; called
    // earlier, it would not see ogFreqMult, ogTestMode, ogDelete and ogOsd.
    screen->fitlerOutPosByScreenType(params);
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr) {
        // Goes straight to the engine instead of through SendParamToFpga: with a batch open on the
        // screen, that method would park the kinds on an object that is about to be removed.
        engine->SetParamToFpga(params, std::vector<std::shared_ptr<COutputGroup>>{screen}, false);
    }

    for (const SOsdId picture : pictures) {
        // The pictures are deleted by the ids saved before the list was emptied, with the
        // request's sequence number and interface passed along.
        COsdImageEvent("", "", deleteOsd, SOsdPicRefreshCtrl{}, id, picture, {}, getSn(), from, nullptr)
            .deleteOsdPic(id, picture);
    }
    CBackgroundImageProcess images(screen, kEveryImage, getSn(), from, nullptr);
    images.setOperate(ImageOperate_Delete);
    images.updateProcessInfo();

    // Has to follow the picture and background deletions, which work with this screen's id and
    // object. The pointer in screen stays valid afterwards.
    screens->DeleteOutputGroup(id);
    ScreenCommand::reclaimSharedPorts(screen, itsCards);

    if (CMonitoringData* monitoring = hub != nullptr ? hub->getMonitoringData() : nullptr) {
        // The two storage sizes are refreshed after the images were deleted; asked for earlier,
        // they would still count this screen's files.
        monitoring->updateBackgroundStorageSize();
        monitoring->updateOsdPicStorageSize();
    }
    CAtpFrame::sendEchoLayout(true);
    CAtpFrame::sendEchoName();
    CArmToFpgaFrame::sendNormalComposistSerialFrames(CA2FPreviewFrame::enableEchoSample_ex(screen, false));

    // Both pushes are built after the removal, so the screen list is not announced while the
    // manager still holds the screen. The second push names the deleted id for its picture
    // displays.
    auto screenList = getSharedPtrUploadObj<CUpload004a>();
    auto osds = getSharedPtrUploadObj<CUpload0033>();
    osds->setParamID(osd, id);
    IDataToHost::pushSharedPtrToHost({screenList, osds}, UploadMethod_Active);
    return {};
}
