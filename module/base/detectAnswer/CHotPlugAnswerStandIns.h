#pragma once

// STAND-INS: the answers (and their push twins) of other subsystems that the
// board hot-plug push sends. Each answers only the 8-byte answer sub-header
// (AB AB AB AB, answer id, total length 8) and keeps the cards or screens it
// was limited to, so that what is pushed, and in which order, can be seen.
// The owning subsystems replace these classes with their real answers and
// keep the names and the setters.

#include "module/base/detectAnswer/IDataToHost.h"
#include "module/base/simulator/SBoardHotPlug.h"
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

// Answers about cards; a push twin limits them with setSubBoards.
class CDetectSubBoard : public CDetectStandIn {
public:
    CDetectSubBoard(std::string className, uint16_t answerId);

    void setSubBoards(const std::list<SBoard>& boards);
    // The given cards sorted by slot, then type, without repeats.
    virtual std::vector<SBoard> _getSubBoards();

protected:
    std::list<SBoard> m_subBoards;
};

// Answers about input cards; the base reports no card in this build.
class CDetectInputBoard : public CDetectSubBoard {
public:
    using CDetectSubBoard::CDetectSubBoard;
    virtual std::vector<SBoard> getInputBoards();
};

#define VORA_STANDIN_ANSWER(Name, Base, Id)                                      \
    class Name : public Base {                                                   \
    public:                                                                      \
        explicit Name(std::string className) : Base(std::move(className), Id) {} \
    }

VORA_STANDIN_ANSWER(CDetect0002, CDetectInputBoard, 0x0002);
VORA_STANDIN_ANSWER(CDetect0003, CDetectInputBoard, 0x0003);
VORA_STANDIN_ANSWER(CDetect0004, CDetectInputBoard, 0x0004);
VORA_STANDIN_ANSWER(CDetect000c, CDetectInputBoard, 0x000c);
VORA_STANDIN_ANSWER(CDetect0027, CDetectInputBoard, 0x0027);
VORA_STANDIN_ANSWER(CDetect0063, CDetectInputBoard, 0x0063);
VORA_STANDIN_ANSWER(CDetect0035, CDetectStandIn, 0x0035);
VORA_STANDIN_ANSWER(CDetect0036, CDetectStandIn, 0x0036);
VORA_STANDIN_ANSWER(CDetect0062, CDetectStandIn, 0x0062);
VORA_STANDIN_ANSWER(CDetect0064, CDetectStandIn, 0x0064);
VORA_STANDIN_ANSWER(CDetect0066, CDetectStandIn, 0x0066);
VORA_STANDIN_ANSWER(CDetect009c, CDetectStandIn, 0x009c);
VORA_STANDIN_ANSWER(CDetect0090, CDetectSubBoard, 0x0090);
VORA_STANDIN_ANSWER(CDetect00a0, CDetectSubBoard, 0x00a0);
VORA_STANDIN_ANSWER(CDetect00a1, CDetectSubBoard, 0x00a1);
VORA_STANDIN_ANSWER(CDetect00f0, CDetectSubBoard, 0x00f0);
VORA_STANDIN_ANSWER(CDetect00f1, CDetectSubBoard, 0x00f1);
#undef VORA_STANDIN_ANSWER

// Input-card push twins: getInputBoards reports the given cards.
#define VORA_STANDIN_INPUT_UPLOAD(Name, Base)                                     \
    class Name : public Base {                                                    \
    public:                                                                       \
        explicit Name(std::string className) : Base(std::move(className)) {}      \
        std::vector<SBoard> getInputBoards() override { return _getSubBoards(); } \
    }

VORA_STANDIN_INPUT_UPLOAD(CUpload0002, CDetect0002);
VORA_STANDIN_INPUT_UPLOAD(CUpload0003, CDetect0003);
VORA_STANDIN_INPUT_UPLOAD(CUpload000c, CDetect000c);
VORA_STANDIN_INPUT_UPLOAD(CUpload0027, CDetect0027);
#undef VORA_STANDIN_INPUT_UPLOAD

class CUpload0066 : public CDetect0066 {
public:
    explicit CUpload0066(std::string className = "CUpload0066") : CDetect0066(std::move(className)) {}
};

class CUpload00f0 : public CDetect00f0 {
public:
    explicit CUpload00f0(std::string className = "CUpload00f0") : CDetect00f0(std::move(className)) {}
};

// Output-port areas of one screen.
class CUpload0035 : public CDetect0035 {
public:
    explicit CUpload0035(std::string className = "CUpload0035") : CDetect0035(std::move(className)) {}
    void setOutputPortAreas(const SScreenGroupId& id);
    const std::vector<SScreenGroupId>& getOutputGroups() const { return m_groups; }

private:
    std::vector<SScreenGroupId> m_groups;
};

// Mix-in of the push twins that report chosen screens.
class CUploadOutputGrpoup {
public:
    void setOutputGroups(const std::vector<SScreenGroupId>& groups) { m_outputGroups = groups; }
    const std::vector<SScreenGroupId>& getOutputGroups() const { return m_outputGroups; }

protected:
    std::vector<SScreenGroupId> m_outputGroups;
};

class CUpload0036 : public CDetect0036, public CUploadOutputGrpoup {
public:
    explicit CUpload0036(std::string className = "CUpload0036") : CDetect0036(std::move(className)) {}
};

// Mix-in of the push twins that report chosen preview boards.
class CUploadPreviewBoard {
public:
    void setSubBoards(const std::list<SBoard>& boards) { m_previewBoards = boards; }
    const std::list<SBoard>& getPreviewBoards() const { return m_previewBoards; }

protected:
    std::list<SBoard> m_previewBoards;
};

class CUpload009c : public CDetect009c, public CUploadPreviewBoard {
public:
    explicit CUpload009c(std::string className = "CUpload009c") : CDetect009c(std::move(className)) {}
};

// Composite of the sub-board answers of chosen cards: the sub-board list and
// the chip temperatures.
class CUploadSubBoardManager : public IDataToHost {
public:
    explicit CUploadSubBoardManager(std::string className = "CUploadSubBoardManager");
    void setSubBoards(const std::list<SBoard>& boards);
    std::vector<SBoard> getSubBoards() { return m_temperatures._getSubBoards(); }

private:
    CDetect0062 m_subBoardList{"CUpload0062"};
    CDetect00f1 m_temperatures{"CUpload00f1"};
};
