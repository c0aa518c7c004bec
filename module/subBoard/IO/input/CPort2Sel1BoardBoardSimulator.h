#pragma once

#include "module/subBoard/IO/input/CInputBoardSimulator.h"

#include <memory>
#include <set>

class COutputGroup;

// Base of the input cards whose connectors come in pairs sharing one video
// channel: ports 0 and 1 form one pair, 2 and 3 the other, and exactly one
// port of a complete pair is the active one.
class CPort2Sel1BoardBoardSimulator : public CInputBoardSimulator {
public:
    using CInputBoardSimulator::CInputBoardSimulator;
    ~CPort2Sel1BoardBoardSimulator() override;

    bool isPort2Sel1Board() const override { return true; }
    // The base numbering, then the pairs (0, 1) and (2, 3) of the ports that
    // exist; the HDBaseT card in work mode 0 or 1 pairs its ports itself.
    bool updateAllPortIdx() override;
    // Makes each complete pair hold one active port; true when a flag changed.
    bool updatePortValid();
    // The screens that show a picture from this card, their layers revalidated.
    std::set<std::shared_ptr<COutputGroup>> getBeUsedOutputGroupByPort();
};
