#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <array>
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CUploadStation;

// The whole state of the input cards it is given, card after card: for each card (sorted by slot
// and board type, each once) the 17 input answers in a fixed order, then the station-logo state
// of the device once. It writes no answer of its own; it owns its 18 members.
class CUploadInputBoardManager : public CDetectSubBoard {
public:
    static constexpr std::size_t kAnswersPerCard = 17;

    explicit CUploadInputBoardManager(std::string className = "CUploadInputBoardManager");
    ~CUploadInputBoardManager() override;

    // Keeps the keys that name an available input card; the others are dropped with a log. True.
    bool setSubBoards(const std::list<SBoard>& boards) override;
    FrameList fillFrame(bool last) override;

private:
    // The members in the order they were created.
    std::vector<std::unique_ptr<IDataToHost>> m_members;
};
