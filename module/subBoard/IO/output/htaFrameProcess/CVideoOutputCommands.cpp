/*
 * Handles three host commands for the video-output cards: HDBaseT work modes, the output timing
 * record and the display-lock reset. Each localProcess() copies its fields out of the payload,
 * finds the addressed cards through the device simulator and acts on them; the two that write
 * settings first ask CCardStartGate and return its refusal instead of changing a card. Otherwise
 * the frame list comes back empty. Results reach the FPGA through CArmToFpgaFrame, and answers to
 * the hosts go out as pushed upload objects. Counts sent by the host are bounded by the payload
 * length.
 */
#include "module/subBoard/IO/output/htaFrameProcess/CVideoOutputCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// Constructing these static objects enters the commands in the object factory under their names;
// nothing else in this file refers to them.
CObjectFactory::Register1<CHostToArmFrame040a03> s_register040a03("CHostToArmFrame040a03");
CObjectFactory::Register1<CHostToArmFrame0b0300> s_register0b0300("CHostToArmFrame0b0300");
CObjectFactory::Register1<CHostToArmFrame005e02> s_register005e02("CHostToArmFrame005e02");

// As a count in 005e02 this value is a wildcard, so a list can name at most 65534 cards.
constexpr uint16_t kEveryCard = 0xFFFF;
// Lies within the 16 bytes read of a record, so indexing it needs no check of the record size sent
// by the host.
constexpr std::size_t kWorkModeOffset = 7;

// Low byte first: 0x34 0x12 gives 0x1234. There is no bounds check, so the caller must pass a
// vector holding at least at + 2 bytes.
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Low word first, from four bytes at the offset. The high word is widened before the shift,
// because a uint16_t would be promoted to a signed int and 0x8000 << 16 does not fit in one.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at)
{
    return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
}

// Clears the display-lock counters of the card's video ports and sends each chip that carries ports
// its error-code reset, chips ascending.
void resetDispLock(CVideoOutputBoardSimulator& card)
{
    // The counters belong to ports but the reset goes to the chip, so a chip with four ports gets
    // one frame, sent after their counters are zeroed. Ports of another kind are passed over
    // without keeping their chip from its reset.
    for (const auto& [chip, ports] : card.GetPortWithChipIdx()) {
        for (COutputPortSimulator* port : ports) {
            if (auto* video = dynamic_cast<CVideoOutputPortSimulator*>(port)) {
                video->setDispLockCnt(0);
            }
        }
        CArmToFpgaFrame::resetErrCode(card.GetSlot(), card.GetBoardType(), chip);
    }
}
}  // namespace

// ---- 040a03

CHostToArmFrame040a03::CHostToArmFrame040a03(std::string className) : CHostToArmFrame04(std::move(className)) {}

// Works in two passes: the first collects the card and mode pairs without touching a card, the
// second applies them. A record with another board type or an absent card is skipped and does not
// stop the rest.
CBaseFrame::FrameList CHostToArmFrame040a03::localProcess()
{
    spdlog::info("CHostToArmFrame040a03 {}::{} start", getClassName(), "localProcess");
    dumpFrame();
    const std::vector<uint8_t> header = getDataCopiedVector(kHeaderLength, 0);
    const uint32_t size = le32(header, 8);
    const uint32_t count = le32(header, 12);
    CDeviceSimulator* device = getDeviceSimulator();
    const tagSInterface from = m_frame ? m_frame->interface : tagSInterface {
    };
    // Size and count come from the host: the walk ends with the payload whatever the count says.
    const uint64_t stride = std::max<uint64_t>(size, kRecordReadLength);
    // With size 24 the records start at 16, 40, 64 and only 16 bytes of each count. With size 6
    // they still lie 16 bytes apart, but just 6 bytes count.
    const std::size_t taken = std::min<std::size_t>(size, kRecordReadLength);
    const uint64_t payload = getPayloadLen();
    std::vector<std::pair<COutputBoardSimulatorHDBaseTx4_OUT*, uint8_t>> changes;
    for (uint64_t i = 0; i < count && device != nullptr; ++i) {
        // Computed in 64 bits, as a count and a stride that each fill 32 bits would overflow a
        // 32-bit product.
        const uint64_t start = kHeaderLength + i * stride;
        if (start >= payload) {
            break;
        }
        std::vector<uint8_t> record = getDataCopiedVector(kRecordReadLength, static_cast<std::size_t>(start));
        // Clears what the copy took from beyond the stated record size. A size of 6 therefore
        // gives mode 0, and a size of 2 gives board type 0, which the check below turns away.
        std::fill(record.begin() + static_cast<std::ptrdiff_t>(taken), record.end(), 0);
        const uint16_t slot = le16(record, 0);
        const uint8_t boardType = record[2];
        if (boardType != CVideoOutputBoardSimulator::kHDBaseTOutType) {
            spdlog::debug("CHostToArmFrame040a03 board type is wrong, slot:{}, boardType:{}", slot, boardType);
            continue;
        }
        auto* card = device->getSubBoardSimulator<COutputBoardSimulatorHDBaseTx4_OUT*>(
            slot, CVideoOutputBoardSimulator::kHDBaseTOutType, 1);
        if (card == nullptr) {
            spdlog::debug("CHostToArmFrame040a03 cannot get subBoardSimulator, slot:{}, boardType:{}", slot, boardType);
            continue;
        }
        changes.emplace_back(card, record[kWorkModeOffset]);
    }
    // A card still starting would load its file over the modes: the request waits for it, as a whole.
    if (auto refused = CCardStartGate::refuse(*this, changes)) {
        return *refused;
    }
    // Payload order is kept, so when a card is named twice its last mode is set last. The sequence
    // number and the sender's interface go along with each mode.
    for (const auto& [card, mode] : changes) {
        card->setHDBTOutWorkMode(mode, getSn(), from);
    }
    spdlog::info("CHostToArmFrame040a03 {}::{} end", getClassName(), "localProcess");
    return {};
}

// ---- 0b0300

CHostToArmFrame0b0300::CHostToArmFrame0b0300(std::string className) : CHostToArmFrame0b(std::move(className)) {}

// Stores the record in the card, then brings the FPGA, the hosts and the parameter store in line
// with it. Those steps run even when the record equals the stored one; only the screen's bit width
// depends on a change. A card without a screen still gets its bit-width frame, timing answer and
// save.
CBaseFrame::FrameList CHostToArmFrame0b0300::localProcess()
{
    dumpFrame();
    const std::vector<uint8_t> bytes = getDataCopiedVector(tagSAnsVobVideoEDIDData::kSize, 0);
    const tagSAnsVobVideoEDIDData record = tagSAnsVobVideoEDIDData::fromBytes(bytes.data(), bytes.size());
    spdlog::debug("qmd_0b0300 slot:0x{}, boardType:{}, width:{}, height:{}, freq:{}, d16:{}", record.slot,
                  record.boardType, record.edid.width, record.edid.height, record.edid.freq, record.edid.flag);
    CDeviceSimulator* device = getDeviceSimulator();
    auto* card = device != nullptr ? device->getSubBoardSimulator<CVideoOutputBoardSimulator*>(
                                         record.slot, static_cast<ESubBoardID>(record.boardType), 1)
                                   : nullptr;
    if (card == nullptr) {
        return {};
    }
    // Must stay ahead of SetEDID(), so that a refused request leaves the card as it was.
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    const SBoard key = card->getBoardKey();
    // The steps below are handed the card, its key or its screen but not the record, so the card
    // has to hold the new values before they run.
    const bool changed = card->SetEDID(record);
    CArmToFpgaFrame::sendNormalComposistSerialFrames(CArmToFpgaFrame::setOGOutputBitWidth_ex({key}));
    const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
    CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
    if (screen != nullptr && engine != nullptr) {
        std::set<EFpgaParam> params{outputVideoTiming};
        engine->SetParamToFpga(params, std::vector<std::shared_ptr<COutputGroup>>{screen}, false);
    }
    auto timing = getSharedPtrUploadObj<CUpload0096>();
    timing->setSubBoards({key});
    IDataToHost::pushSharedPtrToHost({timing}, UploadMethod_Active);
    SStoreParamItem({card}, {}, false).activeSaveThread();

    COutputGroupOutPort* mapping = screen != nullptr ? screen->getOutputPort() : nullptr;
    COutputGroupColor* color = screen != nullptr ? screen->getColor() : nullptr;
    // The screen's bit width is shared by its cards, so it is worked out again from all its
    // video-output cards and not taken from this record alone.
    if (changed && mapping != nullptr && color != nullptr) {
        uint8_t bits = 0;
        for (COutputBoardSimulator* used : mapping->getOutputBoards()) {
            if (auto* video = dynamic_cast<CVideoOutputBoardSimulator*>(used)) {
                // The low two bits of the flag hold the width code, and the highest code wins:
                // flags 0x01 and 0x06 give codes 1 and 2, so the screen gets 2. Boards that are
                // not video-output cards do not count.
                bits = std::max<uint8_t>(bits, video->getVideoEDID().edid.flag & 0x03);
            }
        }
        // Colour parameters are pushed and saved only when the setter returns true, which spares
        // hosts and storage a repeat for an unchanged width.
        if (color->SetOGBitWidth(bits)) {
            auto params = getSharedPtrUploadObj<CUpload0057>();
            params->setOutputGroups({screen->getOutputGroupIdx()});
            IDataToHost::pushSharedPtrToHost({params}, UploadMethod_Active);
            SStoreParamItem::activeSaveThread(std::vector<IBaseStoreParam*>{color});
            spdlog::debug("qmd_0b0300 {}, {}, murvo, OGBitWidth={}", "localProcess", 176, bits);
        }
    }
    spdlog::debug("qmd_0b0300:{},slot:{},boardType:{},width:{},height:{}", changed ? 1 : 0, record.slot,
                  record.boardType, record.edid.width, record.edid.height);
    return {};
}

// ---- 005e02

CHostToArmFrame005e02::CHostToArmFrame005e02(std::string className) : CHostToArmFrame00(std::move(className)) {}

// A count of 0 does nothing, 0xFFFF takes all video-output cards, and other counts read that many
// entries. This command does not ask the start gate, as it writes no stored setting here.
CBaseFrame::FrameList CHostToArmFrame005e02::localProcess()
{
    const std::vector<uint8_t> header = getDataCopiedVector(kHeaderLength, 0);
    const uint16_t count = le16(header, 0);
    spdlog::info("CHostToArmFrame005e02 resetdisplock: resetBoardCnt={}", count);
    CDeviceSimulator* device = getDeviceSimulator();
    if (count == 0 || device == nullptr) {
        return {};
    }
    // Has to be tested before the list is walked, since the wildcard would otherwise be read as
    // 65535 entries. All cards share one counters answer, pushed after the last reset.
    if (count == kEveryCard) {
        std::list<SBoard> keys;
        for (CVideoOutputBoardSimulator* card : device->getSubBoardSimulators<CVideoOutputBoardSimulator*>(1)) {
            resetDispLock(*card);
            keys.push_back(card->getBoardKey());
        }
        auto counters = getSharedPtrUploadObj<CUpload00f7>();
        counters->setSubBoards(keys);
        IDataToHost::pushSharedPtrToHost({counters}, UploadMethod_Active);
        return {};
    }
    // The count comes from the host: only entries the payload holds whole are read.
    const std::size_t payload = getPayloadLen();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = kHeaderLength + kEntryLength * i;
        // With a 24-byte payload the entries at 8 and 16 are read; a third would end at 32, so the
        // walk stops whatever the count says.
        if (start + kEntryLength > payload) {
            break;
        }
        const std::vector<uint8_t> entry = getDataCopiedVector(kEntryLength, start);
        auto* card = device->getSubBoardSimulator<CVideoOutputBoardSimulator*>(le16(entry, 0),
                                                                               static_cast<ESubBoardID>(entry[2]), 1);
        // An entry naming an absent card is skipped and the next one is still handled.
        if (card == nullptr) {
            continue;
        }
        resetDispLock(*card);
        // Pushed per card here, so a card listed twice is reset and reported twice.
        auto counters = getSharedPtrUploadObj<CUpload00f7>();
        counters->setSubBoards({card->getBoardKey()});
        IDataToHost::pushSharedPtrToHost({counters}, UploadMethod_Active);
    }
    return {};
}
