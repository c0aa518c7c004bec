#pragma once

// STAND-IN: a screen's output-port mapping reduced to the number of its port areas (and their ids),
// the areas themselves (which the output cards copy into their ports), the output cards it uses
// (and lost at its last change), the answer of its EDID check, the port joint and the seam (kept in
// memory). Hosts cannot map screens onto output ports yet, so a screen has none; tests set them by
// hand. The output mapping replaces it and keeps the names.

#include "core/interface/SBoardHotPlug.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <vector>

class COutputBoardSimulator;

// One port area of a screen: the output port (card slot, board type, port index on the card) and
// the rectangle of the screen it outputs.
struct tagSOutputPortArea {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t portIdx = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const tagSOutputPortArea&) const = default;
};

// How the screen's output ports are joined (kept with the layer canvas in oglayer.json).
struct tagSOGOutputPortJoint {
    uint32_t flag = 0;
    uint32_t portCnt = 0;
    uint32_t lineCnt = 0;
    uint32_t columnCnt = 0;
};

// A seam between the screen's output ports.
struct tagSOGSeam {
    uint8_t enable = 0;
    uint16_t horSpacing = 0;
    uint16_t verSpacing = 0;
};

class COutputGroupOutPort {
public:
    // The number of port areas of the screen.
    uint32_t getOutputPortCnt() const { return m_portCnt.load(); }
    void setOutputPortCntForTesting(uint32_t count) { m_portCnt = count; }

    // The output cards the screen uses now, in mapping order.
    std::list<SBoard> getOutputBoardKeys()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_boards;
    }
    // True when the screen uses, or lost at its last change, a board of the message.
    bool isAffectedBySubBoardHotPlug(const Message::tagSBoardHotPlug& message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto named = [&](const std::list<SBoard>& keys) {
            for (const SBoard& key : keys) {
                if (message.count(key) != 0) {
                    return true;
                }
            }
            return false;
        };
        return named(m_boards) || named(m_lostBoards);
    }
    // The present and available output cards the screen uses now, each once (ordered by address).
    std::set<COutputBoardSimulator*> getOutputBoards();
    // The output cards the screen lost at its last change of mapping.
    std::list<SBoard> getLastOutputBoardKeys()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lostBoards;
    }
    void clearLastRemovePortAreas()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lostBoards.clear();
    }
    // Whether a video output card's EDID had to change to fit the screen's
    // output areas. Without output areas no EDID needs to change; tests set
    // the answer.
    bool CheckOgOpAreaAndOpBoardEdid() const { return m_edidChanges.load(); }
    void setEdidCheckResultForTesting(bool changes) { m_edidChanges = changes; }

    tagSOGOutputPortJoint GetOGOutputPortJoint()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_joint;
    }
    void SetOGOutputPortJoint(const tagSOGOutputPortJoint& joint)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_joint = joint;
    }
    uint8_t getSeamEnable()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seam.enable;
    }
    uint16_t getSeamHorSpacing()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seam.horSpacing;
    }
    uint16_t getSeamVerSpacing()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seam.verSpacing;
    }
    void setSeamForTesting(const tagSOGSeam& seam)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seam = seam;
    }
    // The ids of the screen's port areas in mapping order (none until hosts can map them).
    std::vector<uint32_t> getOutputPortAreaIds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_areaIds;
    }
    void setOutputPortAreaIdsForTesting(std::vector<uint32_t> ids)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_areaIds = std::move(ids);
    }

    // The screen's port areas in mapping order.
    std::vector<tagSOutputPortArea> getOutputPortAreas()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_areas;
    }
    void setOutputPortAreasForTesting(std::vector<tagSOutputPortArea> areas)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_areas = std::move(areas);
    }

    // STAND-IN (for the HDBaseT output work mode) until the output mapping lands: removes the
    // screen's port areas on the card `board` (with their ids when each area has one); true when
    // one was removed.
    bool removeOutputPortAreaBySboard(const SBoard& board)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool withIds = m_areaIds.size() == m_areas.size();
        bool removed = false;
        for (std::size_t i = m_areas.size(); i-- > 0;) {
            if (m_areas[i].slot == board.slot && m_areas[i].boardType == static_cast<uint8_t>(board.type)) {
                m_areas.erase(m_areas.begin() + static_cast<std::ptrdiff_t>(i));
                if (withIds) {
                    m_areaIds.erase(m_areaIds.begin() + static_cast<std::ptrdiff_t>(i));
                }
                removed = true;
            }
        }
        return removed;
    }

    void setOutputBoardKeysForTesting(std::list<SBoard> boards, std::list<SBoard> lost)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boards = std::move(boards);
        m_lostBoards = std::move(lost);
    }

private:
    std::atomic<uint32_t> m_portCnt{0};
    std::atomic<bool> m_edidChanges{false};
    std::mutex m_mutex;
    std::list<SBoard> m_boards;
    std::list<SBoard> m_lostBoards;
    tagSOGOutputPortJoint m_joint;
    tagSOGSeam m_seam;
    std::vector<uint32_t> m_areaIds;
    std::vector<tagSOutputPortArea> m_areas;
};
