#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <memory>
#include <string>

class CUpload0062;
class CUpload0096;
class CUpload00a1;

// The output-card part of the card push: for each of its cards (sorted by slot and board type, each
// once) the net-port answer 0x00a1, then the output timing answer 0x0096; a card of the other kind
// gets the empty answer. It writes no answer of its own and owns its three members.
class CUploadOutBoardManager : public CDetectSubBoard {
public:
    explicit CUploadOutBoardManager(std::string className = "CUploadOutBoardManager");
    ~CUploadOutBoardManager() override;

    FrameList fillFrame(bool last) override;

private:
    std::unique_ptr<CUpload0062> m_subBoardList;
    std::unique_ptr<CUpload0096> m_timing;
    std::unique_ptr<CUpload00a1> m_netports;
};
