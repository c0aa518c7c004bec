#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <cstddef>
#include <list>
#include <string>

// Base of the answers about input cards. A query names the cards in its request record (a count
// byte at 18, four bytes a card from 22); a push twin names them through setSubBoards instead and
// overrides getInputBoards.
class CDetectInputBoard : public CDetectSubBoard {
public:
    // A request names at most this many cards; the rest are ignored.
    static constexpr std::size_t kMaxRequestedBoards = 45;

    explicit CDetectInputBoard(std::string className);

    // The cards of the query's request record, in its order.
    virtual std::list<SBoard> getInputBoards();

protected:
    // The request record's cards, the first kMaxRequestedBoards of them; `requested` is the count
    // the record gave (the caller logs one above the bound).
    std::list<SBoard> requestedInputBoards(std::size_t& requested) const;
};
