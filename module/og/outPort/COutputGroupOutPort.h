#pragma once

// STAND-IN: a screen's output-port mapping reduced to the number of its port areas, the output
// cards it uses (and lost at its last change) and the answer of its EDID check. The areas
// themselves are kept by the cards' ports. Hosts cannot map screens onto output
// ports yet, so a screen has none; tests set them by hand. The output mapping replaces it and keeps the names.

#include "module/base/simulator/SBoardHotPlug.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>

class COutputBoardSimulator;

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
};
