#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <list>
#include <memory>
#include <string>

class CUpload0062;
class CUpload00f1;

// The push that tells the hosts about a plugged or pulled card: the sub-board
// list, the chip temperatures, and the state of the listed cards that are
// input or output cards. It owns exactly one part of each kind. The input and
// output parts (the cards' bundles) live with their cards and are made by their
// registered names, "CUploadInputBoardManager" and "CUploadOutBoardManager".
class CUploadSubBoardManager : public CDetectSubBoard {
public:
    explicit CUploadSubBoardManager(std::string className = "CUploadSubBoardManager");
    ~CUploadSubBoardManager() override;

    FrameList fillFrame(bool last) override;

    CUpload0062* getSubBoardListPart() const { return m_subBoardList.get(); }
    CUpload00f1* getTemperaturePart() const { return m_temperatures.get(); }
    CDetectSubBoard* getInputBoardPart() const { return m_inputBoards.get(); }
    CDetectSubBoard* getOutBoardPart() const { return m_outBoards.get(); }

private:
    std::unique_ptr<CUpload0062> m_subBoardList;
    std::unique_ptr<CUpload00f1> m_temperatures;
    std::shared_ptr<CDetectSubBoard> m_inputBoards;
    std::shared_ptr<CDetectSubBoard> m_outBoards;
};
