/*
 * Holds the ordered layers and the canvas of one screen and keeps each layer's valid flag in step
 * with the input cards. SetOGLayer, SetOGLayerVideo and DeleteOGLayer show the usual path: alter
 * the list under m_lock, release it, let a CPort2Sel1BoardBoardSimulator card refresh its ports,
 * then recompute the flags. That order matters because the flags read card state and
 * updateLayerInfoValid takes m_lock itself. The canvas has its own mutex. Hot-plug messages enter
 * through a subscription made in the constructor and withdrawn in the destructor. Loading rebuilds
 * the layers through COgLayerSave, which calls back into AddLayer.
 */
#include "module/og/layer/COutputGroupLayer.h"

#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CIpcListData.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <set>
#include <typeinfo>

namespace {
const std::string kHotPlugTopic = "board_hot_plug";
constexpr SMsgObjPriority kHotPlugPriority{1, 1};
constexpr uint8_t kHDBaseTInputCard = 0x36;
constexpr uint8_t kSingleCamera = 1;
constexpr uint8_t kCameraJoint = 2;
constexpr uint8_t kCameraJointVideoType = 21;

CInputBoardSimulator* inputCard(uint16_t slot, uint8_t type, int onlyAvailable)
{
    return CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(
        slot, static_cast<ESubBoardID>(type), onlyAvailable);
}

// The steady clock keeps a change of the system time from distorting the logged duration.
// Fractions are cut off, so 1.9 ms is logged as 1.
long long msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Whether the layer's source may be shown now (see updateLayerInfoValid).
bool isLayerSourceValid(const SOGLayerInfoData& layer)
{
    const tagSOGLayerVideo& video = layer.OGLayerVideo;
    // The lookup passes onlyAvailable as 0 because the next test covers availability, along with
    // the error code.
    CInputBoardSimulator* card = inputCard(video.boardSlot, video.boardType, 0);
    if (card == nullptr || !card->isBoardAvailable() || !card->getErrorCode().empty()) {
        return false;
    }
    auto* port = card->getPortSimulator<CInputPortSimulator*>(video.videoIdx);
    // A missing port is no failure for a plain card: the clip test is skipped and the source
    // counts as valid. With a port, the layer's clip must still be among the port's clips, so a
    // layer whose clip has been removed turns invalid.
    if (port != nullptr) {
        const std::vector<SVibVideoMultiClip> clips = port->getVideoSource()->getClipObj()->GetVideoMultiClips();
        const bool hasClip = std::any_of(clips.begin(), clips.end(),
                                         [&](const SVibVideoMultiClip& clip) { return clip.id == video.clipId; });
        if (!hasClip) {
            return false;
        }
    }
    // On this kind of card a port is required, and it passes for any one of three reasons: the
    // 0x36 card has a work mode of at most 1, the port is the selected one, or it has no mutex
    // port. For example, an unselected port with a mutex port passes on a 0x36 card in mode 1 but
    // fails in mode 2.
    if (dynamic_cast<CPort2Sel1BoardBoardSimulator*>(card) != nullptr) {
        if (port == nullptr) {
            return false;
        }
        const bool pairedByMode = video.boardType == kHDBaseTInputCard && card->getHDbaseTInWorkMode() <= 1;
        const bool active =
            port->getVideoSelectActive() != nullptr && port->getVideoSelectActive()->getSelectActiveFlag();
        return pairedByMode || active || port->getMutexPort() == nullptr;
    }
    return true;
}

// Reads `key` of `json` into `field` when it is present and a number (integer or floating).
template <class T>
void readNumber(const nlohmann::json& json, const char* key, T& field)
{
    // Values are cast without a range check, so 300 read into an 8-bit unsigned field becomes 44.
    // A missing or non-numeric key leaves the field as it was.
    const auto found = json.find(key);
    if (found == json.end() || !found->is_number()) {
        return;
    }
    if (found->is_number_unsigned()) {
        field = static_cast<T>(found->get<uint64_t>());
    } else if (found->is_number_integer()) {
        field = static_cast<T>(found->get<int64_t>());
    } else {
        // A floating value goes through int64_t and is cut towards zero: 3.9 gives 3, and -1.0
        // reaches a 16-bit unsigned field as 65535.
        field = static_cast<T>(static_cast<int64_t>(found->get<double>()));
    }
}

template <class T>
T numberOr0(const nlohmann::json& json, const char* key)
{
    // Starts from 0, so an absent key or a string can't be told from a stored 0.
    T value = 0;
    readNumber(json, key, value);
    return value;
}

void layerToJson(const SOGLayerInfoData& layer, nlohmann::json& json)
{
    // These keys are the saved format and match layerFromJson one for one. A key renamed on one
    // side alone would load as the field's default, without an error.
    const tagSOGLayerVideo& v = layer.OGLayerVideo;
    json["boardSlot"] = v.boardSlot;
    json["boardType"] = static_cast<int>(v.boardType);
    json["boardIdx"] = v.boardIdx;
    json["videoType"] = static_cast<int>(v.videoType);
    json["videoIdx"] = v.videoIdx;
    json["clipId"] = v.clipId;
    json["inputId"] = v.inputId;
    json["bindId"] = v.bindId;
    json["ipcId"] = v.ipcId;
    json["ipcConfigId"] = v.ipcConfigId;
    json["id"] = v.id;
    json["sourceType"] = v.sourceType;
    json["flag"] = layer.flag;
    json["status"] = layer.status;
    json["transparency"] = layer.transparency;
    json["x"] = layer.x;
    json["y"] = layer.y;
    json["width"] = layer.width;
    json["height"] = layer.height;
    json["restorex"] = layer.restoreX;
    json["restorey"] = layer.restoreY;
    json["restorewidth"] = layer.restoreWidth;
    json["restoreheight"] = layer.restoreHeight;
    json["aspectRatioWidth"] = layer.aspectRatioWidth;
    json["aspectRatioHeight"] = layer.aspectRatioHeight;
}

void layerFromJson(const nlohmann::json& json, SOGLayerInfoData& layer)
{
    // Fields absent from the JSON keep what the caller's layer holds, which is a
    // default-constructed one in COgLayerSave::loadParamFromJson.
    tagSOGLayerVideo& v = layer.OGLayerVideo;
    readNumber(json, "boardSlot", v.boardSlot);
    readNumber(json, "boardType", v.boardType);
    readNumber(json, "boardIdx", v.boardIdx);
    readNumber(json, "videoType", v.videoType);
    readNumber(json, "videoIdx", v.videoIdx);
    readNumber(json, "clipId", v.clipId);
    readNumber(json, "inputId", v.inputId);
    readNumber(json, "bindId", v.bindId);
    readNumber(json, "ipcId", v.ipcId);
    readNumber(json, "ipcConfigId", v.ipcConfigId);
    readNumber(json, "id", v.id);
    readNumber(json, "sourceType", v.sourceType);
    readNumber(json, "flag", layer.flag);
    readNumber(json, "status", layer.status);
    readNumber(json, "transparency", layer.transparency);
    readNumber(json, "x", layer.x);
    readNumber(json, "y", layer.y);
    readNumber(json, "width", layer.width);
    readNumber(json, "height", layer.height);
    readNumber(json, "restorex", layer.restoreX);
    readNumber(json, "restorey", layer.restoreY);
    readNumber(json, "restorewidth", layer.restoreWidth);
    readNumber(json, "restoreheight", layer.restoreHeight);
    readNumber(json, "aspectRatioWidth", layer.aspectRatioWidth);
    readNumber(json, "aspectRatioHeight", layer.aspectRatioHeight);
}

SOGCanvas defaultCanvas()
{
    // Just the constructor uses these values; init puts in a plain SOGCanvas, and a loaded
    // portJoint block brings its own.
    SOGCanvas canvas;
    canvas.size = {3840, 2160};
    canvas.box = {1, 1, 64, 64};
    return canvas;
}
}  // namespace

COutputGroupLayer::COutputGroupLayer(COutputGroup* screen)
    : IDataToHost("COutputGroupLayer"), m_screen(screen), m_canvas(defaultCanvas())
{
    // A null screen or an empty save directory leaves the storage paths unset and creates no
    // folder.
    const std::string screenDir = screen != nullptr ? screen->getSaveDir() : std::string();
    // The camera table gets a raw pointer to this object while it is still being built, so the
    // table's constructor may store the pointer but not call through it.
    m_ipc = std::make_unique<COutputGroupIPC>(this, screenDir);
    if (!screenDir.empty()) {
        m_storeDir = screenDir;
        m_storePath = screenDir + "/oglayer.json";
        m_layerDir = screenDir + "/layer";
        CFileHandler::CreatedFolder(m_layerDir);
    }
    spdlog::info("COutputGroupLayer subcribeObj<SBoardHotPlug> {}", kHotPlugTopic);
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.priority = kHotPlugPriority;
    subscription.owner = this;
    subscription.callback = [this](Message::tagSBoardHotPlug& message) { onBoardHotPlug(message); };
    // Subscribed last, when the paths and the camera table are set up. The callback captures this,
    // so the destructor has to withdraw it.
    SelfMessager::subcribeObj<Message::tagSBoardHotPlug>(kHotPlugTopic, std::move(subscription));
}

COutputGroupLayer::~COutputGroupLayer()
{
    spdlog::info("COutputGroupLayer unSubscribe<SBoardHotPlug> {}", kHotPlugTopic);
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.owner = this;
    // Withdrawn before the layers are cleared, because the callback holds a raw this. The topic
    // and the owner pointer are all that identifies the subscription here.
    SelfMessager::unSubscribe<Message::tagSBoardHotPlug>(kHotPlugTopic, subscription);
    clearLayers();
}

uint8_t COutputGroupLayer::screenId() const
{
    // 0 also stands for a missing screen.
    return m_screen != nullptr ? m_screen->getOutputGroupIdx().getValue() : 0;
}

// ---- Readers

COutputGroupLayer::Layers COutputGroupLayer::getRawLayers() const
{
    std::shared_lock lock(m_lock);
    Layers layers;
    for (auto& entry : m_layers.getOrderedCopiedData()) {
        // The list hands out copies, so each one can be moved from without harm to the stored
        // layer.
        layers.push_back(std::move(entry.data));
    }
    return layers;
}

COutputGroupLayer::LayersWithId COutputGroupLayer::getLayers() const
{
    std::shared_lock lock(m_lock);
    return m_layers.getOrderedCopiedData();
}

// An unknown id gives false and leaves the caller's layer as it was.
bool COutputGroupLayer::GetOGLayerInfo(uint32_t id, SOGLayerInfoData& layer) const
{
    std::shared_lock lock(m_lock);
    const auto found = m_layers.getCopiedDataById(id);
    if (found.empty()) {
        return false;
    }
    layer = found.front().data;
    return true;
}

// Turns a zero-based place in the order into an id: with three layers, 2 gives the last layer's id
// and 3 gives kInvalidId.
uint32_t COutputGroupLayer::tranLayerIdxToId(uint32_t position) const
{
    std::shared_lock lock(m_lock);
    const auto copies = m_layers.getOrderedCopiedData();
    return position < copies.size() ? copies[position].id : kInvalidId;
}

// Matches with showsSameVideo, not with the == that decides in SetOGLayerVideo whether a source
// has changed.
bool COutputGroupLayer::FindLayer(const tagSOGLayerVideo& video) const
{
    const Layers layers = getRawLayers();
    return std::any_of(layers.begin(), layers.end(),
                       [&](const SOGLayerInfoData& layer) { return layer.OGLayerVideo.showsSameVideo(video); });
}

// Gives the 3D object's own layers while 3D is on, otherwise the stored ones. Methods built on it,
// such as isInputBoardInLayer, therefore look at the 3D layers in that mode.
COutputGroupLayer::Layers COutputGroupLayer::getLayersToFpga() const
{
    if (m_screen != nullptr && m_screen->get3D()->is3DEnable()) {
        return m_screen->get3D()->getOG3DLayers();
    }
    return getRawLayers();
}

// Asks the ports for their state at this moment and starts from the FPGA list; a layer whose card
// or port can't be found is dropped. getVaildLayersToFpga differs in both points.
COutputGroupLayer::Layers COutputGroupLayer::getValidLayersToFpga() const
{
    Layers layers = getLayersToFpga();
    std::erase_if(layers, [](const SOGLayerInfoData& layer) {
        const tagSOGLayerVideo& video = layer.OGLayerVideo;
        CInputBoardSimulator* card = inputCard(video.boardSlot, video.boardType, 0);
        auto* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(video.videoIdx) : nullptr;
        return port == nullptr || !port->getPortValid();
    });
    return layers;
}

// No card is asked here: the answer comes from the stored layer alone, so it is as fresh as the
// last validity pass. The 3D list plays no part, even while 3D is on.
COutputGroupLayer::Layers COutputGroupLayer::getVaildLayersToFpga() const
{
    Layers layers = getRawLayers();
    std::erase_if(layers, [](const SOGLayerInfoData& layer) { return !layer.isValid(); });
    return layers;
}

// Slot and type must both match, so a card of another type in the same slot doesn't count.
bool COutputGroupLayer::isInputBoardInLayer(const CInputBoardSimulator* board) const
{
    if (board == nullptr) {
        return false;
    }
    const Layers layers = getLayersToFpga();
    return std::any_of(layers.begin(), layers.end(), [&](const SOGLayerInfoData& layer) {
        return layer.OGLayerVideo.boardSlot == board->GetSlot() &&
               layer.OGLayerVideo.boardType == static_cast<uint8_t>(board->GetBoardType());
    });
}

// Narrows the match of isInputBoardInLayer by the port's index on its card. A port that belongs to
// no card gives false.
bool COutputGroupLayer::isInputPortInLayer(const CInputPortSimulator* port) const
{
    if (port == nullptr || port->getBoard() == nullptr) {
        return false;
    }
    const CSubBoardSimulator* board = port->getBoard();
    const Layers layers = getLayersToFpga();
    return std::any_of(layers.begin(), layers.end(), [&](const SOGLayerInfoData& layer) {
        return layer.OGLayerVideo.boardSlot == board->GetSlot() &&
               layer.OGLayerVideo.boardType == static_cast<uint8_t>(board->GetBoardType()) &&
               layer.OGLayerVideo.videoIdx == port->GetPortIdxToBoard();
    });
}

// Several layers may use one card; it is listed once, at the place of its first layer. The
// pointers are not owned by the list.
std::list<CInputBoardSimulator*> COutputGroupLayer::getInputBoardsInLayer() const
{
    std::list<CInputBoardSimulator*> boards;
    for (const SOGLayerInfoData& layer : getLayersToFpga()) {
        CInputBoardSimulator* card = inputCard(layer.OGLayerVideo.boardSlot, layer.OGLayerVideo.boardType, 1);
        if (card != nullptr && std::find(boards.begin(), boards.end(), card) == boards.end()) {
            boards.push_back(card);
        }
    }
    return boards;
}

// Slot and type are plain values and stay usable after a card object is gone, unlike the pointers
// of getInputBoardsInLayer.
std::list<SBoard> COutputGroupLayer::getInputBoardKeysInLayerInfo() const
{
    std::list<SBoard> keys;
    for (CInputBoardSimulator* card : getInputBoardsInLayer()) {
        keys.push_back(SBoard{card->GetSlot(), card->GetBoardType()});
    }
    return keys;
}

// Goes by the stored layers, not the 3D list, and ignores what kind of change is reported: one
// match of slot and type is enough.
bool COutputGroupLayer::isAffectedBySubBoardHotPlug(const Message::tagSBoardHotPlug& message) const
{
    const Layers layers = getRawLayers();
    for (const auto& [board, change] : message) {
        for (const SOGLayerInfoData& layer : layers) {
            if (layer.OGLayerVideo.boardSlot == board.slot &&
                layer.OGLayerVideo.boardType == static_cast<uint8_t>(board.type)) {
                return true;
            }
        }
    }
    return false;
}

// Copies the canvas out whole under its mutex, so a caller never sees half of a change.
SOGCanvas COutputGroupLayer::getCanvas() const
{
    std::lock_guard<std::mutex> lock(m_canvasMutex);
    return m_canvas;
}

// The three canvas setters work alike: compare and store under one lock, then return whether the
// value differed. Setting 3840 by 2160 twice in a row gives false the second time.
bool COutputGroupLayer::SetOGCanvasSize(const tagSOGCanvasSize& size)
{
    std::lock_guard<std::mutex> lock(m_canvasMutex);
    const bool changed = !(m_canvas.size == size);
    m_canvas.size = size;
    return changed;
}

bool COutputGroupLayer::SetOGCanvasCalculationMethod(const tagUOGCanvasCalculation& calculation)
{
    std::lock_guard<std::mutex> lock(m_canvasMutex);
    const bool changed = !(m_canvas.calculation == calculation);
    m_canvas.calculation = calculation;
    return changed;
}

bool COutputGroupLayer::SetOGBoxDistribution(const tagSOGBoxDistribution& box)
{
    std::lock_guard<std::mutex> lock(m_canvasMutex);
    const bool changed = !(m_canvas.box == box);
    m_canvas.box = box;
    return changed;
}

// Locks the screen's own weak reference, so the result is null without a screen and also while no
// shared_ptr owns it, as during the screen's construction.
std::shared_ptr<COutputGroup> COutputGroupLayer::getOutputGroup() const
{
    return m_screen != nullptr ? m_screen->weak_from_this().lock() : nullptr;
}

// Layer 7, for example, is kept in layerInfo_id7.json in the layer folder.
std::string COutputGroupLayer::getLayerSaveFilePath(uint32_t id) const
{
    return m_layerDir + "/layerInfo_id" + std::to_string(id) + ".json";
}

// ---- Changers

void COutputGroupLayer::updatePairedPortValid(uint16_t slot, uint8_t boardType)
{
    // When the lookup gives null there is nothing to refresh. Callers come here without m_lock,
    // since the lock isn't needed for the card's own state.
    auto* paired = CDeviceSimulator::getInstance()->getSubBoardSimulator<CPort2Sel1BoardBoardSimulator*>(
        slot, static_cast<ESubBoardID>(boardType), 1);
    if (paired != nullptr) {
        paired->updatePortValid();
    }
}

// Returns the id the layer ended up with, or kInvalidId when the list gave it none.
uint32_t COutputGroupLayer::AddLayer(const SOGLayerInfoData& layer)
{
    const auto start = std::chrono::steady_clock::now();
    const SOGLayerInfoData added = _AddLayer(layer);
    spdlog::info("COutputGroupLayer::AddLayer id{} ms{}", added.OGLayerVideo.id, msSince(start));
    updatePairedPortValid(added.OGLayerVideo.boardSlot, added.OGLayerVideo.boardType);
    return added.OGLayerVideo.id;
}

// With kInvalidId the list hands out a new id. With a given id the layer is added, or takes over
// the contents of the one already there: if id 5 is in use, layer 5 keeps its place in the order
// and gets the new data.
SOGLayerInfoData COutputGroupLayer::_AddLayer(const SOGLayerInfoData& layer)
{
    const auto start = std::chrono::steady_clock::now();
    SOGLayerInfoData copy = layer;
    uint32_t id = kInvalidId;
    {
        std::unique_lock lock(m_lock);
        if (copy.OGLayerVideo.id == kInvalidId) {
            id = m_layers.addData(copy);
        } else {
            // An id in use is refused here and its layer is replaced below, where it stands.
            m_layers.addIdData({copy.OGLayerVideo.id, copy});
            id = copy.OGLayerVideo.id;
        }
    }
    copy.OGLayerVideo.id = id;
    if (id != kInvalidId) {
        // A layer stored under a new id still has kInvalidId in its own id field, and this call
        // writes the real id in. For an id already in use it is the step that replaces the
        // contents. It locks m_lock itself, hence the closed block above.
        SetOGLayer(id, copy);
    }
    spdlog::info("COutputGroupLayer::_AddLayer id{} ms{}", id, msSince(start));
    // Needed although SetOGLayer runs the same pass, because that call returns early when the
    // entry already equals the copy. The returned copy predates the pass, so its valid flag is
    // still the caller's.
    updateLayerInfoValid();
    return copy;
}

// Unlike the single-layer form, this one leaves a layer alone when its id is in use, and that id
// is missing from the result. The result can thus be shorter than the input, so positions in the
// two lists need not correspond.
std::vector<uint32_t> COutputGroupLayer::AddLayer(const std::vector<SOGLayerInfoData>& layers)
{
    std::vector<uint32_t> ids;
    std::set<std::pair<uint16_t, uint8_t>> pairedCards;
    std::vector<std::pair<uint16_t, uint8_t>> pairedOrder;
    for (const SOGLayerInfoData& layer : layers) {
        const tagSOGLayerVideo& video = layer.OGLayerVideo;
        spdlog::info("COutputGroupLayer::AddLayer id{} slot{} boardType{} videoIdx{}", video.id, video.boardSlot,
                     video.boardType, video.videoIdx);
        {
            std::unique_lock lock(m_lock);
            if (video.id == kInvalidId) {
                const uint32_t id = m_layers.addData(layer);
                if (id != kInvalidId) {
                    ids.push_back(id);
                }
            } else if (m_layers.addIdData({video.id, layer})) {
                ids.push_back(video.id);
            }
        }
        // Layers added without an id hold kInvalidId in their data until this writes the list's id
        // in.
        updateLayerId();
        auto* paired = CDeviceSimulator::getInstance()->getSubBoardSimulator<CPort2Sel1BoardBoardSimulator*>(
            video.boardSlot, static_cast<ESubBoardID>(video.boardType), 1);
        // Cards are remembered once each, in order of first use, so ten layers on one card cost
        // one refresh after the loop instead of ten.
        if (paired != nullptr && pairedCards.insert({video.boardSlot, video.boardType}).second) {
            pairedOrder.emplace_back(video.boardSlot, video.boardType);
        }
    }
    for (const auto& [slot, type] : pairedOrder) {
        updatePairedPortValid(slot, type);
    }
    // One pass for the whole batch, after the port refreshes whose outcome it reads.
    updateLayerInfoValid();
    return ids;
}

// The strict form, which loading uses: an id already taken is refused and the stored layer stays.
// The id argument overrides the one inside the layer.
bool COutputGroupLayer::AddLayer(uint32_t id, const SOGLayerInfoData& layer)
{
    if (id == kInvalidId) {
        // The "no id yet" mark is never an id of its own.
        return false;
    }
    SOGLayerInfoData copy = layer;
    copy.OGLayerVideo.id = id;
    {
        std::unique_lock lock(m_lock);
        if (!m_layers.addIdData({id, copy})) {
            return false;
        }
    }
    updatePairedPortValid(copy.OGLayerVideo.boardSlot, copy.OGLayerVideo.boardType);
    updateLayerInfoValid();
    return true;
}

bool COutputGroupLayer::SetOGLayer(uint32_t id, const SOGLayerInfoData& layer)
{
    tagSOGLayerVideo stored;
    {
        std::unique_lock lock(m_lock);
        const auto raw = m_layers.getRawDataById({id});
        SOGLayerInfoData* entry = raw.empty() ? nullptr : raw.front().second;
        if (entry == nullptr) {
            return false;
        }
        spdlog::info("COutputGroupLayer::SetOGLayer layerId:{}", id);
        // An equal layer ends here, which spares the card refresh and the validity pass and tells
        // the caller that nothing changed.
        if (*entry == layer) {
            return false;
        }
        *entry = layer;
        // The argument may carry another id or kInvalidId. The list's id has to win, since
        // paramToJson looks layers up by this field.
        entry->OGLayerVideo.id = id;
        stored = entry->OGLayerVideo;
    }
    // The card is refreshed first so that the validity pass sees the new port state. The copy in
    // stored lets slot and type be read after the lock is gone.
    updatePairedPortValid(stored.boardSlot, stored.boardType);
    updateLayerInfoValid();
    return true;
}

bool COutputGroupLayer::SetOGLayerVideo(uint32_t id, const tagSOGLayerVideo& video, bool /*unused*/)
{
    {
        std::unique_lock lock(m_lock);
        const auto raw = m_layers.getRawDataById({id});
        SOGLayerInfoData* entry = raw.empty() ? nullptr : raw.front().second;
        // An unknown id and an unchanged source both give false, so the result alone doesn't tell
        // them apart.
        if (entry == nullptr || entry->OGLayerVideo == video) {
            return false;
        }
        // The whole source is replaced, its id field included, so the caller has to put the
        // layer's id into video beforehand.
        entry->OGLayerVideo = video;
        // With a new source the aspect-ratio reference starts over from the layer's present size:
        // a layer of 1920 by 1080 gets 1920 and 1080.
        entry->aspectRatioWidth = entry->width;
        entry->aspectRatioHeight = entry->height;
    }
    updatePairedPortValid(video.boardSlot, video.boardType);
    updateLayerInfoValid();
    return true;
}

bool COutputGroupLayer::DeleteOGLayer(uint32_t id)
{
    SOGLayerInfoData removed;
    bool existed = false;
    bool result = false;
    {
        std::unique_lock lock(m_lock);
        // The layer is copied out before the removal, because the card refresh below needs the
        // slot and type of a layer that is then gone.
        const auto found = m_layers.getCopiedDataById(id);
        if (!found.empty()) {
            removed = found.front().data;
            existed = true;
        }
        result = m_layers.removeDataById(id);
    }
    if (existed) {
        updatePairedPortValid(removed.OGLayerVideo.boardSlot, removed.OGLayerVideo.boardType);
    }
    // Runs for an unknown id as well; the result still tells whether the list removed something.
    updateLayerInfoValid();
    return result;
}

// Just the order changes. The valid flag doesn't depend on it, so no card refresh or validity pass
// follows.
bool COutputGroupLayer::moveOGlayer(uint32_t id, uint32_t referenceId, bool after)
{
    std::unique_lock lock(m_lock);
    return m_layers.moveDataById(id, referenceId, after);
}

void COutputGroupLayer::updateLayerId()
{
    std::unique_lock lock(m_lock);
    for (const auto& [id, data] : m_layers.getOrderedRawData()) {
        // The list's key is the authority and the id inside the data follows it. With a stale
        // inner id, paramToJson would not find the layer and would save a null element.
        data->OGLayerVideo.id = id;
    }
}

// Empties the list in memory without refreshing cards or touching saved files. The result is true
// even when the list was empty.
bool COutputGroupLayer::clearLayers()
{
    std::unique_lock lock(m_lock);
    m_layers.clear();
    return true;
}

// Differs from clearLayers in its result: false tells that there was nothing to clear. The shared
// lock sits in its own block because clearLayers takes the same mutex exclusively.
bool COutputGroupLayer::clearLayersAndRmFile()
{
    {
        std::shared_lock lock(m_lock);
        if (m_layers.size() == 0) {
            return false;
        }
    }
    return clearLayers();
}

// The two locks are taken one after the other and not nested: clearLayers has released m_lock when
// the canvas mutex is taken.
bool COutputGroupLayer::init()
{
    const bool cleared = clearLayers();
    std::lock_guard<std::mutex> lock(m_canvasMutex);
    m_canvas = SOGCanvas{};
    return cleared;
}

bool COutputGroupLayer::updateLayerInfoValid()
{
    spdlog::info("COutputGroupLayer::updateLayerInfoValid start ogId{}", screenId());
    bool changed = false;
    // The exclusive lock is held while the cards are questioned. Callers must not hold m_lock, and
    // nothing reached from isLayerSourceValid may call back into a method here that locks it.
    std::unique_lock lock(m_lock);
    for (const auto& [id, layer] : m_layers.getOrderedRawData()) {
        const uint8_t before = layer->flag;
        if (isLayerSourceValid(*layer)) {
            // Just the kFlagValid bit is set or cleared; the other bits of the flag keep their
            // values.
            layer->flag = static_cast<uint8_t>(layer->flag | SOGLayerInfoData::kFlagValid);
        } else {
            layer->flag = static_cast<uint8_t>(layer->flag & ~SOGLayerInfoData::kFlagValid);
        }
        changed = changed || layer->flag != before;
    }
    return changed;
}

// Brings the layers in line with the current cameras and joints. A listed single camera stays, as
// does a non-joint layer on an IPx2 card. A joint layer on a card that decodes joints moves to the
// joint now in use. What is left is deleted if its video type is kCameraJointVideoType, for
// example a joint layer whose card no longer decodes joints.
void COutputGroupLayer::ModifyOutputGroupLayerInfo()
{
    tagSVibIpcList cameras;
    CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData()->getIpcListData().GetVibIpcList(
        cameras);
    const auto ipCard = [](const tagSOGLayerVideo& video) -> CInputBoardIPx2Simulator* {
        auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardIPx2Simulator*>(
            video.boardSlot, static_cast<ESubBoardID>(video.boardType), 0);
        return card;
    };
    // Every position is walked, however many layers the screen has.
    std::vector<uint32_t> candidates;
    // getLayers gives copies, so storing a layer can't upset the walk, and edits through video
    // stay local until SetOGLayer.
    for (auto [id, layer] : getLayers()) {
        tagSOGLayerVideo& video = layer.OGLayerVideo;
        const bool cameraListed = video.sourceType == kSingleCamera &&
                                  std::any_of(cameras.cameras.begin(), cameras.cameras.end(),
                                              [&](const tagSVibIpcInfo& camera) { return camera.id == video.ipcId; });
        if (cameraListed) {
            continue;
        }
        CInputBoardIPx2Simulator* card = ipCard(video);
        if (card != nullptr && video.sourceType != kCameraJoint) {
            continue;
        }
        // With a card present, the layer can only be a joint here, as the test above has already
        // passed over the other source types.
        if (card != nullptr && card->GetIpcDecodeMode() == CInputBoardIPx2Simulator::kDecodeJoints) {
            // The layer follows the joint the card decodes now.
            CIpcJointListData* joints = card->getIpcJointListData();
            if (!joints->IsVibIpcJointCurrentIDInUse(video.ipcConfigId)) {
                joints->GetVibIpcJointCurrentIDInUse(video.ipcConfigId);
                SetOGLayer(id, layer);
            }
            continue;
        }
        if (video.videoType == kCameraJointVideoType) {
            candidates.push_back(id);
        }
    }
    // Deletion waits until the walk is over and goes from the last layer to the first. Each call
    // goes by id and runs its own card refresh and validity pass.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        DeleteOGLayer(*it);
    }
}

void COutputGroupLayer::onBoardHotPlug(const Message::tagSBoardHotPlug& message)
{
    try {
        for (const auto& [board, change] : message) {
            const bool inserted = change.flags.contains(SubBoardChange_StartDone);
            // A card that has just started gets its ports refreshed before the flags are computed,
            // because those may depend on which port is selected.
            if (inserted) {
                updatePairedPortValid(board.slot, static_cast<uint8_t>(board.type));
            }
            // Other kinds of change start no pass. A message with two matching boards runs it
            // twice, each time over all layers.
            if (inserted || change.flags.contains(SubBoardChange_PullOut) ||
                change.flags.contains(SubBoardChange_VideoInfo)) {
                spdlog::info("who{} m_BoardHotPlugCallback slot{} board{}", typeid(*this).name(), board.slot,
                             static_cast<unsigned>(board.type));
                updateLayerInfoValid();
            }
        }
    } catch (const std::exception& error) {
        // A standard exception ends here as a log line instead of travelling into the code that
        // delivers the message. Boards after the failing one are then not handled.
        spdlog::error("COutputGroupLayer hot plug of screen {} failed: {}", screenId(), error.what());
    }
}

// ---- Persistence

bool COutputGroupLayer::paramToJson(nlohmann::json& json)
{
    json["OGLayerInfo"] = nlohmann::json::array();
    for (const SOGLayerInfoData& layer : getRawLayers()) {
        nlohmann::json element;
        // Each layer is fetched again by its inner id. One deleted since getRawLayers took its
        // copy leaves a null element, which loading skips.
        COgLayerSave(*this, layer.OGLayerVideo.id, m_layerDir).paramToJson(element);
        json["OGLayerInfo"].push_back(std::move(element));
    }
    const SOGCanvas canvas = getCanvas();
    nlohmann::json joint;
    joint["portJoint_canvasWidth"] = canvas.size.width;
    joint["portJoint_canvasHeight"] = canvas.size.height;
    // Just bit 0 of the calculation value is written, so 3 is saved as 1.
    joint["portJoint_canvasCalcFlag"] = static_cast<unsigned>(canvas.calculation.value & 0x01);
    joint["portJoint_boxRowCnt"] = canvas.box.rowCnt;
    joint["portJoint_boxColumnCnt"] = canvas.box.columnCnt;
    joint["portJoint_boxWidth"] = canvas.box.boxWidth;
    joint["portJoint_boxHeight"] = canvas.box.boxHeight;
    // The port joint belongs to the output port but is saved in the same block as the canvas.
    // Without a screen, default values are written.
    const tagSOGOutputPortJoint portJoint =
        m_screen != nullptr ? m_screen->getOutputPort()->GetOGOutputPortJoint() : tagSOGOutputPortJoint{};
    joint["portJoint_flag"] = portJoint.flag;
    joint["portJoint_portCnt"] = portJoint.portCnt;
    joint["portJoint_lineCnt"] = portJoint.lineCnt;
    joint["portJoint_columnCnt"] = portJoint.columnCnt;
    json["portJoint"] = std::move(joint);
    return true;
}

bool COutputGroupLayer::loadParamFromJson(const nlohmann::json& json)
{
    // The old layers go first, so JSON that isn't an object returns false with the list already
    // empty.
    clearLayers();
    const char* typeName = typeid(*this).name();
    spdlog::info("tarvik {}::{} start", typeName, "loadParamFromJson");
    if (!json.is_object()) {
        return false;
    }
    const auto layers = json.find("OGLayerInfo");
    const auto ids = json.find("ids");
    // Layers come either embedded in OGLayerInfo or as a list of ids with a file each. The array
    // takes precedence, and even an empty one keeps ids from being read.
    if (layers != json.end() && layers->is_array()) {
        spdlog::info("tarvik COutputGroupLayer::loadParamFromJson layerS{}", layers->size());
        for (const nlohmann::json& element : *layers) {
            // A null element or one without a numeric id is passed over, and the rest still load.
            if (!element.is_object() || !element.contains("id") || !element["id"].is_number()) {
                continue;
            }
            COgLayerSave(*this, numberOr0<uint32_t>(element, "id"), m_layerDir).loadParamFromJson(element);
        }
    } else if (ids != json.end() && ids->is_array()) {
        for (const nlohmann::json& element : *ids) {
            if (!element.is_number()) {
                continue;
            }
            // The number is wrapped in a small object so that numberOr0 can convert it like the
            // others; 12 selects the file layerInfo_id12.json.
            COgLayerSave save(*this, numberOr0<uint32_t>(nlohmann::json{{"id", element}}, "id"), m_layerDir);
            CDualBackupParamStore(&save).loadParam();
        }
    }
    const auto joint = json.find("portJoint");
    if (joint != json.end()) {
        // A portJoint of the wrong type makes the load fail, but the layers read above stay.
        // Without the key, the canvas is left as it is and the load succeeds.
        if (joint->is_null() || !joint->is_object()) {
            return false;
        }
        SOGCanvas canvas;
        // A key missing from the block becomes 0; it does not keep the value of the present
        // canvas.
        canvas.size.width = numberOr0<uint32_t>(*joint, "portJoint_canvasWidth");
        canvas.size.height = numberOr0<uint32_t>(*joint, "portJoint_canvasHeight");
        canvas.calculation.value = numberOr0<uint8_t>(*joint, "portJoint_canvasCalcFlag");
        canvas.box.rowCnt = numberOr0<uint16_t>(*joint, "portJoint_boxRowCnt");
        canvas.box.columnCnt = numberOr0<uint16_t>(*joint, "portJoint_boxColumnCnt");
        canvas.box.boxWidth = numberOr0<uint32_t>(*joint, "portJoint_boxWidth");
        canvas.box.boxHeight = numberOr0<uint32_t>(*joint, "portJoint_boxHeight");
        tagSOGOutputPortJoint portJoint;
        portJoint.flag = numberOr0<uint32_t>(*joint, "portJoint_flag");
        portJoint.portCnt = numberOr0<uint32_t>(*joint, "portJoint_portCnt");
        portJoint.lineCnt = numberOr0<uint32_t>(*joint, "portJoint_lineCnt");
        portJoint.columnCnt = numberOr0<uint32_t>(*joint, "portJoint_columnCnt");
        {
            std::lock_guard<std::mutex> lock(m_canvasMutex);
            // The canvas is swapped in whole under its mutex, which is released before the output
            // port is called.
            m_canvas = canvas;
        }
        if (m_screen != nullptr) {
            m_screen->getOutputPort()->SetOGOutputPortJoint(portJoint);
        }
        spdlog::debug("LoadOGOutportJoint");
    }
    for (const SOGLayerInfoData& layer : getRawLayers()) {
        spdlog::info("COutputGroupLayer::loadParamFromJson {} {} {} {} {} ", layer.OGLayerVideo.boardSlot,
                     layer.OGLayerVideo.boardType, layer.OGLayerVideo.videoIdx, layer.width, layer.height);
    }
    spdlog::debug("LoadOGLayerInfo");
    spdlog::info("tarvik {}::{} end", typeName, "loadParamFromJson");
    return true;
}

COgLayerSave::COgLayerSave(COutputGroupLayer& owner, uint32_t id, const std::string& layerDir)
    : IBaseStoreParam(layerDir), m_owner(owner), m_id(id)
{
    // The path follows the id given here. On saving, the same id selects the layer; on loading,
    // the layer's id comes from the JSON instead.
    m_storePath = owner.getLayerSaveFilePath(id);
}

bool COgLayerSave::paramToJson(nlohmann::json& json)
{
    SOGLayerInfoData layer;
    // For a layer that no longer exists the result is false and json is left untouched.
    if (!m_owner.GetOGLayerInfo(m_id, layer)) {
        return false;
    }
    layerToJson(layer, json);
    return true;
}

bool COgLayerSave::loadParamFromJson(const nlohmann::json& json)
{
    SOGLayerInfoData layer;
    // Accepts a bare layer object as well as one wrapped in an OGLayerInfo key. On a value that
    // isn't an object, find gives end, so the type check below still decides.
    const auto wrapped = json.find("OGLayerInfo");
    const nlohmann::json& source = wrapped != json.end() ? *wrapped : json;
    if (source.is_object()) {
        layerFromJson(source, layer);
    }
    // AddLayer refuses kInvalidId and an id already present, so of two elements with the same id
    // the first one stays. The true returned below doesn't depend on its answer.
    m_owner.AddLayer(layer.OGLayerVideo.id, layer);
    spdlog::info("tarvik COutputGroupLayer::loadParamFromJson layer size{}", json.size());
    return true;
}
