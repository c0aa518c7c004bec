/*
 * Turns a board hot-plug message into the answers the hosts get. For each card in the message, the
 * change flags and the board set choose which answers are built, and these are handed over as
 * active uploads. Answers that go through push are marked so that the newest state replaces an
 * older one; those that go through pushAsMade are not. setBoardVideoInfo chooses the video answers
 * by the class of the board found in the slot, both for a video change seen here and for a caller
 * that passes its own command id and interface. Screens and boards are looked up in the device
 * singleton at the time of the call.
 */
#include "module/subBoard/CBoardHotPlugPush.h"

#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"
#include "module/base/detectAnswer/CDetect01b0.h"
#include "module/base/detectAnswer/CUpload0062.h"
#include "module/base/detectAnswer/CUpload0066.h"
#include "module/base/detectAnswer/CUpload00f0.h"
#include "module/base/detectAnswer/CUpload00f1.h"
#include "module/base/detectAnswer/CUploadSubBoardManager.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/outPort/CDetect0035.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include <spdlog/spdlog.h>

#include <map>
#include <memory>

namespace {
// The answers below report the cards or the whole device as they are when sent. Not the screen
// port areas (0x0035, one screen by a field of their own) nor the preview pages (0x009c), which are
// pushed with pushAsMade.
void push(const IDataToHost::PushList& objects)
{
    // The whole list is marked before it is handed over as one push, so no answer in it leaves
    // without the mark.
    for (const std::shared_ptr<IDataToHost>& object : objects) {
        object->setNewestReplacesOlder();
    }
    IDataToHost::pushSharedPtrToHost(objects, UploadMethod_Active);
}

void pushAsMade(const IDataToHost::PushList& objects)
{
    IDataToHost::pushSharedPtrToHost(objects, UploadMethod_Active);
}

std::vector<std::shared_ptr<COutputGroup>> screens()
{
    COutputGroupManger* manager = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    // With no screen manager the list is empty, and the loops over the screens simply do nothing.
    return manager != nullptr ? manager->getVectorOutputGroup() : std::vector<std::shared_ptr<COutputGroup>>{};
}

// One CUpload0036 per screen, each limited to that screen, then the log line.
void pushLayersOfEveryScreen()
{
    for (const std::shared_ptr<COutputGroup>& screen : screens()) {
        auto layers = std::make_shared<CUpload0036>();
        layers->setOutputGroups({screen->getOutputGroupIdx()});
        push({layers});
    }
    spdlog::info("tarvik CActiveUploadDataThread setProtocolBlocks AHT_OGLayerInfo");
}

// Builds an answer of type T limited to one card. T must be constructible from its name and take a
// card list through setSubBoards.
template <class T>
std::shared_ptr<T> forCard(const std::string& name, const SBoard& card)
{
    auto object = std::make_shared<T>(name);
    object->setSubBoards({card});
    return object;
}
}  // namespace

void CBoardHotPlugPush::onBoardHotPlug(const Message::tagSBoardHotPlug& message)
{
    // The loop runs over its own copy of the message, so the references to card and change stay
    // valid until the last push, whatever becomes of the caller's object.
    const auto cards = std::make_shared<Message::tagSBoardHotPlug>(message);
    for (const auto& [card, change] : *cards) {
        const auto& flags = change.flags;
        const EBoardSET set = change.boardSet;
        const bool started = flags.contains(SubBoardChange_StartDone);
        // A start and a removal share most answers. For an input card flagged with both start and
        // video info the order is 0062, 0063, 0002, the board manager answer, the layers, 00f0,
        // then the video answers and the layers once more.
        const bool pluggedOrPulled = started || flags.contains(SubBoardChange_PullOut);
        const bool videoInfo = flags.contains(SubBoardChange_VideoInfo);

        // These three are built without a card filter, unlike the answers made with forCard
        // further down.
        if (pluggedOrPulled) {
            push({std::make_shared<CUpload0062>("CUpload0062")});
            push({std::make_shared<CUpload0063>("CUpload0063")});
            push({std::make_shared<CUpload0002>("CUpload0002")});
        }
        // Only the start of an output card sends the port areas. Its removal does not, and each
        // screen gets an answer of its own.
        if (set == BoardSet_Output && started) {
            for (const std::shared_ptr<COutputGroup>& screen : screens()) {
                spdlog::info("tarvik CActiveUploadDataThread setProtocolBlocks AHT_OGOutputPortPos");
                auto areas = std::make_shared<CUpload0035>();
                areas->setOutputPortAreas(screen->getOutputGroupIdx());
                pushAsMade({areas});
            }
        }
        if (pluggedOrPulled) {
            auto manager = std::make_shared<CUploadSubBoardManager>("CUploadSubBoardManager");
            manager->setSubBoards({card});
            push({manager});
            // An input card that comes or goes also sends the layers of the screens, and a back
            // board sends 01b0; for other board sets the manager answer is enough here.
            if (set == BoardSet_Input) {
                pushLayersOfEveryScreen();
            } else if (set == BoardSet_Back) {
                spdlog::debug("qmd EBackBoard ");
                push({std::make_shared<CUpload01b0>()});
            }
        }
        if (flags.contains(SubBoardChange_Temperature)) {
            push({forCard<CUpload00f1>("CUpload00f1", card)});
        }
        // A start sends the versions even when no version flag came with it; a removal alone does
        // not.
        if (flags.contains(SubBoardChange_Version) || started) {
            push({forCard<CUpload00f0>("CUpload00f0", card)});
        }
        if (videoInfo) {
            // No host command is behind this change, so the command id is 0 and the interface is a
            // default one.
            setBoardVideoInfo({card.slot, card.type}, 0, tagSInterface{});
            if (card.type == Board_Back) {
                push({std::make_shared<CUpload0066>("CUpload0066")});
            }
            if (set == BoardSet_Input) {
                pushLayersOfEveryScreen();
            }
        }
    }
}

bool CBoardHotPlugPush::cardsStarting()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    // Without a device helper the answer is no, so nobody waits for cards because of it.
    return hub != nullptr && hub->getDevicesWorkStatus(DeviceWorkStatus_Starting);
}

void CBoardHotPlugPush::setBoardVideoInfo(const std::pair<uint16_t, ESubBoardID>& board, uint16_t cmdId,
                                          const tagSInterface& from)
{
    const auto [slot, type] = board;
    const SBoard card{slot, type};
    CDeviceSimulator* device = CDeviceSimulator::getInstance();

    // The class of the board decides the branch: a lookup gives null when the slot has no board of
    // the class asked for, and the next class is tried. At most one branch runs for a card.
    if (device->getSubBoardSimulator<CInputBoardSimulator*>(slot, type, 1) != nullptr) {
        IDataToHost::PushList answers{
            forCard<CUpload0002>("CUpload0002", card), forCard<CUpload0003>("CUpload0003", card),
            forCard<CUpload0004>("CUpload0004", card), forCard<CUpload0063>("CUpload0063", card),
            forCard<CUpload000c>("CUpload000c", card), forCard<CUpload0027>("CUpload0027", card)};
        for (const auto& answer : answers) {
            answer->setCmdIDAndInterface(cmdId, from);
        }
        push(answers);
    } else if (device->getSubBoardSimulator<CVideoOutputBoardSimulator*>(slot, type, 1) != nullptr) {
        auto signal = forCard<CUpload0090>("CUpload0090", card);
        signal->setCmdIDAndInterface(cmdId, from);
        // The type answer is built without a card filter and stands before the card's own signal
        // answer in the same push.
        auto types = std::make_shared<CUpload0064>("CUpload0064");
        types->setCmdIDAndInterface(cmdId, from);
        push({types, signal});
    } else if (device->getSubBoardSimulator<CNetportOrFiberBoardSimulator*>(slot, type, 1) != nullptr) {
        // The fiber class is tested inside the wider net-port or fiber class. A fiber board
        // therefore sends 00a0, 00a1 and 0064, while a net-port board sends only the last two.
        if (device->getSubBoardSimulator<CFiberBoardSimulator*>(slot, type, 1) != nullptr) {
            push({forCard<CUpload00a0>("CUpload00a0", card)});
        }
        push({forCard<CUpload00a1>("CUpload00a1", card)});
        auto types = std::make_shared<CUpload0064>("CUpload0064");
        types->setCmdIDAndInterface(cmdId, from);
        push({types});
    } else {
        // What is left can be the back board or the preview board. The first of each in the device
        // must agree in both slot and type with the card asked for; if neither does, nothing is
        // pushed and only the log line is written.
        CBackBoardSimulator* back = device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
        CPreviewBoardSimulator* preview = device->getFirstSubBoardSimulator<CPreviewBoardSimulator*>(1);
        if (back != nullptr && back->GetSlot() == slot && back->GetBoardType() == type) {
            push({std::make_shared<CUpload0066>("CUpload0066")});
        }
        if (preview != nullptr && preview->GetSlot() == slot && preview->GetBoardType() == type) {
            auto previews = std::make_shared<CUpload009c>();
            // The qualified name calls the version of setSubBoards in CUploadPreviewBoard
            // directly, without virtual dispatch, so an override further down is not used here.
            previews->CUploadPreviewBoard::setSubBoards({card});
            previews->setCmdIDAndInterface(cmdId, from);
            pushAsMade({previews});
        }
    }
    spdlog::info("{}", "setBoardVideoInfo");
}
