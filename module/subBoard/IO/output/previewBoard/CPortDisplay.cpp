/*
 * Keeps what one preview output port shows and carries each accepted change to the card, the host
 * and storage. A setter runs its change through runSetter under the exclusive lock and queues
 * states for what changed. When it leaves, data_lock_guard runs the state machine, whose handlers
 * send frames through CAtpFrame, push answers to the host and queue follow-up states that end in
 * saving the card. The layers on screen are derived from the preview layout, the echo layout or
 * the custom layers, depending on the display mode and the port's default source. Edits made to
 * them are written back to where they came from, so that the next derivation keeps them.
 */
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"

#include "core/interface/IDataToHost.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/preview/CAtpFrame.h"

#include <spdlog/spdlog.h>
#include <boost/thread/shared_mutex.hpp>

#include <map>
#include <set>
#include <tuple>

namespace previewboard {

namespace {

constexpr uint16_t kBackBoardSlot = 241;
// Size of one page. The preview layout is treated as four such pages, two across and two down,
// which single-page mode shrinks to half size to fit on one.
constexpr uint16_t kPageWidth = 3840;
constexpr uint16_t kPageHeight = 2160;
constexpr uint8_t kPreviewCardType = 0xC1;

bool sourceLess(const SLayerSource& a, const SLayerSource& b)
{
    return a < b;
}

// Current and original position start out equal; whatever is not set here keeps the defaults of
// SLayer.
SLayer layerAt(const SLayerSource& source, const SLayerPosition& position, const SLayerBorder& border)
{
    SLayer layer;
    layer.layerSource = source;
    layer.layerGeometry.layerCurrPosition = position;
    layer.layerGeometry.layerOriginalPosition = position;
    layer.layerBorder = border;
    return layer;
}

}  // namespace

// Orders by type first and then by the fields that identify a source of that type. For a non-zero
// type that is ogId alone, so two such sources with the same ogId but different slots are one key
// in a map or set. For type 0 it is the five board and port fields, and ogId is ignored.
bool SLayerSource::operator<(const SLayerSource& o) const
{
    if (type != o.type) {
        return type < o.type;
    }
    if (type != 0) {
        return ogId < o.ogId;
    }
    return std::tie(boardSlot, boardType, boardNum, portType, portNum) <
           std::tie(o.boardSlot, o.boardType, o.boardNum, o.portType, o.portNum);
}

// Works the pending states off when the setter leaves, by any path, and then releases the lock in
// the mode it has by then.
class CPortDisplay::data_lock_guard {
public:
    // Expects the exclusive lock to be held already; the guard takes over releasing it but does
    // not take it.
    explicit data_lock_guard(CPortDisplay& display) : m_display(display) {}
    ~data_lock_guard()
    {
        // A destructor is noexcept by default, so an exception leaving it would end the program. A
        // failing handler is therefore logged and the machine stopped, and the lock is still
        // released below.
        try {
            // A setter that changed nothing has queued nothing, so it skips the machine and goes
            // straight to the exclusive unlock.
            if (!m_display.currDataStateEmpty()) {
                m_display.addDataState(State_WriteLockToReadLock);
                m_display.start();
            }
        } catch (const std::exception& e) {
            spdlog::error("preview port display: a state handler failed: {}", e.what());
            m_display.stop();
        }
        if (m_display.m_readLockHeld) {
            // Reset while the lock is still held, because the next setter writes the same flag as
            // soon as it gets in.
            m_display.m_readLockHeld = false;
            m_display.m_lock->unlock_shared();
        } else {
            m_display.m_lock->unlock();
        }
    }
    data_lock_guard(const data_lock_guard&) = delete;
    data_lock_guard& operator=(const data_lock_guard&) = delete;

private:
    CPortDisplay& m_display;
};

// The actions capture the raw pointer, so the table belongs to the object at that address. The
// constructor passes `this` before the members exist, which works because nothing is called
// through it while the table is built.
std::map<uint16_t, CDataStateMachine::Action> CPortDisplay::handlers(CPortDisplay* self)
{
    return {
        {State_PreviewLayoutLayers, [self] { self->onPreviewLayoutLayersChange(); }},
        {State_EchoLayoutLayers, [self] { self->onEchoLayoutLayersChange(); }},
        {State_WriteLockToReadLock, [self] { self->onWriteLockToReadLock(); }},
        {State_DisplayMode, [self] { self->onDisplayModeChange(); }},
        {State_MultiPageNum, [self] { self->onMultiPageModePageNumChange(); }},
        {State_MultiPageCarousel, [self] { self->onMultiPageModePageCarouselChange(); }},
        {State_CurrLayerCnt, [self] { self->onCurrLayerCntChange(); }},
        {State_CurrLayerDetails, [self] { self->onCurrLayerDetailsChange(); }},
        {State_Scenes, [self] { self->onScenesChange(); }},
        {State_SceneCnt, [self] { self->onSceneCntChange(); }},
        {State_SceneNames, [self] { self->onSceneNamesChange(); }},
        {State_SceneDetails, [self] { self->onSceneDetailsChange(); }},
        {State_GlobalLogo, [self] { self->onGlobalLogoChange(); }},
        {State_ExclusiveDisplay, [self] { self->onExclusiveDisplayChange(); }},
        {State_CurrGuides, [self] { self->onCurrGuidesChange(); }},
        {State_CustomGuides, [self] { self->onCustomGuidesChange(); }},
        {State_PortBasicInfo, [self] { self->onPortBasicInfoChange(); }},
        {State_StorageData, [self] { self->onStorageDataChange(); }},
    };
}

CPortDisplay::CPortDisplay(CPreviewVideoOutputPortSimulator* port, EDefaultDisplaySource source)
    : CDataStateMachine(handlers(this)),
      m_lock(std::make_unique<boost::shared_mutex>()),
      m_port(port),
      m_defaultDisplaySource(source)
{
    // m_customLayers is given no bound here, which is why generateCurrLayers sets the bound of
    // m_currLayers again after copying the custom layers over it.
    m_currLayers.resetMaxCnt(kMaxCurrLayers);
    m_scenes.resetMaxCnt(kMaxScenes);
    m_customGuides.resetMaxCnt(kMaxCustomGuides);
    init();
}

CPortDisplay::~CPortDisplay() = default;

void CPortDisplay::init()
{
    // Locks directly instead of going through runSetter, so a reset queues no states and therefore
    // sends, pushes and saves nothing by itself.
    boost::unique_lock<boost::shared_mutex> lock(*m_lock);
    m_previewLayoutLayers.clear();
    m_echoLayoutLayers.clear();
    m_customLayers.clear();
    m_customGuides.clear();
    m_currLayers.clear();
    m_scenes.clear();
    m_displayModeInfo = SDisplayModeInfo{};
    m_multiPageModeInfo = SMultiPageModeInfo{};
    m_globalLogo = SGlobalLogo{};
    m_exclusiveDisplay = SLayerExclusiveDisplay{};
    m_currGuides = SCurrGuides{};
    CSubBoardSimulator* card = m_port != nullptr ? m_port->getParentBoard() : nullptr;
    // Mode 0 is forced for a card of this type only; without a card, or on another type, the
    // default of SDisplayModeInfo stands.
    if (card != nullptr && card->GetBoardType() == static_cast<ESubBoardID>(kPreviewCardType)) {
        m_displayModeInfo.displayMode = 0;
    }
    // The four pages are the four quadrants of the preview layout. An echo port starts from the
    // default instead and takes its page count from the number of echo screens.
    if (m_defaultDisplaySource == DefaultDisplaySource_Preview) {
        m_multiPageModeInfo.pageCnt = 4;
    }
}

void CPortDisplay::lockShared() const
{
    m_lock->lock_shared();
}

void CPortDisplay::unlockShared() const
{
    m_lock->unlock_shared();
}

// Together with unlock this lets a caller hold the state over several steps. The setters and most
// getters lock for themselves and the mutex is not recursive, so calling one of them while holding
// this would block.
void CPortDisplay::lock()
{
    m_lock->lock();
}

void CPortDisplay::unlock()
{
    m_lock->unlock();
}

// A `return` inside `change` leaves only the lambda; the guard still runs afterwards, and so it
// does when `change` throws. Setters must not call one another, since each would try to take the
// lock again.
void CPortDisplay::runSetter(const std::function<void()>& change)
{
    m_lock->lock();
    // The lock starts out exclusive. onWriteLockToReadLock sets the flag once it has turned
    // shared, and the guard picks the matching unlock from it.
    m_readLockHeld = false;
    data_lock_guard guard(*this);
    change();
}

// ---- Getters.

SDisplayModeInfo CPortDisplay::getDisplayModeInfo() const
{
    boost::shared_lock<boost::shared_mutex> lock(*m_lock);
    return m_displayModeInfo;
}

SMultiPageModeInfo CPortDisplay::getMultiPageModeInfo() const
{
    boost::shared_lock<boost::shared_mutex> lock(*m_lock);
    return m_multiPageModeInfo;
}

SGlobalLogo CPortDisplay::getGlobalLogo() const
{
    boost::shared_lock<boost::shared_mutex> lock(*m_lock);
    return m_globalLogo;
}

SLayerExclusiveDisplay CPortDisplay::getExclusiveDisplay() const
{
    boost::shared_lock<boost::shared_mutex> lock(*m_lock);
    return m_exclusiveDisplay;
}

SCurrGuides CPortDisplay::getCurrGuides() const
{
    boost::shared_lock<boost::shared_mutex> lock(*m_lock);
    return m_currGuides;
}

std::vector<copiedDataWrapper<SMultiGuides>> CPortDisplay::getCustomGuides() const
{
    boost::shared_lock<boost::shared_mutex> lock(*m_lock);
    // Copies are returned, so the result stays valid after the lock is released and is not
    // affected by later setters.
    return m_customGuides.getOrderedCopiedData();
}

std::vector<copiedDataWrapper<SLayer>> CPortDisplay::getCurrLayers() const
{
    boost::shared_lock<boost::shared_mutex> lock(*m_lock);
    return m_currLayers.getOrderedCopiedData();
}

std::vector<uint32_t> CPortDisplay::getSceneIds() const
{
    boost::shared_lock<boost::shared_mutex> lock(*m_lock);
    std::vector<uint32_t> ids;
    for (const auto& scene : m_scenes.getOrderedCopiedData()) {
        ids.push_back(scene.id);
    }
    return ids;
}

// The result follows the order of the requested ids. An id for which the container finds no scene
// adds no entry, so callers must match by id and not by position.
std::vector<copiedDataWrapper<std::string>> CPortDisplay::getSceneNames(const std::vector<uint32_t>& ids) const
{
    boost::shared_lock<boost::shared_mutex> lock(*m_lock);
    std::vector<copiedDataWrapper<std::string>> names;
    for (uint32_t id : ids) {
        for (const auto& scene : m_scenes.getCopiedDataById(id)) {
            names.push_back({id, scene.data.sceneName});
        }
    }
    return names;
}

// Works like getSceneNames, but copies every layer of each scene found.
std::vector<copiedDataWrapper<std::vector<SLayer>>> CPortDisplay::getSceneDetails(
    const std::vector<uint32_t>& ids) const
{
    boost::shared_lock<boost::shared_mutex> lock(*m_lock);
    std::vector<copiedDataWrapper<std::vector<SLayer>>> details;
    for (uint32_t id : ids) {
        for (const auto& scene : m_scenes.getCopiedDataById(id)) {
            details.push_back({id, scene.data.layers});
        }
    }
    return details;
}

namespace {
// Only source and border are filled in; the geometry of the returned layers stays at its defaults.
// No lock is taken, so the caller must keep the container from changing while its raw pointers are
// walked.
std::vector<SLayer> modifiedBorders(CDataContainerWithId<SLayer>& layers)
{
    std::vector<SLayer> out;
    for (const auto& [id, layer] : layers.getOrderedRawData()) {
        if (layer->layerBorder != SLayerBorder::defaultBorder()) {
            SLayer copy;
            copy.layerSource = layer->layerSource;
            copy.layerBorder = layer->layerBorder;
            out.push_back(copy);
        }
    }
    return out;
}
}  // namespace

// Sources that have left the layout can appear too, because setPreviewLayoutLayers keeps them for
// the sake of their border. Needs the lock held by the caller.
std::vector<SLayer> CPortDisplay::getModifiedBorderPreviewLayers()
{
    return modifiedBorders(m_previewLayoutLayers);
}

// Unlike the preview side, a screen that has left the layout is gone from here, since
// setEchoLayoutLayers does not carry its border on. Needs the lock held by the caller.
std::vector<SLayer> CPortDisplay::getModifiedBorderEchoLayers()
{
    return modifiedBorders(m_echoLayoutLayers);
}

// ---- State handlers.

void CPortDisplay::onWriteLockToReadLock()
{
    // Turned shared without being released: no other setter can come in before the states are
    // worked off, while readers may.
    m_lock->unlock_and_lock_shared();
    m_readLockHeld = true;
}

// First link of a chain that several handlers share: the card gets its frame, then
// State_PortBasicInfo informs the host, and that in turn queues State_StorageData for saving.
void CPortDisplay::onDisplayModeChange()
{
    CAtpFrame::setPortDisplayMode(this);
    addDataState(State_PortBasicInfo);
}

void CPortDisplay::onMultiPageModePageNumChange()
{
    CAtpFrame::setPortDisplayMultiPageNum(this);
    addDataState(State_PortBasicInfo);
}

void CPortDisplay::onMultiPageModePageCarouselChange()
{
    CAtpFrame::setPortDisplayMultiPageCarousel(this);
    addDataState(State_PortBasicInfo);
}

// Having no layers is sent as a clear, otherwise the whole set goes out. No saving is queued here:
// synchronizeCurrLayerCnt does that for edited layers, and generated ones can be derived again
// from their source.
void CPortDisplay::onCurrLayerCntChange()
{
    if (m_currLayers.size() == 0) {
        CAtpFrame::clearPortLayers(this);
    } else {
        CAtpFrame::setPortAllLayers(this);
    }
    pushPortAnswer<CUpload03cb>();
}

void CPortDisplay::onCurrLayerDetailsChange()
{
    // Only the layers whose ids were queued with the state are sent, not the whole set.
    CAtpFrame::setPortMultiLayer(this, getChangedDataIds(State_CurrLayerDetails));
    pushPortAnswer<CUpload03cb>();
}

// A newly saved scene affects the count, the names and the details, so the state splits into
// three, and the ids travel on to the two that need them.
void CPortDisplay::onScenesChange()
{
    const std::vector<uint32_t> ids = getChangedDataIds(State_Scenes);
    addDataState(State_SceneCnt);
    addDataState(State_SceneNames, ids);
    addDataState(State_SceneDetails, ids);
}

// Also reached after scenes were removed, cleared or moved. The scene handlers send no frame
// through CAtpFrame; a scene reaches the card when loadScene turns it into current layers.
void CPortDisplay::onSceneCntChange()
{
    pushPortAnswer<CUpload04cb>();
    addDataState(State_StorageData);
}

void CPortDisplay::onSceneNamesChange()
{
    pushSceneAnswer<CUpload07cb>(getChangedDataIds(State_SceneNames));
    addDataState(State_StorageData);
}

void CPortDisplay::onSceneDetailsChange()
{
    pushSceneAnswer<CUpload06cb>(getChangedDataIds(State_SceneDetails));
    addDataState(State_StorageData);
}

void CPortDisplay::onGlobalLogoChange()
{
    CAtpFrame::setPortDisplayLogo(this);
    addDataState(State_PortBasicInfo);
}

void CPortDisplay::onExclusiveDisplayChange()
{
    CAtpFrame::setPortDisplayExclusiveLayer(this);
    addDataState(State_PortBasicInfo);
}

// Guides are pushed to the host and saved, with no frame sent through CAtpFrame.
void CPortDisplay::onCurrGuidesChange()
{
    pushPortAnswer<CUpload01cb>();
    addDataState(State_StorageData);
}

void CPortDisplay::onCustomGuidesChange()
{
    pushPortAnswer<CUpload02cb>();
    addDataState(State_StorageData);
}

void CPortDisplay::onPortBasicInfoChange()
{
    CSubBoardSimulator* card = m_port != nullptr ? m_port->getParentBoard() : nullptr;
    if (card != nullptr) {
        auto push = std::make_shared<CUpload009c>();
        // The qualified call selects the setSubBoards of CUploadPreviewBoard even if CUpload009c
        // declares one of its own.
        push->CUploadPreviewBoard::setSubBoards({card->getBoardKey()});
        IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
    }
    addDataState(State_StorageData);
}

void CPortDisplay::onStorageDataChange()
{
    // The card that owns this port, which is the preview card in slot 224 on every product; a card
    // that is absent or not ready yet (its file not loaded) is not written over.
    CSubBoardSimulator* card = m_port != nullptr ? m_port->getParentBoard() : nullptr;
    if (card == nullptr) {
        return;
    }
    // Looking the card up again and comparing pointers tells whether this port's card is the one
    // the device currently holds in that slot. A port whose card has been replaced there must not
    // save over the new card.
    CSubBoardSimulator* live = CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(
        card->GetSlot(), card->GetBoardType(), 1);
    if (live != card || !card->isReady()) {
        return;
    }
    SStoreParamItem({card}, {}, false).activeSaveThread();
}

// Works for any answer type with a setPreviewPortInfo. The port is named by its card's slot, the
// card type and its index on the card, so without a card there is nothing to address and nothing
// is pushed.
template <class T>
void CPortDisplay::pushPortAnswer()
{
    CSubBoardSimulator* card = m_port != nullptr ? m_port->getParentBoard() : nullptr;
    if (card == nullptr) {
        return;
    }
    auto push = std::make_shared<T>();
    push->setPreviewPortInfo(card->GetSlot(), static_cast<uint8_t>(card->GetBoardType()), m_port->GetPortIdxToBoard());
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}

// The scene counterpart of pushPortAnswer: it adds the ids of the scenes concerned, narrowed to
// the 16 bits they are passed on with.
template <class T>
void CPortDisplay::pushSceneAnswer(const std::vector<uint32_t>& sceneIds)
{
    CSubBoardSimulator* card = m_port != nullptr ? m_port->getParentBoard() : nullptr;
    if (card == nullptr) {
        return;
    }
    std::vector<uint16_t> ids;
    ids.reserve(sceneIds.size());
    for (uint32_t id : sceneIds) {
        ids.push_back(static_cast<uint16_t>(id));
    }
    auto push = std::make_shared<T>();
    push->setPreviewSceneInfo(card->GetSlot(), static_cast<uint8_t>(card->GetBoardType()), m_port->GetPortIdxToBoard(),
                              ids);
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}

// ---- Generation of the layers on screen.

void CPortDisplay::generateCurrLayers()
{
    // Rebuilds m_currLayers from the source that belongs to the mode. A mode not listed leaves the
    // layers as they are and queues nothing.
    switch (m_displayModeInfo.displayMode) {
        case kModeCustom:
            // The custom layers come over with their ids and order; the layers on screen keep their
            // own bound, since the card link carries at most that many layers.
            m_currLayers = m_customLayers;
            m_currLayers.resetMaxCnt(kMaxCurrLayers);
            break;
        case kModeMultiPage: generateMultiPageModeLayers(); break;
        case kModeSinglePage: generateSinglePageModeLayers(); break;
        default: return;
    }
    // Queued even when the result is empty, so that the card is then told to clear its layers.
    addDataState(State_CurrLayerCnt);
}

// True when the device has no back board simulator in its slot. Preview ports then generate no
// layers, whatever the layout holds.
bool CPortDisplay::previewShowsNothing() const
{
    return CDeviceSimulator::getInstance()->getSubBoardSimulator<CBackBoardSimulator*>(kBackBoardSlot, 1) == nullptr;
}

// Assigns each visible preview layer to a quadrant by counting, not by its coordinates, so the
// layout must list the layers quadrant by quadrant. The entries point into m_previewLayoutLayers
// and are valid only while that container is left alone.
std::vector<CPortDisplay::SQuadrantLayer> CPortDisplay::previewLayersByQuadrant()
{
    std::vector<SQuadrantLayer> kept;
    uint32_t cells = 0;
    bool first = true;
    uint32_t n = 0;
    for (const auto& [id, layer] : m_previewLayoutLayers.getOrderedRawData()) {
        const SLayerPosition& pos = layer->layerGeometry.layerCurrPosition;
        // Layers without a size are sources that left the layout and are kept for their border.
        // They are skipped before counting, so they do not shift the others into a later quadrant.
        if (pos.width == 0 || pos.height == 0) {
            continue;
        }
        if (first) {
            // The first visible layer sets the grid for all. A width of 960 gives c = 4 and 16
            // cells, so layers 0 to 15 fall into quadrant 0 and layer 16 starts quadrant 1. A
            // width above 3840 gives 0 cells, and the division below is then avoided by putting
            // every layer into quadrant 0.
            const uint32_t c = kPageWidth / pos.width;
            cells = c * c;
            first = false;
        }
        kept.push_back({id, layer, cells == 0 ? 0 : n / cells});
        ++n;
    }
    return kept;
}

// For an echo port this is the echo layout as it stands. For a preview port the four quadrants are
// moved side by side and halved onto one page.
void CPortDisplay::generateSinglePageModeLayers()
{
    m_currLayers.clear();
    if (m_defaultDisplaySource == DefaultDisplaySource_Echo) {
        for (const auto& [id, layer] : m_echoLayoutLayers.getOrderedRawData()) {
            m_currLayers.addIdData(
                {id, layerAt(layer->layerSource, layer->layerGeometry.layerCurrPosition, layer->layerBorder)});
        }
        return;
    }
    if (previewShowsNothing()) {
        return;
    }
    for (const SQuadrantLayer& entry : previewLayersByQuadrant()) {
        const SLayerPosition& pos = entry.layer->layerGeometry.layerCurrPosition;
        const uint32_t q = entry.quadrant;
        SLayerPosition half;
        // Quadrants 1 and 3 form the right column, 2 and 3 the lower row. A layer at x 1920 in
        // quadrant 1 lands at (1920 + 3840) / 2 = 2880; one at y 1080 in quadrant 2 lands at (1080
        // + 2160) / 2 = 1620. The mask keeps the low 15 bits.
        half.x = static_cast<uint16_t>(((pos.x + ((q == 1 || q == 3) ? kPageWidth : 0)) / 2) & 0x7FFF);
        half.y = static_cast<uint16_t>(((pos.y + ((q == 2 || q == 3) ? kPageHeight : 0)) / 2) & 0x7FFF);
        half.width = static_cast<uint16_t>((pos.width / 2) & 0x7FFF);
        half.height = static_cast<uint16_t>((pos.height / 2) & 0x7FFF);
        // The layer keeps its id from the layout, which is how synchronizeCurrLayerDetails finds
        // the layout layer to write a changed border back to.
        m_currLayers.addIdData({entry.id, layerAt(entry.layer->layerSource, half, entry.layer->layerBorder)});
    }
}

void CPortDisplay::generateMultiPageModeLayers()
{
    m_currLayers.clear();
    if (m_defaultDisplaySource == DefaultDisplaySource_Preview) {
        if (previewShowsNothing()) {
            return;
        }
        for (const SQuadrantLayer& entry : previewLayersByQuadrant()) {
            // A page is one quadrant at its original size: page 2 shows the layers counted into
            // quadrant 2, without the shift and halving of single-page mode.
            if (static_cast<uint8_t>(entry.quadrant) == m_multiPageModeInfo.currPageNum) {
                m_currLayers.addIdData(
                    {entry.id, layerAt(entry.layer->layerSource, entry.layer->layerGeometry.layerCurrPosition,
                                       entry.layer->layerBorder)});
            }
        }
        return;
    }
    if (m_multiPageModeInfo.pageCnt == 0) {
        return;
    }
    const auto echo = m_echoLayoutLayers.getOrderedRawData();
    // On an echo port each screen is a page of its own, stretched to the full page size. A page
    // number past the last screen leaves the port without layers.
    if (m_multiPageModeInfo.currPageNum < echo.size()) {
        const auto& [id, layer] = echo[m_multiPageModeInfo.currPageNum];
        m_currLayers.addIdData(
            {id, layerAt(layer->layerSource, SLayerPosition{0, 0, kPageWidth, kPageHeight}, layer->layerBorder)});
    }
}

// ---- Layout inputs.

void CPortDisplay::setPreviewLayoutLayers(const std::vector<tagSPreviewSignalLayout>& layouts, bool notify)
{
    runSetter([&] {
        // Held by value, because the container these come from is cleared before they are used.
        struct SRemembered {
            SLayerSource source;
            SLayerPosition position;
            SLayerBorder border;
        };
        using Key = std::tuple<uint16_t, uint8_t, uint8_t>;
        // The key leaves out board type and port type, so a source keeps its border when the type
        // in its slot changes. That change is still noticed by the comparison further down.
        std::map<Key, SRemembered> old;
        for (const auto& [id, layer] : m_previewLayoutLayers.getRawDataIf()) {
            const SLayerSource& s = layer->layerSource;
            old.emplace(Key{s.boardSlot, s.boardNum, s.portNum},
                        SRemembered{s, layer->layerGeometry.layerCurrPosition, layer->layerBorder});
        }
        m_previewLayoutLayers.clear();
        bool changed = false;
        for (const tagSPreviewSignalLayout& record : layouts) {
            SLayerSource source;
            source.type = 0;
            source.boardSlot = record.slot;
            source.boardType = record.boardType;
            source.boardNum = record.reserved1;
            source.portType = record.portType;
            source.portNum = record.portIdx;
            const SLayerPosition position{record.x, record.y, record.width, record.height};
            SLayerBorder border = SLayerBorder::defaultBorder();
            const auto found = old.find(Key{record.slot, record.reserved1, record.portIdx});
            if (found == old.end()) {
                changed = true;
            } else {
                const SLayerSource& was = found->second.source;
                changed = changed || !(found->second.position == position) || was.type != 0 ||
                          was.boardSlot != source.boardSlot || was.boardType != source.boardType ||
                          was.boardNum != source.boardNum || was.portType != source.portType ||
                          was.portNum != source.portNum;
                border = found->second.border;
                // What remains in `old` after the loop are the sources missing from the new
                // layout. A second record with the same key finds nothing any more and is treated
                // as new, with the default border.
                old.erase(found);
            }
            m_previewLayoutLayers.addData(layerAt(source, position, border));
        }
        // Sources no longer in the layout keep their border, unseen, for their return.
        for (const auto& [key, entry] : old) {
            SLayer absent;
            absent.layerSource = entry.source;
            absent.layerBorder = entry.border;
            m_previewLayoutLayers.addData(absent);
            changed = true;
        }
        if (!changed) {
            return;
        }
        // Called directly rather than queued, so that the layers on screen are rebuilt while the
        // lock is still exclusive. The rebuild happens either way; `notify` only decides whether
        // the machine is stopped after it.
        onPreviewLayoutLayersChange();
        if (!notify) {
            stop();
        }
    });
}

void CPortDisplay::onPreviewLayoutLayersChange()
{
    // An echo port stores the preview layout and its borders but derives nothing from it.
    if (m_defaultDisplaySource != DefaultDisplaySource_Preview) {
        return;
    }
    if (m_multiPageModeInfo.pageCnt != 4) {
        m_multiPageModeInfo.pageCnt = 4;
        addDataState(State_PortBasicInfo);
    }
    // The current page must stay below the page count, as generateMultiPageModeLayers shows
    // nothing for a page that no quadrant matches.
    if (m_multiPageModeInfo.currPageNum >= 4) {
        m_multiPageModeInfo.currPageNum = 0;
        addDataState(State_MultiPageNum);
    }
    // Custom layers are not derived from the layout, so a port in custom mode keeps its picture.
    if (m_displayModeInfo.displayMode != kModeCustom) {
        generateCurrLayers();
    }
}

void CPortDisplay::setEchoLayoutLayers(const std::vector<tagSEchoScreenLayout>& layouts, bool notify)
{
    runSetter([&] {
        struct SRemembered {
            SLayerPosition position;
            SLayerBorder border;
        };
        // Keyed by the whole source, which for these type 1 entries means by ogId alone.
        std::map<SLayerSource, SRemembered, decltype(&sourceLess)> old(&sourceLess);
        for (const auto& [id, layer] : m_echoLayoutLayers.getRawDataIf()) {
            old.emplace(layer->layerSource, SRemembered{layer->layerGeometry.layerCurrPosition, layer->layerBorder});
        }
        m_echoLayoutLayers.clear();
        bool changed = false;
        for (const tagSEchoScreenLayout& record : layouts) {
            SLayerSource source;
            source.type = 1;
            source.ogId = record.outputGroupIdx;
            const SLayerPosition position{record.x, record.y, record.width, record.height};
            SLayerBorder border = SLayerBorder::defaultBorder();
            const auto found = old.find(source);
            if (found == old.end()) {
                changed = true;
            } else {
                changed = changed || !(found->second.position == position);
                border = found->second.border;
                old.erase(found);
            }
            m_echoLayoutLayers.addData(layerAt(source, position, border));
        }
        // Matched screens were erased from `old`, so whatever is left has disappeared. Their
        // borders are dropped here, unlike those of absent preview sources.
        const bool screenGone = !old.empty();
        if (!changed && !screenGone) {
            return;
        }
        onEchoLayoutLayersChange();
        if (!notify) {
            stop();
        }
        // Queued after the possible stop() above and not before it, so that a quiet update can
        // still have the loss of a screen saved.
        if (screenGone) {
            addDataState(State_StorageData);
        }
    });
}

void CPortDisplay::onEchoLayoutLayersChange()
{
    // Must come first: in custom mode generateCurrLayers copies m_customLayers, which may still
    // hold layers of screens that are gone.
    synchronizeCustomAndSceneLayers();
    if (m_defaultDisplaySource == DefaultDisplaySource_Echo) {
        const auto echo = m_echoLayoutLayers.getOrderedRawData();
        const auto count = static_cast<uint8_t>(echo.size());
        if (m_multiPageModeInfo.pageCnt != count) {
            m_multiPageModeInfo.pageCnt = count;
            addDataState(State_PortBasicInfo);
        }
        // The page follows the screen it showed, not its number. With screens 5, 7, 9 and page 1
        // on screen 7, removing 5 moves the page to 0 and 7 stays visible. If 7 itself goes, page
        // 1 still exists and takes over screen 9. If the page number no longer exists, page 0 and
        // its screen are used.
        bool found = false;
        uint32_t foundId = 0;
        for (const auto& [id, layer] : m_echoLayoutLayers.getRawDataIf()) {
            if (layer->layerSource.ogId == m_multiPageModeInfo.echoSourceId) {
                found = true;
                foundId = id;
                break;
            }
        }
        if (found) {
            // The page number is the place in the ordered list, which need not equal the id, so
            // the id found above is translated here.
            uint8_t position = 0;
            for (std::size_t i = 0; i < echo.size(); ++i) {
                if (echo[i].first == foundId) {
                    position = static_cast<uint8_t>(i);
                    break;
                }
            }
            if (m_multiPageModeInfo.currPageNum != position) {
                m_multiPageModeInfo.currPageNum = position;
                addDataState(State_MultiPageNum);
            }
        } else if (m_multiPageModeInfo.currPageNum < echo.size()) {
            m_multiPageModeInfo.echoSourceId = echo[m_multiPageModeInfo.currPageNum].second->layerSource.ogId;
            addDataState(State_StorageData);
        } else {
            m_multiPageModeInfo.currPageNum = 0;
            // With no screens left, the remembered screen id falls back to 0.
            m_multiPageModeInfo.echoSourceId = echo.empty() ? 0 : echo.front().second->layerSource.ogId;
            addDataState(State_MultiPageNum);
        }
        generateCurrLayers();
        return;
    }
    // A preview port takes its layers from the echo screens only through the custom layers, so
    // other modes need no rebuild.
    if (m_displayModeInfo.displayMode == kModeCustom) {
        generateCurrLayers();
    }
}

// Removes layers whose screen no longer exists from the custom layers and from every stored scene.
// It relies on m_echoLayoutLayers already holding the new layout.
void CPortDisplay::synchronizeCustomAndSceneLayers()
{
    std::set<SLayerSource, decltype(&sourceLess)> screens(&sourceLess);
    for (const auto& [id, layer] : m_echoLayoutLayers.getRawDataIf()) {
        screens.insert(layer->layerSource);
    }
    const auto vanished = [&](const SLayer& layer) {
        // Only type 1 sources can vanish this way; layers fed by a board port are left alone even
        // though they are not in the set.
        return layer.layerSource.type == 1 && screens.count(layer.layerSource) == 0;
    };
    // The ids are collected first and removed afterwards, so the container does not change while
    // its layers are being examined.
    std::vector<uint32_t> gone;
    for (const auto& [id, layer] : m_customLayers.getRawDataIf(vanished)) {
        gone.push_back(id);
    }
    for (uint32_t id : gone) {
        m_customLayers.removeDataById(id);
    }
    if (!gone.empty()) {
        addDataState(State_StorageData);
    }
    std::vector<uint32_t> touchedScenes;
    for (const auto& [id, scene] : m_scenes.getOrderedRawData()) {
        const std::size_t before = scene->layers.size();
        // The scene itself stays, even if it loses its last layer. Only scenes that lost something
        // are reported to the host.
        std::erase_if(scene->layers, vanished);
        if (scene->layers.size() != before) {
            touchedScenes.push_back(id);
        }
    }
    if (!touchedScenes.empty()) {
        addDataState(State_SceneDetails, touchedScenes);
    }
}

// ---- Host operations.

void CPortDisplay::switchExclusiveDisplayOff()
{
    // Nothing is sent when exclusive display is already off. Otherwise only the flag is cleared,
    // and the source and scene id stay as they were.
    if (m_exclusiveDisplay.isEnabled == 0) {
        return;
    }
    m_exclusiveDisplay.isEnabled = 0;
    // The card must drop the single source before it takes the new page or mode.
    CAtpFrame::setPortDisplayExclusiveLayer(this);
    addDataState(State_PortBasicInfo);
}

void CPortDisplay::setDisplayModeInfo(const SDisplayModeInfo& info)
{
    runSetter([&] {
        // Only these two fields are compared and taken over. A change of the interval alone goes
        // through the same steps, including the rebuild of the layers.
        if (m_displayModeInfo.displayMode == info.displayMode &&
            m_displayModeInfo.cycleDisplayInterval == info.cycleDisplayInterval) {
            return;
        }
        m_displayModeInfo.displayMode = info.displayMode;
        m_displayModeInfo.cycleDisplayInterval = info.cycleDisplayInterval;
        switchExclusiveDisplayOff();
        generateCurrLayers();
        addDataState(State_DisplayMode);
        // The page number is sent along when entering multi-page mode, since the mode alone does
        // not say which page to show.
        if (info.displayMode == kModeMultiPage) {
            addDataState(State_MultiPageNum);
        }
    });
}

void CPortDisplay::setMultiPageModePageNum(uint8_t page)
{
    runSetter([&] {
        // With four pages, 0 to 3 are accepted. With a page count of 0 every request is ignored.
        if (page == m_multiPageModeInfo.currPageNum || page >= m_multiPageModeInfo.pageCnt) {
            return;
        }
        m_multiPageModeInfo.currPageNum = page;
        if (m_defaultDisplaySource == DefaultDisplaySource_Echo) {
            const auto echo = m_echoLayoutLayers.getOrderedRawData();
            if (page < echo.size()) {
                // Remembers the screen behind the page, so that onEchoLayoutLayersChange can find
                // it again when screens come, go or change order.
                m_multiPageModeInfo.echoSourceId = echo[page].second->layerSource.ogId;
            }
        }
        switchExclusiveDisplayOff();
        generateCurrLayers();
        addDataState(State_MultiPageNum);
    });
}

void CPortDisplay::setMultiPageModePageCarousel(bool enabled, uint16_t interval)
{
    runSetter([&] {
        const uint8_t flag = enabled ? 1 : 0;
        if (m_multiPageModeInfo.isCarouselEnabled == flag && m_multiPageModeInfo.carouselInterval == interval) {
            return;
        }
        // The carousel settings do not affect which layers the current page holds, so nothing is
        // regenerated here.
        m_multiPageModeInfo.isCarouselEnabled = flag;
        m_multiPageModeInfo.carouselInterval = interval;
        switchExclusiveDisplayOff();
        addDataState(State_MultiPageCarousel);
    });
}

void CPortDisplay::setGlobalLogo(const SGlobalLogo& logo)
{
    runSetter([&] {
        if (m_globalLogo == logo) {
            return;
        }
        m_globalLogo = logo;
        addDataState(State_GlobalLogo);
    });
}

void CPortDisplay::setExclusiveDisplay(const SLayerExclusiveDisplay& display)
{
    runSetter([&] {
        const SLayerExclusiveDisplay& was = m_exclusiveDisplay;
        const SLayerSource& a = was.source;
        const SLayerSource& b = display.source;
        bool same = was.isEnabled == display.isEnabled && a.type == b.type &&
                    was.isSceneIdValid == display.isSceneIdValid && was.sceneId == display.sceneId;
        // Sources are compared by the same identifying fields as in operator<. A difference in
        // fields that do not count for the type, such as the slot of a screen source, is no
        // change.
        if (same) {
            same = a.type != 0 ? a.ogId == b.ogId
                               : std::tie(a.boardSlot, a.boardType, a.boardNum, a.portType, a.portNum) ==
                                     std::tie(b.boardSlot, b.boardType, b.boardNum, b.portType, b.portNum);
        }
        if (same) {
            return;
        }
        m_exclusiveDisplay = display;
        addDataState(State_ExclusiveDisplay);
    });
}

void CPortDisplay::setCurrGuideSwitch(bool visible)
{
    runSetter([&] {
        const uint8_t flag = visible ? 1 : 0;
        if (m_currGuides.isVisible == flag) {
            return;
        }
        m_currGuides.isVisible = flag;
        addDataState(State_CurrGuides);
    });
}

void CPortDisplay::setCurrGuideDetails(const std::vector<SSingleGuide>& guides)
{
    runSetter([&] {
        if (m_currGuides.guides == guides) {
            return;
        }
        // Replaces the whole list and leaves the visibility flag alone, which has its own setter.
        m_currGuides.guides = guides;
        addDataState(State_CurrGuides);
    });
}

void CPortDisplay::saveCustomGuide()
{
    runSetter([&] {
        CErrorCode ec;
        // Stores a copy of the current guides without their visibility. If the container refuses
        // the entry, nothing is queued and the host hears of no change.
        m_customGuides.addData(SMultiGuides{m_currGuides.guides}, ec);
        if (ec.getCode() == EErrorCode::success) {
            addDataState(State_CustomGuides);
        }
    });
}

void CPortDisplay::loadCustomGuide(uint32_t id)
{
    runSetter([&] {
        const auto found = m_customGuides.getRawDataById({id});
        if (found.empty()) {
            return;
        }
        // Visibility is kept as it is, so loading while guides are switched off does not make them
        // appear. The stored entry is copied and stays available.
        m_currGuides.guides = found.front().second->guides;
        addDataState(State_CurrGuides);
    });
}

void CPortDisplay::removeCustomGuide(uint32_t id)
{
    runSetter([&] {
        if (m_customGuides.removeDataById(id)) {
            addDataState(State_CustomGuides);
        }
    });
}

// Brings m_customLayers in line with m_currLayers. An empty list means the whole set; otherwise
// each id is looked up in the current layers and copied if present or removed if missing, so one
// call serves both adding and removing. Callers must check their list first, because passing an
// empty one by accident would copy everything.
void CPortDisplay::synchronizeCurrLayerCnt(const std::vector<uint32_t>& ids)
{
    if (ids.empty()) {
        m_customLayers = m_currLayers;
    } else {
        for (uint32_t id : ids) {
            const auto current = m_currLayers.getRawDataById({id});
            if (current.empty()) {
                m_customLayers.removeDataById(id);
            } else {
                m_customLayers.addIdData({id, *current.front().second});
            }
        }
    }
    addDataState(State_StorageData);
}

// Writes edited layers back to their origin, so that the next generateCurrLayers does not undo the
// edit. In the page modes just the border goes back, since position and size are given by the
// layout; in custom mode the whole layer does. An id missing on either side is skipped.
void CPortDisplay::synchronizeCurrLayerDetails(const std::vector<uint32_t>& ids)
{
    const uint8_t mode = m_displayModeInfo.displayMode;
    if (mode == kModeSinglePage || mode == kModeMultiPage) {
        CDataContainerWithId<SLayer>& layout =
            m_defaultDisplaySource == DefaultDisplaySource_Echo ? m_echoLayoutLayers : m_previewLayoutLayers;
        for (uint32_t id : ids) {
            const auto current = m_currLayers.getRawDataById({id});
            const auto target = layout.getRawDataById({id});
            if (!current.empty() && !target.empty()) {
                target.front().second->layerBorder = current.front().second->layerBorder;
            }
        }
    } else if (mode == kModeCustom) {
        for (uint32_t id : ids) {
            const auto current = m_currLayers.getRawDataById({id});
            const auto target = m_customLayers.getRawDataById({id});
            if (!current.empty() && !target.empty()) {
                *target.front().second = *current.front().second;
            }
        }
    }
    addDataState(State_StorageData);
}

void CPortDisplay::addCurrLayers(const std::vector<SLayer>& layers)
{
    runSetter([&] {
        // Layers can be added, removed or moved in custom mode only. In the page modes they are
        // derived, and the next rebuild would discard such an edit.
        if (m_displayModeInfo.displayMode != kModeCustom) {
            return;
        }
        std::vector<uint32_t> added;
        for (const SLayer& layer : layers) {
            const SLayerPosition& p = layer.layerGeometry.layerCurrPosition;
            if (p.width == 0 || p.height == 0) {
                continue;
            }
            CErrorCode ec;
            const uint32_t id = m_currLayers.addData(layer, ec);
            // A layer the container refuses is left out, while those added before it stay and are
            // reported.
            if (ec.getCode() == EErrorCode::success) {
                added.push_back(id);
            }
        }
        if (!added.empty()) {
            synchronizeCurrLayerCnt(added);
            addDataState(State_CurrLayerCnt);
        }
    });
}

void CPortDisplay::removeCurrLayers(const std::vector<uint32_t>& ids)
{
    runSetter([&] {
        if (m_displayModeInfo.displayMode != kModeCustom) {
            return;
        }
        std::vector<uint32_t> removed;
        for (uint32_t id : ids) {
            if (m_currLayers.removeDataById(id)) {
                removed.push_back(id);
            }
        }
        if (!removed.empty()) {
            // The layers are already gone from m_currLayers, so the lookup by id fails there and
            // the custom copies are removed too.
            synchronizeCurrLayerCnt(removed);
            addDataState(State_CurrLayerCnt);
        }
    });
}

void CPortDisplay::clearCurrLayers()
{
    runSetter([&] {
        if (m_displayModeInfo.displayMode != kModeCustom || m_currLayers.size() == 0) {
            return;
        }
        m_currLayers.clear();
        // The empty list copies the whole set, which is empty by now, and so clears m_customLayers
        // as well.
        synchronizeCurrLayerCnt({});
        addDataState(State_CurrLayerCnt);
    });
}

void CPortDisplay::setCurrLayers(const std::vector<copiedDataWrapper<SLayerSourceAndGeometry>>& items)
{
    runSetter([&] {
        if (m_displayModeInfo.displayMode != kModeCustom) {
            return;
        }
        std::vector<uint32_t> changed;
        for (const auto& item : items) {
            const auto& [source, geometry] = item.data;
            if (geometry.layerCurrPosition.width == 0 || geometry.layerCurrPosition.height == 0) {
                continue;
            }
            // The container returns pointers to its own layers, so the assignments below change
            // the stored layer in place. An unknown id is skipped and does not create a layer; the
            // border is not touched.
            const auto found = m_currLayers.getRawDataById({item.id});
            if (found.empty()) {
                continue;
            }
            found.front().second->layerSource = source;
            found.front().second->layerGeometry = geometry;
            changed.push_back(item.id);
        }
        if (!changed.empty()) {
            synchronizeCurrLayerDetails(changed);
            addDataState(State_CurrLayerDetails, changed);
        }
    });
}

void CPortDisplay::setCurrLayerBorders(const std::vector<copiedDataWrapper<SLayerBorder>>& items)
{
    // There is no mode check here as in setCurrLayers: borders can be edited in the page modes
    // too, because synchronizeCurrLayerDetails carries them back to the layout.
    runSetter([&] {
        std::vector<uint32_t> changed;
        for (const auto& item : items) {
            const auto found = m_currLayers.getRawDataById({item.id});
            if (found.empty()) {
                continue;
            }
            found.front().second->layerBorder = item.data;
            changed.push_back(item.id);
        }
        if (!changed.empty()) {
            synchronizeCurrLayerDetails(changed);
            addDataState(State_CurrLayerDetails, changed);
        }
    });
}

// Returns copies without their ids, so a scene built from them does not follow later edits of the
// layers on screen.
std::vector<SLayer> CPortDisplay::currLayersByIdOrder()
{
    std::vector<SLayer> layers;
    for (const auto& [id, layer] : m_currLayers.getRawDataIf()) {
        layers.push_back(*layer);
    }
    return layers;
}

void CPortDisplay::saveScene(const std::string& name)
{
    runSetter([&] {
        SScene scene;
        scene.sceneName = name;
        scene.sceneGlobalLogo = m_globalLogo;
        // Takes the layers as they are on screen in any mode. A scene saved in single-page mode
        // therefore holds the positions already computed for that page.
        scene.layers = currLayersByIdOrder();
        CErrorCode ec;
        const uint32_t id = m_scenes.addData(std::move(scene), ec);
        if (ec.getCode() == EErrorCode::success) {
            addDataState(State_Scenes, {id});
        }
    });
}

void CPortDisplay::loadScene(uint32_t id)
{
    runSetter([&] {
        if (m_displayModeInfo.displayMode != kModeCustom) {
            return;
        }
        const auto found = m_scenes.getRawDataById({id});
        if (found.empty()) {
            return;
        }
        // Works on a copy, so the steps below do not depend on a pointer into m_scenes.
        const SScene scene = *found.front().second;
        m_globalLogo = scene.sceneGlobalLogo;
        m_currLayers.clear();
        for (const SLayer& layer : scene.layers) {
            // Scenes store no layer ids, so the ids are assigned anew here; ids known from before
            // the load must not be reused by callers.
            m_currLayers.addData(layer);
        }
        // The empty list replaces the custom layers as a whole, dropping those that were there
        // before the load.
        synchronizeCurrLayerCnt({});
        addDataState(State_GlobalLogo);
        addDataState(State_CurrLayerCnt);
    });
}

void CPortDisplay::removeScenes(const std::vector<uint32_t>& ids)
{
    runSetter([&] {
        bool removed = false;
        for (uint32_t id : ids) {
            // The removal stands on the left of ||, so it runs for every id; the other way round,
            // the first success would skip the rest.
            removed = m_scenes.removeDataById(id) || removed;
        }
        if (removed) {
            addDataState(State_SceneCnt);
        }
    });
}

void CPortDisplay::clearScenes()
{
    runSetter([&] {
        if (m_scenes.size() == 0) {
            return;
        }
        m_scenes.clear();
        addDataState(State_SceneCnt);
    });
}

void CPortDisplay::setSceneNames(const std::vector<copiedDataWrapper<std::string>>& items)
{
    runSetter([&] {
        std::vector<uint32_t> named;
        for (const auto& item : items) {
            const auto found = m_scenes.getRawDataById({item.id});
            if (found.empty()) {
                continue;
            }
            found.front().second->sceneName = item.data;
            named.push_back(item.id);
        }
        // Unknown ids were skipped above, and the host is told of the renamed scenes in one
        // answer.
        if (!named.empty()) {
            addDataState(State_SceneNames, named);
        }
    });
}

void CPortDisplay::moveScene(uint32_t id, uint32_t targetId, bool after)
{
    runSetter([&] {
        if (m_scenes.moveDataById(id, targetId, after)) {
            // The number of scenes is unchanged, but the new order takes the same path to the host
            // and to storage as a new count.
            addDataState(State_SceneCnt);
        }
    });
}

void CPortDisplay::repairScene(uint32_t id)
{
    runSetter([&] {
        const auto found = m_scenes.getRawDataById({id});
        if (found.empty()) {
            return;
        }
        // Overwrites the scene with the current logo and layers while its id and name stay, so
        // only its details are reported.
        found.front().second->sceneGlobalLogo = m_globalLogo;
        found.front().second->layers = currLayersByIdOrder();
        addDataState(State_SceneDetails, {id});
    });
}

}  // namespace previewboard
