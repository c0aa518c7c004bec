#include "module/subBoard/IO/output/htaFrameProcess/COutputNetportCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CHostToArmFrame0b3603> s_register0b3603("CHostToArmFrame0b3603");
CObjectFactory::Register1<CHostToArmFrame0b3100> s_register0b3100("CHostToArmFrame0b3100");

constexpr uint16_t kEverySlot = 0xFFFF;
}  // namespace

CHostToArmFrame0b3603::CHostToArmFrame0b3603(std::string className) : CHostToArmFrame0b(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame0b3603::localProcess()
{
    const std::vector<uint8_t> p = getDataCopiedVector(kPayloadLength, 0);
    const auto slot = static_cast<uint16_t>(p[0] | (p[1] << 8));
    const auto boardType = static_cast<ESubBoardID>(p[2]);
    const uint8_t mode = p[4];
    spdlog::info("CHostToArmFrame0b3603 slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, fiberOpticMode={}", slot,
                 p[2], p[3], mode);
    CDeviceSimulator* device = getDeviceSimulator();
    if (device == nullptr) {
        return {};
    }
    // Type 0 names every fibre card only together with every slot; in one slot it matches none.
    std::list<CFiberBoardSimulator*> cards;
    if (slot == kEverySlot || boardType != Board_Invalid) {
        cards = device->getSubBoardSimulators<CFiberBoardSimulator*>(slot, boardType, 1);
    }
    const tagSInterface iface = m_frame ? m_frame->interface : tagSInterface {
    };
    // One named card may be any card with a link mode (an HDBaseT card too): the gate looks at it
    // whatever its kind, as the mode frames below go to it.
    std::vector<const CSubBoardSimulator*> named(cards.begin(), cards.end());
    if (slot != kEverySlot && boardType != Board_Invalid) {
        named.push_back(device->getSubBoardSimulator<CSubBoardSimulator*>(slot, boardType, 1));
    }
    if (auto refused = CCardStartGate::refuse(*this, named)) {
        return *refused;
    }
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
    CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
    for (CFiberBoardSimulator* card : cards) {
        card->setFiberOutputMode(mode);
        // For every slot each card gets its mode frames under its own slot: the engine looks one
        // card up per call, so one call for every slot would reach one card, or none.
        if (engine != nullptr && slot == kEverySlot) {
            engine->setFiberOutputMode(card->GetSlotToFPGA(), card->GetBoardType());
        }
        SStoreParamItem({card}, {}, false).activeSaveThread();
        auto fibrePorts = std::make_shared<CUpload00a0>("CUpload00a0");
        fibrePorts->setCmdIDAndInterface(getSn(), iface);
        fibrePorts->setSubBoards({card->getBoardKey()});
        auto netports = getSharedPtrUploadObj<CUpload00a1>();
        netports->setSubBoards({card->getBoardKey()});
        IDataToHost::pushSharedPtrToHost({fibrePorts, netports}, UploadMethod_Active);
    }
    auto modes = std::make_shared<CUpload00a5>("CUpload00a5");
    modes->setCmdIDAndInterface(getSn(), iface);
    IDataToHost::pushSharedPtrToHost({modes}, UploadMethod_Active);
    // A request that names one slot sends under that slot and type, also when no fibre card took
    // the mode: an HDBaseT card there gets its own link-mode frames.
    if (engine != nullptr && slot != kEverySlot) {
        engine->setFiberOutputMode(slot, boardType);
    }
    return {};
}

CHostToArmFrame0b3100::CHostToArmFrame0b3100(std::string className) : CHostToArmFrame0b(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame0b3100::localProcess()
{
    dumpFrame();
    const std::vector<uint8_t> p = getDataCopiedVector(kPayloadLength, 0);
    const auto index = static_cast<uint16_t>(p[0] | (p[1] << 8));
    const uint8_t flag = p[2];
    spdlog::info("CHostToArmFrame0b3100 portIdx={}, flag={}", index, flag);
    CDeviceSimulator* device = getDeviceSimulator();
    if (device == nullptr) {
        return {};
    }
    CNetportSimulator* port = device->getGlobalNetportSimulator(SGlobalPort(index), 1);
    if (port == nullptr) {
        return {};
    }
    if (auto refused = CCardStartGate::refuse(*this, port->getParentBoard())) {
        return *refused;
    }
    const bool changed = port->SetOutputPortBackup(tagSSFobOrNobOutputPortBackup{static_cast<uint8_t>(flag & 0x01)});
    CArmToFpgaFrame::setNetportBackup();
    CSubBoardSimulator* card = port->getParentBoard();
    if (card == nullptr) {
        return {};
    }
    // The backup mark lives in the card's file: without a save it would be lost at power-off.
    if (changed) {
        SStoreParamItem({card}, {}, false).activeSaveThread();
    }
    auto netports = getSharedPtrUploadObj<CUpload00a1>();
    netports->setSubBoards({card->getBoardKey()});
    IDataToHost::pushSharedPtrToHost({netports}, UploadMethod_Active);
    return {};
}
