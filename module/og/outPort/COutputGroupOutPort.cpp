/*
 * Keeps one screen's list of output port areas, each tying a port on a card to a rectangle of the
 * screen, along with its joint and seam values, and carries changes over to the simulated ports. A
 * change edits the list under m_lock; the ports are then written or released and the canvas of the
 * touched cards is recomputed. Helpers such as getOutputPortAreas and isExistBoardArea take m_lock
 * themselves, so they are called with it free. Ports of cards that drop out of the list are
 * remembered in m_lastRemovePortAreas, so that those cards can still be addressed afterwards.
 * Hot-plug messages and loading both drop areas whose slot now holds another board type. The state
 * is stored as JSON under the screen's save directory.
 */
#include "module/og/outPort/COutputGroupOutPort.h"

#include "core/interface/IDataToHost.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/IO/output/port/COutputPortSimulator.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>

namespace {
const std::string kHotPlugTopic = "board_hot_plug";

// A number of the file into `value`: true when the key holds a number. A value of another kind is
// logged and taken as missing, so that one damaged key never stops the screen from loading.
template <class T>
bool readNumber(const nlohmann::json& object, const char* key, T& value)
{
    // On each false return `value` is left untouched, so whatever default the caller put there
    // stands.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return false;
    }
    if (!found->is_number()) {
        spdlog::warn("COutputGroupOutPort key {} is not a number ({}), taken as missing", key, found->type_name());
        return false;
    }
    if (found->is_number_float()) {
        const double d = found->get<double>();
        // NaN and infinity have no integer value to convert to, so they count as missing too.
        if (!std::isfinite(d)) {
            return false;
        }
        // The fraction is cut off, so 1919.9 becomes 1919. Going through int64_t first lets a
        // negative number wrap as integers do: -1.0 becomes -1 and then 255 in a uint8_t, whereas
        // converting a negative double straight to an unsigned type is undefined.
        value = static_cast<T>(static_cast<int64_t>(d));
    } else if (found->is_number_unsigned()) {
        value = static_cast<T>(found->get<uint64_t>());
    } else {
        value = static_cast<T>(found->get<int64_t>());
    }
    return true;
}

// Slot and board type make the card; boardIdx is not compared, so ports that differ in it alone
// still count as being on one card.
bool sameCard(const tagSVideoPortIdx& a, const tagSVideoPortIdx& b)
{
    return a.slot == b.slot && a.boardType == b.boardType;
}

// Stricter than the lookup of a port on its card, which goes by videoIdx alone: here a different
// videoType makes a different port.
bool samePort(const tagSVideoPortIdx& a, const tagSVideoPortIdx& b)
{
    return sameCard(a, b) && a.videoType == b.videoType && a.videoIdx == b.videoIdx;
}

SBoard keyOf(const tagSVideoPortIdx& port)
{
    return SBoard{port.slot, static_cast<ESubBoardID>(port.boardType)};
}
}  // namespace

// The store path is set before clearOutputPortArea, which ends in save() and needs it. The
// subscription comes last, so that a hot-plug message finds the lists and the path already set up.
// Without a screen or a save directory the path stays empty.
COutputGroupOutPort::COutputGroupOutPort(COutputGroup* screen) : m_screen(screen)
{
    if (screen != nullptr && !screen->getSaveDir().empty()) {
        m_storeDir = screen->getSaveDir();
        m_storePath = m_storeDir + "/ogOutPort.json";
    }
    clearOutputPortArea();
    clearInputParam();
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    // The callback holds a raw `this`, and the owner is the mark by which the destructor finds
    // this subscription again.
    subscription.owner = this;
    subscription.callback = [this](Message::tagSBoardHotPlug& message) { onBoardHotPlug(message); };
    SelfMessager::subcribeObj<Message::tagSBoardHotPlug>(kHotPlugTopic, std::move(subscription));
}

COutputGroupOutPort::~COutputGroupOutPort()
{
    // The callback would otherwise outlive the object it points to. The topic and owner must be
    // the same as in the constructor.
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.owner = this;
    SelfMessager::unSubscribe<Message::tagSBoardHotPlug>(kHotPlugTopic, subscription);
}

uint8_t COutputGroupOutPort::screenId() const
{
    // Without a screen the id is 0, and writePort would then put 0 on the ports.
    return m_screen != nullptr ? m_screen->getOutputGroupIdx().getValue() : 0;
}

void COutputGroupOutPort::init()
{
    {
        // The lock is held for the joint alone, because clearOutputPortArea below takes m_lock
        // itself.
        std::unique_lock lock(m_lock);
        m_joint = kDefaultJoint;
    }
    clearOutputPortArea();
    clearInputParam();
    m_seamEnable = 0;
    m_seamHorSpacing = 0;
    m_seamVerSpacing = 0;
}

void COutputGroupOutPort::save()
{
    // An empty path makes this a no-op, so the methods below can call save() without checking
    // whether the screen has a place to store to.
    if (!m_storePath.empty()) {
        SStoreParamItem({this}, {}, false).activeSaveThread();
    }
}

// ---- Cards and ports

COutputBoardSimulator* COutputGroupOutPort::cardOf(const tagSVideoPortIdx& port)
{
    // Looked up afresh on each call rather than kept, since cards come and go. The callers test
    // the result for null.
    return CDeviceSimulator::getInstance()->getSubBoardSimulator<COutputBoardSimulator*>(
        port.slot, static_cast<ESubBoardID>(port.boardType), 1);
}

std::set<COutputBoardSimulator*> COutputGroupOutPort::cardsOf(const std::vector<tagSOutputPortArea>& areas)
{
    // Many areas share a card: each card is looked up once.
    std::set<SBoard> keys;
    // Four areas on one card give one key and one lookup. A card that is not found is left out, so
    // the result can cover fewer cards than the areas name.
    for (const tagSOutputPortArea& area : areas) {
        keys.insert(keyOf(area.port));
    }
    std::set<COutputBoardSimulator*> cards;
    for (const SBoard& key : keys) {
        if (COutputBoardSimulator* card =
                CDeviceSimulator::getInstance()->getSubBoardSimulator<COutputBoardSimulator*>(key.slot, key.type, 1)) {
            cards.insert(card);
        }
    }
    return cards;
}

// True when the port took a new screen id or a new rectangle; false both when nothing changed and
// when the card or port is not there. The canvas of the card is left to the caller, who can then
// write several ports and recompute once.
bool COutputGroupOutPort::writePort(const tagSOutputPortArea& area) const
{
    COutputBoardSimulator* card = cardOf(area.port);
    auto* port = card != nullptr ? card->getPortSimulator<COutputPortSimulator*>(area.port.videoIdx) : nullptr;
    if (port == nullptr) {
        return false;
    }
    // Both results go into variables first: joined directly with ||, a changed screen id would
    // skip the write of the rectangle.
    const bool screenChanged = port->setOutputGroupId(SScreenGroupId(screenId()));
    const bool rectChanged = port->SetFobOrNobOutputPortArea(area.rect);
    return screenChanged || rectChanged;
}

// Undoes what writePort set. `released` may be null; it is set to true but not back to false, so a
// caller can pass one flag through a whole loop and learn whether at least one port was found.
void COutputGroupOutPort::releasePort(COutputBoardSimulator* card, const tagSVideoPortIdx& where, bool* released)
{
    auto* port = card != nullptr ? card->getPortSimulator<COutputPortSimulator*>(where.videoIdx) : nullptr;
    if (port == nullptr) {
        return;
    }
    port->SetFobOrNobOutputPortArea(SCanvasRect{});
    port->setOutputGroupInvilad(false);
    // A backup setting exists on net ports, so the cast picks those out and other ports pass by.
    if (auto* net = dynamic_cast<CNetportSimulator*>(port)) {
        net->SetOutputPortBackup(tagSSFobOrNobOutputPortBackup{});
    }
    if (released != nullptr) {
        *released = true;
    }
}

void COutputGroupOutPort::recomputeCanvas(const tagSVideoPortIdx& port)
{
    // Called after the ports of the card are written, as the size is worked out anew from the
    // card. Just the slot and board type of `port` matter here.
    if (COutputBoardSimulator* card = cardOf(port)) {
        card->CalCanvasSize();
    }
}

// ---- Joint and seam

OG::OUTPUTPORT::SOgJoint COutputGroupOutPort::GetOGOutputPortJoint() const
{
    std::shared_lock lock(m_lock);
    return m_joint;
}

bool COutputGroupOutPort::SetOGOutputPortJoint(const OG::OUTPUTPORT::SOgJoint& joint)
{
    std::unique_lock lock(m_lock);
    // True means that the joint really changed; comparing and writing under one lock keeps two
    // callers from both claiming the same change.
    if (m_joint == joint) {
        return false;
    }
    m_joint = joint;
    return true;
}

bool COutputGroupOutPort::setSeamEnable(uint8_t enable)
{
    // exchange hands back the old value, so storing and testing are one step. Setting 1 twice over
    // 0 gives true the first time and false the second. The two spacings below work the same way.
    return m_seamEnable.exchange(enable) != enable;
}

bool COutputGroupOutPort::setSeamHorSpacing(uint16_t spacing)
{
    return m_seamHorSpacing.exchange(spacing) != spacing;
}

bool COutputGroupOutPort::setSeamVerSpacing(uint16_t spacing)
{
    return m_seamVerSpacing.exchange(spacing) != spacing;
}

// ---- Readers

std::vector<copiedDataWrapper<tagSOutputPortArea>> COutputGroupOutPort::getOutputPortAreasWithId() const
{
    // The entries are copied under the lock, so the caller can walk them, and even remove areas
    // meanwhile, without holding it.
    std::shared_lock lock(m_lock);
    return m_areas.getOrderedCopiedData();
}

std::vector<tagSOutputPortArea> COutputGroupOutPort::getOutputPortAreas() const
{
    std::vector<tagSOutputPortArea> areas;
    for (auto& entry : getOutputPortAreasWithId()) {
        areas.push_back(entry.data);
    }
    return areas;
}

uint32_t COutputGroupOutPort::getOutputPortCnt() const
{
    std::shared_lock lock(m_lock);
    return static_cast<uint32_t>(m_areas.size());
}

// The index counts from 0 in the list's order. With ids 5 and 9 in that order, index 1 gives 9 and
// index 2 gives kInvalidId.
uint32_t COutputGroupOutPort::tranOutputPortIdxToId(uint32_t index)
{
    std::unique_lock lock(m_lock);
    const auto entries = m_areas.getOrderedRawData();
    return index < entries.size() ? entries[index].first : kInvalidId;
}

bool COutputGroupOutPort::isExistBoardArea(const tagSVideoPortIdx& port) const
{
    bool found = false;
    {
        std::shared_lock lock(m_lock);
        for (const auto& entry : m_areas.getOrderedCopiedData()) {
            // Any area on the same card is a match, not just one on the same port; the video index
            // of the argument goes into the log and nowhere else.
            if (sameCard(entry.data.port, port)) {
                found = true;
                break;
            }
        }
    }
    spdlog::info("COutputGroupOutPort::isExistBoardArea slot{} board{} video{} ret{}", port.slot, port.boardType,
                 port.videoIdx, found);
    return found;
}

std::set<COutputBoardSimulator*> COutputGroupOutPort::getOutputBoards() const
{
    return cardsOf(getOutputPortAreas());
}

namespace {
// In key order, so that the cards are always addressed in the same order.
std::list<SBoard> keysOf(const std::set<COutputBoardSimulator*>& cards)
{
    std::set<SBoard> keys;
    for (COutputBoardSimulator* card : cards) {
        keys.insert(card->getBoardKey());
    }
    return {keys.begin(), keys.end()};
}
}  // namespace

std::list<SBoard> COutputGroupOutPort::getOutputBoardKeys() const
{
    return keysOf(getOutputBoards());
}

// The removals pile up here until clearLastRemovePortAreas empties the list or clearOutputPortArea
// replaces it. The rectangles are empty for areas removed one by one and the former ones after a
// clear.
std::vector<tagSOutputPortArea> COutputGroupOutPort::getLastRemovePortAreas() const
{
    std::shared_lock lock(m_lock);
    return m_lastRemovePortAreas;
}

std::set<COutputBoardSimulator*> COutputGroupOutPort::getLastRemoveOutputBoards() const
{
    return cardsOf(getLastRemovePortAreas());
}

std::list<SBoard> COutputGroupOutPort::getLastOutputBoardKeys() const
{
    return keysOf(getLastRemoveOutputBoards());
}

void COutputGroupOutPort::clearLastRemovePortAreas()
{
    std::unique_lock lock(m_lock);
    m_lastRemovePortAreas.clear();
}

bool COutputGroupOutPort::isAffectedBySubBoardHotPlug(const Message::tagSBoardHotPlug& message) const
{
    std::shared_lock lock(m_lock);
    for (const auto& entry : m_areas.getOrderedCopiedData()) {
        // Both slot and board type have to match, so a board of another type in the same slot does
        // not count as affecting the screen here.
        if (message.count(keyOf(entry.data.port)) != 0) {
            return true;
        }
    }
    return false;
}

// Gives the cards of the old list that the new one does not use. Old areas on cards A and B and
// new ones on B and C give just A. Cards that cannot be found appear in neither set.
std::set<COutputBoardSimulator*> COutputGroupOutPort::getToBeRemovedOutputBoards(
    const std::vector<tagSOutputPortArea>& newAreas, const std::vector<tagSOutputPortArea>& oldAreas)
{
    const std::set<COutputBoardSimulator*> kept = cardsOf(newAreas);
    std::set<COutputBoardSimulator*> removed;
    for (COutputBoardSimulator* card : cardsOf(oldAreas)) {
        if (kept.count(card) == 0) {
            removed.insert(card);
        }
    }
    return removed;
}

// ---- Changing the areas

uint32_t COutputGroupOutPort::addOutputPortArea(const tagSOutputPortArea& area)
{
    uint32_t id = kInvalidId;
    {
        std::unique_lock lock(m_lock);
        id = m_areas.addData(area);
    }
    if (id == kInvalidId) {
        return id;
    }
    writePort(area);
    recomputeCanvas(area.port);
    return id;
}

// Keeps the id that comes with the area, as loading needs. When the list refuses it, the result is
// false and the port is not written. This one does not save either.
bool COutputGroupOutPort::addOutputPortArea(const copiedDataWrapper<tagSOutputPortArea>& area)
{
    {
        std::unique_lock lock(m_lock);
        if (!m_areas.addIdData(area)) {
            return false;
        }
    }
    writePort(area.data);
    recomputeCanvas(area.data.port);
    return true;
}

// Refused areas are skipped, so the ids can be fewer than the areas and need not line up with them
// by position.
std::vector<uint32_t> COutputGroupOutPort::addOutputPortArea(const std::vector<tagSOutputPortArea>& areas)
{
    std::vector<uint32_t> ids;
    std::set<SBoard> touched;
    for (const tagSOutputPortArea& area : areas) {
        uint32_t id = kInvalidId;
        {
            std::unique_lock lock(m_lock);
            id = m_areas.addData(area);
        }
        if (id == kInvalidId) {
            continue;
        }
        ids.push_back(id);
        writePort(area);
        touched.insert(keyOf(area.port));
    }
    for (const SBoard& key : touched) {
        // recomputeCanvas reads the slot and board type alone, so the three zeros have no effect.
        // Sixteen areas on one card lead to a single recompute, after all its ports are written.
        recomputeCanvas(tagSVideoPortIdx{key.slot, static_cast<uint8_t>(key.type), 0, 0, 0});
    }
    save();
    return ids;
}

bool COutputGroupOutPort::removeOutputPortAreaById(uint32_t id)
{
    std::vector<copiedDataWrapper<tagSOutputPortArea>> old;
    {
        std::unique_lock lock(m_lock);
        // The copy has to be taken before the removal, since the port to release is known from
        // nowhere else afterwards.
        old = m_areas.getCopiedDataById(id);
        if (old.empty() || !m_areas.removeDataById(id)) {
            return false;
        }
    }
    // Must follow the removal: updateRemoveOutputPortInfo asks whether the card still has areas,
    // and would find this very one if it were still in the list. The lock is free again because
    // that call takes it.
    updateRemoveOutputPortInfo(old.front().data);
    save();
    return true;
}

// Unlike the overload for one id, this also lowers the joint's port count by one for each area
// removed, stopping at 0. With a count of 4 and ids 3, 7 and an unknown 99, the count becomes 2.
// True when at least one area went.
bool COutputGroupOutPort::removeOutputPortAreaById(const std::vector<uint32_t>& ids)
{
    std::vector<tagSOutputPortArea> removed;
    OG::OUTPUTPORT::SOgJoint joint;
    {
        std::unique_lock lock(m_lock);
        joint = m_joint;
        for (uint32_t id : ids) {
            const auto old = m_areas.getCopiedDataById(id);
            if (old.empty() || !m_areas.removeDataById(id)) {
                continue;
            }
            removed.push_back(old.front().data);
            if (joint.portCnt > 0) {
                --joint.portCnt;
            }
        }
    }
    SetOGOutputPortJoint(joint);
    if (removed.empty()) {
        return false;
    }
    // All areas are out of the list before the first is reported. When two areas of one card go
    // together, the card already counts as unused for both, and both ports enter the last-removed
    // list.
    for (const tagSOutputPortArea& area : removed) {
        updateRemoveOutputPortInfo(area);
    }
    save();
    return true;
}

bool COutputGroupOutPort::replaceOutputPortAreaById(uint32_t id, const tagSOutputPortArea& area)
{
    std::vector<copiedDataWrapper<tagSOutputPortArea>> old;
    bool replaced = false;
    {
        std::unique_lock lock(m_lock);
        old = m_areas.getCopiedDataById(id);
        replaced = m_areas.replaceDataById(id, area);
    }
    // With the port unchanged, the write below simply overwrites it. Otherwise the old port is
    // released first. The list already holds the new area by now, so a move from port 0 to port 2
    // of one card adds nothing to the last-removed list.
    if (!old.empty() && !samePort(old.front().data.port, area.port)) {
        updateRemoveOutputPortInfo(old.front().data);
    }
    if (!replaced) {
        return false;
    }
    writePort(area);
    recomputeCanvas(area.port);
    save();
    return true;
}

// Swaps in a new list and returns the cards it no longer uses. Say the old list has ports 0 and 1
// of card A and port 0 of card B, and the new one has port 0 of A: port 1 of A and port 0 of B are
// released, and B is returned.
std::set<COutputBoardSimulator*> COutputGroupOutPort::coverageOutputPortArea(
    const std::vector<tagSOutputPortArea>& areas)
{
    std::vector<tagSOutputPortArea> old;
    {
        std::unique_lock lock(m_lock);
        for (auto& entry : m_areas.getOrderedCopiedData()) {
            old.push_back(entry.data);
        }
        m_areas.clear();
    }
    // Comes before the old ports are dealt with, so that updateRemoveOutputPortInfo judges a card
    // by the new list. It also saves.
    addOutputPortArea(areas);

    std::set<COutputBoardSimulator*> left;
    std::set<COutputBoardSimulator*> noted;
    for (const tagSOutputPortArea& was : old) {
        // videoType is left out of the match, because port simulators are found by videoIdx alone.
        // A port whose type alone changed was just written anew and must not be released.
        const bool portKept = std::any_of(areas.begin(), areas.end(), [&](const tagSOutputPortArea& now) {
            return sameCard(now.port, was.port) && now.port.videoIdx == was.port.videoIdx;
        });
        if (portKept) {
            continue;
        }
        COutputBoardSimulator* card = cardOf(was.port);
        // With no card or port there is nothing to release, and the area is not entered in the
        // last-removed list.
        if (card == nullptr || card->getPortSimulator<COutputPortSimulator*>(was.port.videoIdx) == nullptr) {
            continue;
        }
        spdlog::info("COutputGroupOutPort::coverageOutputPortArea removePort slot{} board{} videoIdx{}", was.port.slot,
                     was.port.boardType, was.port.videoIdx);
        releasePort(card, was.port);
        const bool cardKept = std::any_of(areas.begin(), areas.end(),
                                          [&](const tagSOutputPortArea& now) { return sameCard(now.port, was.port); });
        if (!cardKept) {
            left.insert(card);
        }
        updateRemoveOutputPortInfo(was);
        noted.insert(card);
    }
    for (COutputBoardSimulator* card : noted) {
        card->CalCanvasSize();
    }
    return left;
}

// True when at least one port was found and released, which is not the same as the list having
// held areas: if none of their cards is present, the list is emptied and the result is false.
bool COutputGroupOutPort::clearOutputPortArea()
{
    bool released = false;
    std::set<COutputBoardSimulator*> noted;
    {
        std::unique_lock lock(m_lock);
        std::vector<tagSOutputPortArea> all;
        for (auto& entry : m_areas.getOrderedCopiedData()) {
            COutputBoardSimulator* card = cardOf(entry.data.port);
            if (card != nullptr) {
                noted.insert(card);
                releasePort(card, entry.data.port, &released);
            }
            all.push_back(entry.data);
        }
        // Replaced, not appended to, and with the rectangles as they were. Clearing an already
        // empty list therefore leaves the last-removed list empty as well.
        m_lastRemovePortAreas = std::move(all);
        m_areas.clear();
    }
    for (COutputBoardSimulator* card : noted) {
        card->clearCanvasSize();
    }
    save();
    return released;
}

void COutputGroupOutPort::clearInputParam()
{
    for (COutputBoardSimulator* card : getOutputBoards()) {
        card->clearAllInputParams();
    }
}

bool COutputGroupOutPort::removeOutputPortAreaBySboard(const SBoard& board)
{
    std::vector<uint32_t> ids;
    {
        // The ids are gathered first and removed after the lock is let go, since the removal takes
        // m_lock for writing.
        std::shared_lock lock(m_lock);
        for (const auto& entry : m_areas.getOrderedCopiedData()) {
            if (keyOf(entry.data.port) == board) {
                ids.push_back(entry.id);
            }
        }
    }
    const bool removed = removeOutputPortAreaById(ids);
    updateAllParams();
    return removed;
}

// Treats `board` as what now sits in its slot: areas in that slot that name another type are
// removed, areas of the same type and areas in other slots stay. The remaining areas are then
// written to their ports again.
bool COutputGroupOutPort::removeOutputPortAreaIfBoardTypeNotEqual(const SBoard& board)
{
    std::vector<uint32_t> ids;
    {
        std::shared_lock lock(m_lock);
        for (const auto& entry : m_areas.getOrderedCopiedData()) {
            if (entry.data.port.slot != board.slot) {
                continue;
            }
            spdlog::info("tarvik outAreaNeedToRemove slot{} board{} {}", board.slot, entry.data.port.boardType,
                         static_cast<unsigned>(board.type));
            if (entry.data.port.boardType != static_cast<uint8_t>(board.type)) {
                ids.push_back(entry.id);
            }
        }
    }
    const bool removed = removeOutputPortAreaById(ids);
    updateAllParams();
    return removed;
}

bool COutputGroupOutPort::updateAllParams()
{
    spdlog::info("COutputGroupOutPort::updateOutputBoardVct");
    bool changed = false;
    for (const tagSOutputPortArea& area : getOutputPortAreas()) {
        // writePort stands on the left of || so that it runs for each area; the other way round,
        // the first change would stop all later writes.
        changed = writePort(area) || changed;
    }
    return changed;
}

// Writes this screen's areas again on the given cards, but just where the second part of the
// port's group id is 0; a port with another value there is left as it is. The result names, in key
// order and once each, the cards on which a port was written.
std::list<SBoard> COutputGroupOutPort::reclaimFreePorts(const std::set<SBoard>& cards)
{
    std::set<SBoard> taken;
    for (const tagSOutputPortArea& area : getOutputPortAreas()) {
        if (cards.count(keyOf(area.port)) == 0) {
            continue;
        }
        COutputBoardSimulator* card = cardOf(area.port);
        auto* port = card != nullptr ? card->getPortSimulator<COutputPortSimulator*>(area.port.videoIdx) : nullptr;
        if (port == nullptr || port->getOutputGroupId().second != 0) {
            continue;
        }
        writePort(area);
        taken.insert(keyOf(area.port));
    }
    for (const SBoard& key : taken) {
        recomputeCanvas(tagSVideoPortIdx{key.slot, static_cast<uint8_t>(key.type), 0, 0, 0});
    }
    return {taken.begin(), taken.end()};
}

bool COutputGroupOutPort::updateOutputArea()
{
    const auto copy = getOutputPortAreasWithId();
    for (const auto& entry : copy) {
        removeOutputPortAreaIfBoardTypeNotEqual(keyOf(entry.data.port));
    }
    bool removed = false;
    // Walks the copy, because removals change m_areas along the way. An area whose card is present
    // is written again; one whose card is gone is dropped, and that alone makes the result true.
    for (const auto& entry : copy) {
        if (cardOf(entry.data.port) != nullptr) {
            writePort(entry.data);
            continue;
        }
        bool gone = false;
        {
            std::unique_lock lock(m_lock);
            gone = m_areas.removeDataById(entry.id);
        }
        // False when the entry had already left the list, for instance in the loop above, so that
        // it is not reported a second time.
        if (gone) {
            updateRemoveOutputPortInfo(entry.data);
            removed = true;
        }
    }
    return removed;
}

// To be called once the area is out of m_areas and with m_lock free. The port is recorded when its
// card has no area left; a card still in use is reached through getOutputBoardKeys anyway. The
// port itself is released in both cases.
void COutputGroupOutPort::updateRemoveOutputPortInfo(const tagSOutputPortArea& area)
{
    if (!isExistBoardArea(area.port)) {
        std::unique_lock lock(m_lock);
        const auto found =
            std::find_if(m_lastRemovePortAreas.begin(), m_lastRemovePortAreas.end(),
                         [&](const tagSOutputPortArea& removed) { return samePort(removed.port, area.port); });
        // One entry per port: clearOutputPortArea may have left this port here with its old
        // rectangle, which is emptied instead of adding a duplicate.
        if (found != m_lastRemovePortAreas.end()) {
            found->rect = SCanvasRect{};
        } else {
            m_lastRemovePortAreas.push_back(tagSOutputPortArea{area.port, SCanvasRect{}});
        }
    }
    if (COutputBoardSimulator* card = cardOf(area.port)) {
        releasePort(card, area.port);
        card->CalCanvasSize();
    }
}

// Brings the EDID size of the video output cards in line with the areas. A card at 1920x1080 under
// an area of 1280x720 gets 1280x720, and the hosts are told by a push. True when at least one card
// was changed.
bool COutputGroupOutPort::CheckOgOpAreaAndOpBoardEdid()
{
    if (m_screen == nullptr || m_screen->GetOGScreenType() == OgScreenType_Saved) {
        return false;
    }
    const SOGCanvas canvas = m_screen->getLayer()->getCanvas();
    const OG::OUTPUTPORT::SOgJoint joint = GetOGOutputPortJoint();
    // A canvas or joint with a zero side means the screen is not laid out yet, so its areas are no
    // measure for the cards.
    if (canvas.size.width == 0 || canvas.size.height == 0 || joint.lineCnt == 0 || joint.columnCnt == 0) {
        return false;
    }
    bool changed = false;
    std::set<IBaseStoreParam*> cards;
    for (const tagSOutputPortArea& area : getOutputPortAreas()) {
        auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CVideoOutputBoardSimulator*>(
            area.port.slot, static_cast<ESubBoardID>(area.port.boardType), 1);
        if (card == nullptr) {
            continue;
        }
        // Just width and height are altered in this copy before it is set back, so the rest of the
        // record is kept.
        tagSAnsVobVideoEDIDData record = card->getVideoEDID();
        if (record.edid.width == area.rect.width && record.edid.height == area.rect.height) {
            continue;
        }
        spdlog::info(
            "COutputGroupOutPort::CheckOgOpAreaAndOpBoardEdid:{} slot={}, area.width={}, area.height={}, "
            "EDIDInfo.width={}, edid.EDIDInfo.height={}",
            1390, card->GetSlot(), area.rect.width, area.rect.height, record.edid.width, record.edid.height);
        record.edid.width = static_cast<uint16_t>(area.rect.width);
        record.edid.height = static_cast<uint16_t>(area.rect.height);
        card->SetEDID(record);
        auto push = std::make_shared<CUpload0096>("CUpload0096");
        push->setSubBoards({card->getBoardKey()});
        IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
        cards.insert(card);
        changed = true;
    }
    // The changed cards are collected and stored together once, after the loop.
    if (!cards.empty()) {
        SStoreParamItem(cards, {}, true).activeSaveThread();
    }
    return changed;
}

// ---- Hot plug

void COutputGroupOutPort::onBoardHotPlug(const Message::tagSBoardHotPlug& message)
{
    // Exceptions end here in the log, so that they do not travel into the code that delivers the
    // message.
    try {
        std::vector<uint32_t> ids;
        for (const auto& [board, change] : message) {
            // Other kinds of change are passed over; the areas are looked at once a board has
            // finished starting.
            if (!change.flags.contains(SubBoardChange_StartDone)) {
                continue;
            }
            {
                std::shared_lock lock(m_lock);
                for (const auto& entry : m_areas.getOrderedCopiedData()) {
                    // If an area names type 5 in slot 3 and a board of type 7 starts there, the
                    // area is marked for removal. If a type 5 board comes back, the area stays and
                    // updateAllParams writes it to the port again.
                    if (entry.data.port.slot == board.slot &&
                        entry.data.port.boardType != static_cast<uint8_t>(board.type)) {
                        ids.push_back(entry.id);
                    }
                }
            }
            updateAllParams();
        }
        // One call for all boards, so the joint is adjusted and the file saved once. With no ids
        // nothing is removed or saved.
        removeOutputPortAreaById(ids);
    } catch (const std::exception& e) {
        spdlog::error("COutputGroupOutPort::onBoardHotPlug {}", e.what());
    } catch (...) {
        spdlog::error("COutputGroupOutPort::onBoardHotPlug unknown error");
    }
}

// ---- File

bool COutputGroupOutPort::paramToJson(nlohmann::json& json)
{
    const OG::OUTPUTPORT::SOgJoint joint = GetOGOutputPortJoint();
    // These key names are the file format: loadParamFromJson and LoadOGOutportArea read the same
    // ones, so a change here must be made there too.
    json["portJoint"] = {{"portJoint_flag", joint.flag},
                         {"portJoint_portCnt", joint.portCnt},
                         {"portJoint_lineCnt", joint.lineCnt},
                         {"portJoint_columnCnt", joint.columnCnt}};
    json["seam_enable"] = getSeamEnable();
    json["seam_horSpacing"] = getSeamHorSpacing();
    json["seam_verSpacing"] = getSeamVerSpacing();
    SaveOGOutportAreas(json);
    return true;
}

void COutputGroupOutPort::SaveOGOutportAreas(nlohmann::json& json)
{
    nlohmann::json areas = nlohmann::json::array();
    for (const auto& entry : getOutputPortAreasWithId()) {
        const tagSOutputPortArea& a = entry.data;
        // The id is stored with the area, so that after loading the area is still found under the
        // id it had before.
        areas.push_back({{"portInfoHeader",
                          {{"portInfo_boardslot", a.port.slot},
                           {"portInfo_boardType", static_cast<int>(a.port.boardType)},
                           {"portInfo_boardIdx", a.port.boardIdx},
                           {"portInfo_videoType", static_cast<int>(a.port.videoType)},
                           {"portInfo_videoIdx", a.port.videoIdx},
                           {"portPosition_x", a.rect.x},
                           {"portPosition_y", a.rect.y},
                           {"portPosition_width", a.rect.width},
                           {"portPosition_height", a.rect.height},
                           {"id", entry.id}}}});
    }
    json["portInfo"] = std::move(areas);
}

bool COutputGroupOutPort::loadParamFromJson(const nlohmann::json& json)
{
    {
        // Everything is reset before the JSON is looked at, so a load that fails leaves the
        // defaults and not the values from before.
        std::unique_lock lock(m_lock);
        m_joint = kDefaultJoint;
    }
    clearOutputPortArea();
    clearInputParam();
    m_seamEnable = 0;
    m_seamHorSpacing = 0;
    m_seamVerSpacing = 0;

    // The key must be known to exist before the const operator[] below, which does not add a
    // missing key and has no defined result for one.
    if (!json.is_object() || !json.contains("portJoint")) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    const nlohmann::json& jointJson = json["portJoint"];
    if (jointJson.is_null()) {
        return false;
    }
    // Once portJoint is present, gaps are filled with 0 and not from kDefaultJoint. A portJoint
    // that is not an object gives four zeros, and the areas are still loaded.
    OG::OUTPUTPORT::SOgJoint joint{0, 0, 0, 0};
    if (jointJson.is_object()) {
        readNumber(jointJson, "portJoint_flag", joint.flag);
        readNumber(jointJson, "portJoint_portCnt", joint.portCnt);
        readNumber(jointJson, "portJoint_lineCnt", joint.lineCnt);
        readNumber(jointJson, "portJoint_columnCnt", joint.columnCnt);
    }
    SetOGOutputPortJoint(joint);
    spdlog::debug("LoadOGOutportJoint");

    LoadOGOutportAreas(json);

    // readNumber needs a plain variable to write to, so the values pass through locals; a missing
    // key leaves the 0 set above.
    uint8_t enable = 0;
    uint16_t horizontal = 0;
    uint16_t vertical = 0;
    if (readNumber(json, "seam_enable", enable)) {
        m_seamEnable = enable;
    }
    if (readNumber(json, "seam_horSpacing", horizontal)) {
        m_seamHorSpacing = horizontal;
    }
    if (readNumber(json, "seam_verSpacing", vertical)) {
        m_seamVerSpacing = vertical;
    }
    // True says that portJoint was there; damaged areas or seam values are skipped without failing
    // the load.
    return true;
}

void COutputGroupOutPort::LoadOGOutportAreas(const nlohmann::json& json)
{
    const auto found = json.find("portInfo");
    // No list, or something other than an array, means a screen without areas.
    if (found == json.end() || !found->is_array()) {
        return;
    }
    unsigned index = 0;
    for (const nlohmann::json& element : *found) {
        LoadOGOutportArea(element, index++);
        spdlog::info("tarvik LoadOGOutportArea m_outputPortAreasObsolete size:{}", getOutputPortCnt());
        spdlog::debug("LoadOGOutportHeader");
    }
    spdlog::debug("LoadOGOutportInfo");
}

void COutputGroupOutPort::LoadOGOutportArea(const nlohmann::json& element, unsigned /*index*/)
{
    if (!element.is_object()) {
        return;
    }
    const auto header = element.find("portInfoHeader");
    if (header == element.end() || !header->is_object()) {
        return;
    }
    tagSOutputPortArea area;
    readNumber(*header, "portInfo_boardslot", area.port.slot);
    readNumber(*header, "portInfo_boardType", area.port.boardType);
    readNumber(*header, "portInfo_boardIdx", area.port.boardIdx);
    readNumber(*header, "portInfo_videoType", area.port.videoType);
    readNumber(*header, "portInfo_videoIdx", area.port.videoIdx);
    readNumber(*header, "portPosition_x", area.rect.x);
    readNumber(*header, "portPosition_y", area.rect.y);
    readNumber(*header, "portPosition_width", area.rect.width);
    readNumber(*header, "portPosition_height", area.rect.height);
    uint32_t id = 0;
    // With an id the area returns under it, and is dropped if the list does not accept it. Without
    // one the list hands out a new id.
    if (readNumber(*header, "id", id)) {
        addOutputPortArea(copiedDataWrapper<tagSOutputPortArea>{id, area});
    } else {
        addOutputPortArea(area);
    }
}

// After loading, the areas are checked against the cards present: an area whose slot holds a card
// of another type is removed. Slots without a card are not visited, so their areas stay.
bool COutputGroupOutPort::loadParam()
{
    const bool loaded = IBaseStoreParam::loadParam();
    for (COutputBoardSimulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<COutputBoardSimulator*>(1)) {
        std::vector<uint32_t> ids;
        {
            std::shared_lock lock(m_lock);
            for (const auto& entry : m_areas.getOrderedCopiedData()) {
                if (entry.data.port.slot == card->GetSlot() &&
                    entry.data.port.boardType != static_cast<uint8_t>(card->GetBoardType())) {
                    ids.push_back(entry.id);
                }
            }
        }
        for (uint32_t id : ids) {
            // The overload for one id is used, which leaves the joint's port count as loaded,
            // whereas onBoardHotPlug lowers it.
            removeOutputPortAreaById(id);
        }
    }
    return loaded;
}
