#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "module/base/types/SDRect.h"
#include "module/og/container/CDataContainerWithId.h"
#include "module/og/outPort/SVideoPortIdx.h"
#include "runtime/paramStore/IBaseStoreParam.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <set>
#include <shared_mutex>
#include <vector>

class COutputBoardSimulator;
class COutputGroup;

// One port area of a screen: the output port and the rectangle of the screen it outputs.
struct tagSOutputPortArea {
    tagSVideoPortIdx port;
    SCanvasRect rect;

    // Two areas are the same when their ports and rectangles are; the board index plays no part.
    friend bool operator==(const tagSOutputPortArea& a, const tagSOutputPortArea& b)
    {
        return a.port.slot == b.port.slot && a.port.boardType == b.port.boardType &&
               a.port.videoType == b.port.videoType && a.port.videoIdx == b.port.videoIdx && a.rect == b.rect;
    }
};

namespace OG::OUTPUTPORT {
// How the screen is divided into ports.
struct SOgJoint {
    uint32_t portCnt = 0;
    uint32_t flag = 0;
    uint32_t lineCnt = 0;
    uint32_t columnCnt = 0;
    bool operator==(const SOgJoint&) const = default;
};
}  // namespace OG::OUTPUTPORT
using tagSOGOutputPortJoint = OG::OUTPUTPORT::SOgJoint;

// A screen's output-port mapping: the port areas that bind output ports of the output cards to
// rectangles of the screen, the port joint and the seam, kept in ogOutPort.json. Every area whose
// card is present is written into the card's port (rectangle and screen), so that the frame
// builders and the answers find it there; the ports the screen has just left are remembered so that
// the parameter sender reaches their cards once more.
//
// Lock order: this object's lock, then the device's card list, then a port's own lock. Only
// clearOutputPortArea writes ports under the lock; every other operation lets it go first.
class COutputGroupOutPort : public IBaseStoreParam {
public:
    static constexpr uint32_t kInvalidId = CDataContainerWithId<tagSOutputPortArea>::kInvalidId;
    static constexpr OG::OUTPUTPORT::SOgJoint kDefaultJoint{0, 1, 1, 0};

    // A screen without a folder gives an object that is never written.
    explicit COutputGroupOutPort(COutputGroup* screen = nullptr);
    ~COutputGroupOutPort() override;
    COutputGroupOutPort(const COutputGroupOutPort&) = delete;
    COutputGroupOutPort& operator=(const COutputGroupOutPort&) = delete;

    // Back to a screen without areas: default joint, no seam.
    void init();

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    // The file, then the areas on slots that now hold a card of another type go (and are saved).
    bool loadParam() override;
    void SaveOGOutportAreas(nlohmann::json& json);
    void LoadOGOutportAreas(const nlohmann::json& json);
    void LoadOGOutportArea(const nlohmann::json& element, unsigned index);

    // ---- Joint and seam.
    OG::OUTPUTPORT::SOgJoint GetOGOutputPortJoint() const;
    // True when a field differed.
    bool SetOGOutputPortJoint(const OG::OUTPUTPORT::SOgJoint& joint);
    bool setSeamEnable(uint8_t enable);
    bool setSeamHorSpacing(uint16_t spacing);
    bool setSeamVerSpacing(uint16_t spacing);
    uint8_t getSeamEnable() const { return m_seamEnable.load(); }
    uint16_t getSeamHorSpacing() const { return m_seamHorSpacing.load(); }
    uint16_t getSeamVerSpacing() const { return m_seamVerSpacing.load(); }

    // ---- Reading the areas (copies, in the screen's order).
    std::vector<copiedDataWrapper<tagSOutputPortArea>> getOutputPortAreasWithId() const;
    std::vector<tagSOutputPortArea> getOutputPortAreas() const;
    uint32_t getOutputPortCnt() const;
    // The id of the area at that place in the order; kInvalidId past the end.
    uint32_t tranOutputPortIdxToId(uint32_t index);
    // Whether an area lies on the card (slot and board type) of `port`.
    bool isExistBoardArea(const tagSVideoPortIdx& port) const;
    // The present, available cards the areas use, each once (ordered by address).
    std::set<COutputBoardSimulator*> getOutputBoards() const;
    std::list<SBoard> getOutputBoardKeys() const;
    std::vector<tagSOutputPortArea> getLastRemovePortAreas() const;
    std::set<COutputBoardSimulator*> getLastRemoveOutputBoards() const;
    std::list<SBoard> getLastOutputBoardKeys() const;
    void clearLastRemovePortAreas();
    // Whether a card of the message carries one of the areas.
    bool isAffectedBySubBoardHotPlug(const Message::tagSBoardHotPlug& message) const;
    // The present, available cards that `oldAreas` use and `newAreas` do not.
    static std::set<COutputBoardSimulator*> getToBeRemovedOutputBoards(const std::vector<tagSOutputPortArea>& newAreas,
                                                                       const std::vector<tagSOutputPortArea>& oldAreas);

    // ---- Changing the areas.
    // Adds under a new id, writes the port and recomputes the card's canvas; the id or kInvalidId.
    // Does not save.
    uint32_t addOutputPortArea(const tagSOutputPortArea& area);
    // Adds under the given id (refused when used); does not save.
    bool addOutputPortArea(const copiedDataWrapper<tagSOutputPortArea>& area);
    // Adds each under a new id, writes the ports, recomputes each card touched once and saves.
    std::vector<uint32_t> addOutputPortArea(const std::vector<tagSOutputPortArea>& areas);
    bool removeOutputPortAreaById(uint32_t id);
    // Removes each id in turn, lowering the joint's portCnt for each area removed; true when any was.
    bool removeOutputPortAreaById(const std::vector<uint32_t>& ids);
    bool replaceOutputPortAreaById(uint32_t id, const tagSOutputPortArea& area);
    // Replaces the whole list; the cards the screen no longer uses at all.
    std::set<COutputBoardSimulator*> coverageOutputPortArea(const std::vector<tagSOutputPortArea>& areas);
    // Removes all areas; whether a port was released.
    bool clearOutputPortArea();
    void clearInputParam();
    bool removeOutputPortAreaBySboard(const SBoard& board);
    bool removeOutputPortAreaIfBoardTypeNotEqual(const SBoard& board);
    // Writes every area's port again; whether a port's rectangle or screen changed.
    bool updateAllParams();
    // Writes the areas on these cards whose port serves no screen now (another screen let go of
    // it); the cards of the ports taken back, in key order.
    std::list<SBoard> reclaimFreePorts(const std::set<SBoard>& cards);
    // Drops the areas whose card is gone and writes the others; whether one was dropped.
    bool updateOutputArea();
    // Remembers a port the screen left (when it left the card) and releases it.
    void updateRemoveOutputPortInfo(const tagSOutputPortArea& area);
    // Video output cards take the size of their areas as their EDID size; whether one changed.
    bool CheckOgOpAreaAndOpBoardEdid();

    // The older commands' entry points: they change nothing.
    bool SetOGOutputPort(uint32_t /*index*/, tagSVideoPortIdx& /*port*/) { return false; }
    bool SetOGOutputPortRect(uint32_t /*index*/, SCanvasRect& /*rect*/) { return false; }

private:
    uint8_t screenId() const;
    // Writes the area into its card's port when both exist; whether the port changed.
    bool writePort(const tagSOutputPortArea& area) const;
    void onBoardHotPlug(const Message::tagSBoardHotPlug& message);
    void save();
    static COutputBoardSimulator* cardOf(const tagSVideoPortIdx& port);
    static std::set<COutputBoardSimulator*> cardsOf(const std::vector<tagSOutputPortArea>& areas);
    static void releasePort(COutputBoardSimulator* card, const tagSVideoPortIdx& port, bool* released = nullptr);
    static void recomputeCanvas(const tagSVideoPortIdx& port);
    void resetLocked();

    COutputGroup* m_screen;
    mutable std::shared_mutex m_lock;
    CDataContainerWithId<tagSOutputPortArea> m_areas;       // guarded by m_lock
    OG::OUTPUTPORT::SOgJoint m_joint = kDefaultJoint;       // guarded by m_lock
    std::vector<tagSOutputPortArea> m_lastRemovePortAreas;  // guarded by m_lock
    std::atomic<uint8_t> m_seamEnable{0};
    std::atomic<uint16_t> m_seamHorSpacing{0};
    std::atomic<uint16_t> m_seamVerSpacing{0};
};
