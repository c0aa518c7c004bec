/*
 * Applies a list of port selections in two passes: the first reads the entries from the payload
 * and looks up their cards, the second changes the ports, the input groups and the layers. The
 * start gate stands between them and sees all the cards, so a refusal leaves nothing half applied.
 * The second pass only collects the pushes, the changed screens and the objects to save; pushing,
 * the FPGA update and saving follow once after the last entry. An entry without a usable port is
 * skipped and the others still count.
 */
#include "module/subBoard/IO/input/htaFrameProcess/CHostToArmFrame040a01.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/detectAnswer/CDetect002c.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CHostToArmFrame040a01> s_register("CHostToArmFrame040a01");

// What a screen needs again when the validity of its layers changed: the layers and their input
// video, the gamut and the output HDR.
constexpr EFpgaParam kParamLayer = static_cast<EFpgaParam>(20);
constexpr EFpgaParam kParamGamut = static_cast<EFpgaParam>(24);
constexpr EFpgaParam kParamOutputHdr = static_cast<EFpgaParam>(25);

uint16_t le16(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at)
{
    // The upper half is widened to unsigned before the shift, so a set top bit cannot land in the
    // sign of an int. The bytes 10 00 01 00 give the halves 0x0010 and 0x0001 and so 0x00010010.
    return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
}
}  // namespace

CHostToArmFrame040a01::CHostToArmFrame040a01(std::string className) : CHostToArmFrame04(std::move(className)) {}

CHostToArmFrame040a01::~CHostToArmFrame040a01() = default;

CBaseFrame::FrameList CHostToArmFrame040a01::localProcess()
{
    const std::vector<uint8_t> header = getDataCopiedVector(kHeaderLength, 0);
    dumpFrame();
    const uint32_t len = le32(header, 8);
    const uint32_t cnt = le32(header, 12);
    spdlog::info("CHostToArmFrame040a01 pSetActiveVideo len{} cnt{}", len, cnt);

    CDeviceSimulator* device = getDeviceSimulator();
    if (device == nullptr) {
        return {};
    }
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    const tagSInterface from = m_frame ? m_frame->interface : tagSInterface {
    };

    IDataToHost::PushList pushes;
    std::vector<std::shared_ptr<COutputGroup>> changedScreens;
    // A set, so a card, screen layer or the group data touched by several entries is saved only
    // once.
    std::set<IBaseStoreParam*> saves;

    // cnt and len come from the host: an entry is read only when the bytes taken from it lie
    // wholly in the payload, so the loop ends with the payload whatever cnt claims.
    const uint64_t stride = std::max<uint64_t>(len, kEntryReadLength);
    // Entries shorter than 16 bytes are still 16 apart, but only their own length counts. With len
    // 8 they start at 16 and 32 and 8 bytes of each are used; with len 20 they start at 16 and 36
    // and the last 4 bytes of each are ignored.
    const std::size_t taken = std::min<std::size_t>(len, kEntryReadLength);
    const uint64_t payload = getPayloadLen();
    // One decoded entry, kept until the gate has passed. card may be null; the second pass then
    // logs the entry and skips it.
    struct SEntry {
        uint16_t slot;
        ESubBoardID boardType;
        uint8_t videoIdx;
        bool active;
        CPort2Sel1BoardBoardSimulator* card;
    };
    std::vector<SEntry> entries;
    for (uint64_t i = 0; i < cnt; ++i) {
        // Computed in 64 bits: cnt and len are full 32-bit host values, and a product that wrapped
        // could point back into the payload.
        const uint64_t start = kHeaderLength + i * stride;
        // With len 0 no entry has any bytes, so the loop stops at the first one. Otherwise an
        // entry may end exactly with the payload: with len 8 and 40 bytes, entry 1 ends at 32 + 8
        // = 40 and is read, while entry 2 would start at 48 and ends the loop.
        if (taken == 0 || start + taken > payload) {
            spdlog::error("CHostToArmFrame040a01 pSetActiveVideo cnt{} cut to {}: entry {} lies beyond the {} bytes",
                          cnt, i, i, payload);
            break;
        }
        std::vector<uint8_t> entry = getDataCopiedVector(kEntryReadLength, static_cast<std::size_t>(start));
        // The copy asks for 16 bytes even when the entry is shorter, so the rest is cleared to
        // keep foreign bytes from being read as fields. With len 6, for example, byte 6 becomes 0
        // and the entry means inactive.
        std::fill(entry.begin() + static_cast<std::ptrdiff_t>(taken), entry.end(), 0);
        const uint16_t slot = le16(entry, 0);
        const auto boardType = static_cast<ESubBoardID>(entry[2]);
        const uint8_t videoIdx = entry[5];
        const bool active = entry[6] != 0;

        entries.push_back({slot, boardType, videoIdx, active,
                           device->getSubBoardSimulator<CPort2Sel1BoardBoardSimulator*>(slot, boardType, 1)});
    }
    // A card still starting would load its file over the selection: the request waits, as a whole.
    std::vector<const CSubBoardSimulator*> named;
    for (const SEntry& entry : entries) {
        named.push_back(entry.card);
    }
    if (auto refused = CCardStartGate::refuse(*this, named)) {
        return *refused;
    }
    // Entries are applied in payload order, so when two of them name the same port the later one
    // is applied last.
    for (const SEntry& entry : entries) {
        const uint16_t slot = entry.slot;
        const uint8_t videoIdx = entry.videoIdx;
        const bool active = entry.active;
        spdlog::info("CHostToArmFrame040a01 pSetActiveVideo slot{} board{} videoIdx{}", slot,
                     static_cast<int>(entry.boardType), videoIdx);
        CPort2Sel1BoardBoardSimulator* card = entry.card;
        CInputPortSimulator* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(videoIdx) : nullptr;
        if (port == nullptr) {
            spdlog::error("CHostToArmFrame040a01 pSetActiveVideo get nullptr port slot{} board{} videoIdx{}", slot,
                          static_cast<int>(entry.boardType), videoIdx);
            continue;
        }
        // The selection is a choice between two partners; a port without one is left alone.
        if (port->getMutexPort() == nullptr) {
            spdlog::error("CHostToArmFrame040a01 pSetActiveVideo get mutex nullptr port slot{} board{} videoIdx{}",
                          slot, static_cast<int>(entry.boardType), videoIdx);
            continue;
        }
        // The result only decides whether the card is saved. The groups, pairs and layers below
        // are gone through even when the flag stayed the same.
        if (port->getVideoSelectActive()->setSelectActiveFlag(active, true)) {
            saves.insert(card);
        }
        // Must come after the flag is stored, since the groups follow the selection.
        const bool groupsChanged = basic != nullptr && basic->updateInputGroup(port);
        spdlog::info("CHostToArmFrame040a01::localProcess slot{} board{} change{}", slot,
                     static_cast<int>(entry.boardType), groupsChanged);
        if (groupsChanged) {
            auto groups = std::make_shared<CUpload35b1>("CUpload35b1");
            groups->setCmdIDAndInterface(getSn(), from);
            pushes.push_back(std::move(groups));
            saves.insert(basic);
        }
        // The card's pairs go out for every entry that found its port, changed or not.
        auto pairs = std::make_shared<CUpload002c>("CDetect002c");
        pairs->setCmdIDAndInterface(getSn(), from);
        // card cannot be null here: a null card leaves port null, and that entry was skipped
        // above.
        pairs->setSubBoards({card->getBoardKey()});
        pushes.push_back(std::move(pairs));

        if (screens == nullptr) {
            continue;
        }
        for (const std::shared_ptr<COutputGroup>& screen : screens->getVectorOutputGroup()) {
            COutputGroupLayer* layer = screen != nullptr ? screen->getLayer() : nullptr;
            if (layer == nullptr || !layer->updateLayerInfoValid()) {
                continue;
            }
            saves.insert(layer);
            // Several entries can change the same screen. It is listed, and its layer push is
            // built, only the first time.
            if (std::find(changedScreens.begin(), changedScreens.end(), screen) == changedScreens.end()) {
                changedScreens.push_back(screen);
                auto layers = std::make_shared<CUpload0036>("CUpload0036");
                layers->setCmdIDAndInterface(getSn(), from);
                layers->setOutputGroups({screen->getOutputGroupIdx()});
                pushes.push_back(std::move(layers));
            }
        }
    }

    // Reached also when no entry could be applied; the collected lists are then empty.
    IDataToHost::pushSharedPtrToHost(pushes, UploadMethod_Active);
    if (!changedScreens.empty()) {
        CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
        if (engine != nullptr) {
            // One call for all changed screens after the last entry, so they are resent with the
            // final selection and not once per entry.
            std::set<EFpgaParam> params{kParamLayer, kParamGamut, kParamOutputHdr};
            engine->SetParamToFpga(params, changedScreens, false);
        }
    }
    SStoreParamItem(saves, {}, true).activeSaveThread();
    return {};
}
