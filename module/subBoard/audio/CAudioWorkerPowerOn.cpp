// The audio commands of device events: the power-on, a return to factory state and the arrival of
// cards. They resend the stored audio state to the cards concerned and rebuild the connections.
#include "module/base/detectAnswer/CUpload0062.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/audio/AudioAFframeProcess.h"
#include "module/subBoard/audio/CAudioAnswers.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "module/subBoard/audio/CAudioWorker.h"

#include <spdlog/spdlog.h>

#include <set>
#include <vector>

// Resends the stored audio state after a boot. The answers about the audio as a whole are queued
// first, then come the audio cards, the output cards with audio out and finally the connections.
// Frames only collect in the member list on the way and leave in one output at the end, so their
// build order is the order the FPGA receives them in: port frames ahead of connection frames. No
// save is queued here.
void CAudioWorker::powerOn()
{
    spdlog::info("qmd_audio powerOn");
    push({upload<CUpload01d8>(), upload<CUpload03d8>(), upload<CUpload07d8>()});
    for (CAudioBoardSimulator* card : device->getSubBoardSimulators<CAudioBoardSimulator*>(1)) {
        // CUpload02d8 is not told which card it is about: the push reads the current card later.
        // So the card is set before the push, and the pause after it gives the push time to be
        // read before the next round changes the card.
        setCurBoard(card->GetSlot(), Board_Audio);
        for (CAudioPortSimulator* port : card->getPortSimulators<CAudioPortSimulator*>()) {
            append(AudioAFframeProcess::setAudioDataCmd3(card->GetSlot(), port->GetPortIdxToBoard(), Board_Audio));
            append(AudioAFframeProcess::setAudioDataCmd1(card->GetSlot(), port->GetPortIdxToBoard(), Board_Audio));
        }
        push({upload<CUpload02d8>()});
        pause();
    }
    for (COutputBoardSimulator* card : device->getSubBoardSimulators<COutputBoardSimulator*>(1)) {
        if (!card->getIsAudioOut()) {
            continue;
        }
        setCurBoard(card->GetSlot(), card->GetBoardType());
        for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
            append(AudioAFframeProcess::setAudioDataCmd3(card->GetSlot(), port->GetPortIdxToBoard(),
                                                         card->GetBoardType()));
        }
        push({upload<CUpload02d8>()});
        pause();
    }
    // Every stored connection is rebuilt, with the current connection set before its push for the
    // same reason as the current card above. Without any connection the loop is skipped and the
    // port frames still go out.
    for (uint16_t id : switchConn->getConnIDs()) {
        spdlog::info("qmd_audio eAudio_conn connId is {}", id);
        setCurConn(id);
        processAudioConn(id);
        push({upload<CUpload05d8>()});
        pause();
    }
    push({upload<CUpload01d7>(), upload<CUpload02d7>()});
    sendToFpga(frames);
}

// Brings the audio back to factory state. clearConn() runs first, so the routing is gone before
// the ports change; it also sends its own frames. After that each port's source is set back, its
// frames are built and its card is saved, and the preset scenes come last.
void CAudioWorker::resetAudio()
{
    spdlog::info("qmd_audio resetAudio");
    clearConn();
    push({upload<CUpload01d8>(), upload<CUpload03d8>()});
    for (CAudioBoardSimulator* card : device->getSubBoardSimulators<CAudioBoardSimulator*>(1)) {
        setCurBoard(card->GetSlot(), Board_Audio);
        for (CAudioPortSimulator* port : card->getPortSimulators<CAudioPortSimulator*>()) {
            CAudioSource* source = port->getAudioSource();
            if (source == nullptr) {
                continue;
            }
            // The frame builders below get only the port's address, so a port setting they carry
            // has to come from the stored state. Init() therefore has to run before them. A port
            // without a source gets neither a reset nor frames.
            source->Init();
            append(AudioAFframeProcess::setAudioDataCmd3(card->GetSlot(), port->GetPortIdxToBoard(), Board_Audio));
            append(AudioAFframeProcess::setAudioDataCmd1(card->GetSlot(), port->GetPortIdxToBoard(), Board_Audio));
        }
        // One save per card, queued after the loop so that it covers all of the card's ports.
        cardSave(card->GetSlot(), Board_Audio);
        push({upload<CUpload02d8>()});
        pause();
    }
    for (COutputBoardSimulator* card : device->getSubBoardSimulators<COutputBoardSimulator*>(1)) {
        if (!card->getIsAudioOut()) {
            continue;
        }
        setCurBoard(card->GetSlot(), card->GetBoardType());
        for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
            CAudioSource* source = port->getAudioSource();
            if (source == nullptr) {
                continue;
            }
            source->Init();
            append(AudioAFframeProcess::setAudioDataCmd3(card->GetSlot(), port->GetPortIdxToBoard(),
                                                         card->GetBoardType()));
        }
        cardSave(card->GetSlot(), card->GetBoardType());
        push({upload<CUpload02d8>()});
        pause();
    }
    // The scenes are emptied before the manager's data is saved; in the other order the save could
    // still hold the old scenes.
    presetScene->init();
    saveAudioManagerData();
    push({upload<CUpload01d7>(), upload<CUpload02d7>()});
    // The list still holds the clearing's frames: they go out again ahead of the port frames.
    sendToFpga(frames);
}

// Handles the arrival of an input card, whose slot and board type must have been given through
// setOpInfo() before run(). The news about the card is pushed in any case; the connections are
// rebuilt only when the card feeds at least one of them.
void CAudioWorker::do_inputBoardHotPlug()
{
    spdlog::info("qmd_audio do_inputBoardHotPlug");
    // The sub-board list and the input cards are pushed as news, not as an answer to anybody.
    IDataToHost::pushSharedPtrToHost({upload<CUpload0062>()}, UploadMethod_Active);
    IDataToHost::pushSharedPtrToHost({upload<CUpload0063>()}, UploadMethod_Active);
    auto embedded = upload<CUpload07d8>();
    embedded->setSubBoards({SBoard{opInfo.slot, static_cast<ESubBoardID>(opInfo.boardType)}});
    push({embedded});

    // The set holds each card that feeds a connection once, however many inputs it supplies. Slot
    // and board type both count, so a card of another type put into a slot that fed a connection
    // does not match.
    std::set<SBoard> feeding;
    for (const auto& [id, inputs] : switchConn->getInConnIDMap()) {
        for (const tagSSetAudioInInterface& in : inputs) {
            feeding.insert(SBoard{in.slot, static_cast<ESubBoardID>(in.boardType)});
        }
    }
    if (feeding.count(SBoard{opInfo.slot, static_cast<ESubBoardID>(opInfo.boardType)}) == 0) {
        spdlog::info("qmd_audio do_inputBoardHotPlug not find board");
        return;
    }
    // All connections are rebuilt, not just those fed by the new card.
    for (uint16_t id : switchConn->getConnIDs()) {
        spdlog::info("qmd_audio eAudio_conn connId is {}", id);
        setCurConn(id);
        processAudioConn(id);
        push({upload<CUpload05d8>()});
        pause();
    }
    // processAudioConn() can assign or free gather modules and channels in the routing table, so
    // the table is saved after the whole loop.
    saveConnAudioData();
    sendToFpga(frames);
    push({upload<CUpload01d7>(), upload<CUpload02d7>()});
}

// Handles the arrival of a card with audio outputs, named by opInfo. An audio card gets two kinds
// of port frames, an output card one. A card that cannot be found, or an output card without audio
// out, ends the method before anything is built, pushed or saved.
void CAudioWorker::do_audioOutBoardHotPlug()
{
    spdlog::info("qmd_audio do_audioOutBoardHotPlug");
    if (opInfo.boardType == Board_Audio) {
        auto* card = device->getSubBoardSimulator<CAudioBoardSimulator*>(opInfo.slot, Board_Audio, 1);
        if (card == nullptr) {
            return;
        }
        setCurBoard(card->GetSlot(), Board_Audio);
        for (CAudioPortSimulator* port : card->getPortSimulators<CAudioPortSimulator*>()) {
            append(AudioAFframeProcess::setAudioDataCmd3(card->GetSlot(), port->GetPortIdxToBoard(), Board_Audio));
            append(AudioAFframeProcess::setAudioDataCmd1(card->GetSlot(), port->GetPortIdxToBoard(), Board_Audio));
        }
    } else {
        auto* card = device->getSubBoardSimulator<COutputBoardSimulator*>(
            opInfo.slot, static_cast<ESubBoardID>(opInfo.boardType), 1);
        if (card == nullptr || !card->getIsAudioOut()) {
            return;
        }
        setCurBoard(card->GetSlot(), card->GetBoardType());
        for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
            append(AudioAFframeProcess::setAudioDataCmd3(card->GetSlot(), port->GetPortIdxToBoard(),
                                                         card->GetBoardType()));
        }
    }
    IDataToHost::pushSharedPtrToHost({upload<CUpload0062>()}, UploadMethod_Active);
    push({upload<CUpload01d8>()});
    push({upload<CUpload02d8>()});

    // Only connections whose output lies on this card are rebuilt, unlike the input case above.
    // With none, the port frames built above are still sent.
    const std::set<uint16_t> ids = switchConn->getBoardConns(opInfo.slot);
    spdlog::info("qmd_audio do_audioBoardHotPlug conns size is {}", ids.size());
    for (uint16_t id : ids) {
        spdlog::info("qmd_audio connId is {}", id);
        setCurConn(id);
        processAudioConn(id);
        push({upload<CUpload05d8>()});
        pause();
    }
    saveConnAudioData();
    sendToFpga(frames);
}
