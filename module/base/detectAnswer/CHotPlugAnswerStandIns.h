#pragma once

// STAND-INS: the answers (and their push twins) of other subsystems that the
// board hot-plug push sends. Each answers only the 8-byte answer sub-header
// (AB AB AB AB, answer id, total length 8) and keeps the cards or screens it
// was limited to, so that what is pushed, and in which order, can be seen.
// The owning subsystems replace these classes with their real answers and
// keep the names and the setters.

#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"
#include "module/base/detectAnswer/CDetectInputBoard.h"
#include "module/base/detectAnswer/CDetectSubBoard.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// An answer that writes its sub-header only.
class CDetectStandIn : public IDataToHost {
public:
    static constexpr uint32_t kSubHeaderLength = 8;

    CDetectStandIn(std::string className, uint16_t answerId);
    uint32_t doDetect() override;
};

// A card answer that writes its sub-header only; a push twin limits it with setSubBoards.
class CDetectSubBoardStandIn : public CDetectSubBoard {
public:
    CDetectSubBoardStandIn(std::string className, uint16_t answerId);
    uint32_t doDetect() override;
};
