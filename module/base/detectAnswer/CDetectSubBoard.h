#pragma once

#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"

#include <cstdint>
#include <list>
#include <string>

// An answer about a list of cards. The push twins of card answers are given
// the cards they report through setSubBoards and hand them out sorted by slot,
// then board type, without repeats.
class CDetectSubBoard : public IDataToHost {
public:
    // Length of the record header every sub-board answer begins with.
    static constexpr uint32_t kRecordHeaderLength = 32;

    explicit CDetectSubBoard(std::string className);

    virtual bool setSubBoards(const std::list<SBoard>& boards);
    // Sorts the object's own list, drops repeats from it and returns a copy.
    virtual std::list<SBoard> _getSubBoards();

    // Writes the 32-byte record header: magic, answer id, total length,
    // element size, element count and the kind byte; false when it does not fit.
    static bool writeRecordHeader(CAbsDetect& answer, uint16_t answerId, uint16_t totalLength, uint32_t elementSize,
                                  uint8_t count, uint8_t kind);

protected:
    // A push about the whole device (no card given) takes in another such; a push about cards takes
    // in the cards of a later one. One of each kind is never merged: with no card given, some
    // answers report every card and others none.
    bool takeInScope(IDataToHost& later) override;

    // The card list of a host's request: byte 18 the number of entries, from
    // byte 22 four bytes each (slot, board type, a spare byte); request order,
    // repeats kept, entries the request does not hold left out.
    static std::list<SBoard> requestedSubBoards(const SDetect* request);

    std::list<SBoard> m_subBoards;
};
