// The connections of the audio routing table turned into audio FPGA frames. An input on the
// output's own card needs only the connection's frames; an input on another card reaches the
// output card through one of the four gather modules of the back board (assigned per output card)
// and one of that module's four channels, and its own card is told to send its audio.
#include "module/subBoard/audio/AudioAFframeProcess.h"
#include "module/subBoard/audio/CAudioAnswers.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "module/subBoard/audio/CAudioWorker.h"

#include <spdlog/spdlog.h>

#include <vector>

bool CAudioWorker::whetherCrossSubBoard(unsigned short slot)
{
    if (switchConn == nullptr && !attach()) {
        return false;
    }
    // Decided per output card: one remote input puts the whole card on the gather path.
    for (uint16_t id : switchConn->getBoardConns(slot)) {
        std::vector<tagSSetAudioInInterface> inputs;
        switchConn->getInPortsConnInfo(id, inputs);
        for (const tagSSetAudioInInterface& in : inputs) {
            if (in.slot != slot) {
                return true;
            }
        }
    }
    return false;
}

void CAudioWorker::processAudioConn(unsigned short connId)
{
    spdlog::debug("qmd_audio processAudioConn connId is {}", connId);
    COMMON::tagSSetAudioInOutInterface out;
    switchConn->getOutPortConnInfo(connId, out);
    std::vector<tagSSetAudioInInterface> inputs;
    const bool found = switchConn->getInPortsConnInfo(connId, inputs);
    spdlog::debug("qmd_audio delete isGetData is {}", found);

    uint16_t module = switchConn->getGatherModuleIdx(out.slot);
    if (whetherCrossSubBoard(out.slot)) {
        spdlog::debug("qmd_audio whetherCrossSubBoard is true");
        if (module == CAudioSwitchConn::kNone) {
            module = switchConn->distributeModuleIdx(out.slot);
        }
        switchConn->distributeChannel(out.slot);
        append(AudioAFframeProcess::setAudioDataCmd8(out.slot, module));
    } else {
        // The card's last remote input is gone: its module's channels are reset and the module freed.
        if (module != CAudioSwitchConn::kNone) {
            for (uint8_t channel = 0; channel < CAudioSwitchConn::kChannels; ++channel) {
                append(AudioAFframeProcess::setAudioDataCmd7(module, channel, 0, 0));
            }
        }
        switchConn->clearGatherModuleData(out.slot);
    }

    if (inputs.empty()) {
        append(AudioAFframeProcess::setAudioDataCmd4(connId, false));
        return;
    }
    for (const tagSSetAudioInInterface& in : inputs) {
        spdlog::debug(
            "qmd_audio 310006 inPort slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, srcType=0x{:02x}, "
            "srcIdx=0x{:02x}",
            in.slot, in.boardType, in.boardIdx, in.srcType, in.srcIdx);
        if (in.boardType == Board_Audio) {
            append(AudioAFframeProcess::setAudioDataCmd5(in.slot, in.srcIdx, 0));
        }
        if (in.slot != out.slot) {
            const uint8_t channel =
                switchConn->getChannelIdx(CAudioSwitchConn::channelKey(out.slot, in.slot, in.srcIdx));
            spdlog::info("qmd_audio CHostToArmFrame310006 moduleIdx is {} outChannelIdx is {}", module, channel);
            append(AudioAFframeProcess::setAudioDataCmd7(module, channel, in.slot, in.srcIdx));
            append(AudioAFframeProcess::setAudioDataCmd11(in.slot, static_cast<ESubBoardID>(in.boardType), in.srcIdx,
                                                          true));
        }
    }
    if (out.boardType == Board_Audio) {
        append(AudioAFframeProcess::setAudioDataCmd6(out.slot, out.srcIdx, Board_Audio));
    }
    append(AudioAFframeProcess::setAudioDataCmd4(connId, true));
}

void CAudioWorker::clearConn()
{
    for (uint16_t module = 0; module < CAudioSwitchConn::kModules; ++module) {
        for (uint8_t channel = 0; channel < CAudioSwitchConn::kChannels; ++channel) {
            append(AudioAFframeProcess::setAudioDataCmd7(module, channel, 0, 0));
        }
    }
    const std::set<uint16_t> ids = switchConn->getConnIDs();
    spdlog::info("qmd_audio CHostToArmFrame310007 connIDs num is {}", ids.size());
    for (uint16_t id : ids) {
        setCurConn(id);
        COMMON::tagSSetAudioInOutInterface out;
        switchConn->getOutPortConnInfo(id, out);
        std::vector<tagSSetAudioInInterface> inputs;
        switchConn->getInPortsConnInfo(id, inputs);
        for (const tagSSetAudioInInterface& in : inputs) {
            if (in.slot != out.slot) {
                append(AudioAFframeProcess::setAudioDataCmd11(in.slot, static_cast<ESubBoardID>(in.boardType),
                                                              in.srcIdx, false));
            }
        }
        switchConn->clearInConnMapData(id);
        append(AudioAFframeProcess::setAudioDataCmd4(id, false));
        push({upload<CUpload05d8>()});
        pause();
    }
    switchConn->init();
    sendToFpga(frames);
}
