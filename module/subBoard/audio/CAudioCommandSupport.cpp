/*
 * Decodes fields of host requests, hands audio commands to a worker, and copies live routing and
 * port settings into the structures of a preset scene. readText() queues its own refusal, so a
 * caller only has to stop when it returns false. The two snapshot functions work separately, one
 * from the routing table and one from the device's cards, and together give the routing and the
 * settings.
 */
#include "module/subBoard/audio/CAudioCommandSupport.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"

#include <spdlog/spdlog.h>

#include <memory>

namespace audiocmd {

namespace {

void logAs(bool loud, const std::string& text)
{
    // The text arrives already formatted, so that cost is paid at either level. Passing it as an
    // argument keeps braces inside it from being read as format fields.
    if (loud) {
        spdlog::info("{}", text);
    } else {
        spdlog::debug("{}", text);
    }
}

tagSAudioPresetScenePortParamInfo portParams(const CAbstractPortSimulator& port, const CAudioSource& source)
{
    // Read once, so the enable bit and the level below come from the same reading.
    const tagSAudioValumeParam volume = source.getAudioInterfaceVolume();
    tagSAudioPresetScenePortParamInfo info;
    info.portType = port.GetPortType();
    info.portIdx = port.GetPortIdxToBoard();
    info.mode = source.getAudioInterfaceMode();
    // Only bit 0 counts: an enable value of 3 gives 1, and 2 gives 0.
    info.volumeEnable = static_cast<uint8_t>(volume.enable & 1);
    info.volume = volume.volume;
    info.delay = source.getAudioDelay();
    info.mixSwitch = source.getAudioMixingSwitch();
    return info;
}

}  // namespace

uint16_t le16(const std::vector<uint8_t>& bytes, std::size_t at)
{
    // Low byte first: 34 12 gives 0x1234. Because of at(), a vector that is too short throws
    // std::out_of_range instead of being read past its end.
    return static_cast<uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    // The upper half is widened before the shift, so a value of 0x8000 or more does not overflow a
    // signed int. Bytes 01 00 02 00 give 0x00020001.
    return le16(bytes, at) | (static_cast<uint32_t>(le16(bytes, at + 2)) << 16);
}

bool readText(CHostToArmBaseFrame& frame, std::size_t lengthAt, std::size_t textAt, const char* who, std::string& text,
              CBaseFrame::FrameList& answers)
{
    const uint32_t length = le32(frame.getDataCopiedVector(4, lengthAt), 0);
    // Checked before the text is copied, so an oversized length never reaches the copy. 2048 is
    // still accepted, 2049 is refused.
    if (length > kMaxTextLength) {
        spdlog::error("{} nameLen:{} is too long", who, length);
        if (auto answer = frame.responseSuccess(static_cast<tagEReturnStatus>(kStatusTooLong), 0, nullptr, 0, true)) {
            answers.push_back(answer);
        }
        return false;
    }
    const std::vector<uint8_t> bytes = frame.getDataCopiedVector(length, textAt);
    // A zero length gives empty text without calling the converter. Otherwise the size passed is
    // that of the bytes actually copied, not the length the host declared.
    text = length != 0 ? frame.getEncodingString(bytes.data(), bytes.size(), EncodeMode_UTF8) : std::string();
    return true;
}

void runWorker(const CHostToArmBaseFrame& frame, tagEAudioCmdType type, const COMMON::tagSSetAudioSourceHead* port)
{
    // A frame without a wrapper gives the worker a value-initialised interface.
    const tagSInterface from = frame.getFrameWrapper() ? frame.getFrameWrapper()->interface : tagSInterface {
    };
    auto worker = std::make_shared<CAudioWorker>(type, frame.getSn(), from);
    // The port details must be in place before run(), which carries out the command before it
    // returns.
    if (port != nullptr) {
        worker->setOpInfo(*port);
    }
    worker->run();
}

std::vector<tagSAudioPresetSceneConnsInfo> snapshotConns(const CAudioSwitchConn& table, const char* who, bool loud)
{
    const std::set<uint16_t> ids = table.getConnIDs();
    spdlog::info("qmd_audio {} connIDs size is {}", who, ids.size());
    std::vector<tagSAudioPresetSceneConnsInfo> conns;
    for (uint16_t id : ids) {
        tagSAudioPresetSceneConnsInfo conn;
        conn.connId = id;
        table.getOutPortConnInfo(id, conn.outPort);
        table.getInPortsConnInfo(id, conn.inPorts);
        // Taken from the list just read, so the two agree for up to 255 inputs, the most this byte
        // can hold.
        conn.inPortNum = static_cast<uint8_t>(conn.inPorts.size());
        logAs(loud, fmt::format("qmd_audio {} connID is {}", who, id));
        logAs(loud, fmt::format("qmd_audio {} inPorts size is {}", who, conn.inPorts.size()));
        conns.push_back(std::move(conn));
    }
    return conns;
}

std::vector<tagSAnsAudioPresetSceneBoardParamInfo> snapshotBoards(CDeviceSimulator& device, const char* who, bool loud)
{
    std::vector<tagSAnsAudioPresetSceneBoardParamInfo> boards;
    const auto audioCards = device.getSubBoardSimulators<CAudioBoardSimulator*>(1);
    spdlog::info("qmd_audio {} pAudioBoardSimulators size is {}", who, audioCards.size());
    for (CAudioBoardSimulator* card : audioCards) {
        tagSAnsAudioPresetSceneBoardParamInfo board;
        board.slot = card->GetSlotToFPGA();
        board.boardType = card->GetBoardType();
        // The signed position is narrowed to a byte, so a card one slot below the first input
        // slot, at -1, is recorded as 255.
        board.boardIdx = static_cast<uint8_t>(card->getBoardSetIdx());
        const auto ports = card->getPortSimulators<CAudioPortSimulator*>();
        logAs(loud, fmt::format("qmd_audio slot is {} boardType is {} boardIdx is {}", board.slot, board.boardType,
                                board.boardIdx));
        logAs(loud, fmt::format("qmd_audio pAudioPorts size is {}", ports.size()));
        for (CAudioPortSimulator* port : ports) {
            // A port without an audio source is left out, so the list can be shorter than the port
            // count logged above. The card itself is still added, even with no ports.
            if (const CAudioSource* source = port->getAudioSource()) {
                board.ports.push_back(portParams(*port, *source));
            }
        }
        boards.push_back(std::move(board));
    }
    const auto outputCards = device.getSubBoardSimulators<COutputBoardSimulator*>(1);
    if (loud) {
        spdlog::info("qmd_audio {} pOutBoardSimulators size is {}", who, outputCards.size());
    }
    for (COutputBoardSimulator* card : outputCards) {
        // Cards without audio output add no entry, so the count logged above can exceed the number
        // of output cards in the result.
        if (!card->getIsAudioOut()) {
            continue;
        }
        tagSAnsAudioPresetSceneBoardParamInfo board;
        board.slot = card->GetSlotToFPGA();
        board.boardType = card->GetBoardType();
        board.boardIdx = static_cast<uint8_t>(card->getBoardSetIdx());
        const auto ports = card->getPortSimulators<COutputPortSimulator*>();
        logAs(loud, fmt::format("qmd_audio slot is {} boardType is {} boardIdx is {}", board.slot, board.boardType,
                                board.boardIdx));
        logAs(loud, fmt::format("qmd_audio pAudioPorts size is {}", ports.size()));
        for (COutputPortSimulator* port : ports) {
            if (const CAudioSource* source = port->getAudioSource()) {
                board.ports.push_back(portParams(*port, *source));
            }
        }
        boards.push_back(std::move(board));
    }
    return boards;
}

}  // namespace audiocmd
