#pragma once

// The answers of the preview cards and of their output ports (0x008C, 0x009C, 0x01CB to 0x07CB) and
// their push twins. A query names its card, port or scenes in the request; a push twin reports what
// it was given. Every answer begins with the 32-byte header AB AB AB AB, answer id, total length,
// item size; a card or port that is not there gives the bare header.

#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

class CPreviewVideoOutputPortSimulator;

// ---- Push bases: what a push twin reports.

class CUploadPreviewBoard {
public:
    bool setSubBoards(const std::list<SBoard>& boards);
    std::list<SBoard> _getPreviewBoards() const { return m_previewBoards; }

private:
    std::list<SBoard> m_previewBoards;
};

class CUploadPreviewPort {
public:
    void setPreviewPortInfo(uint16_t slot, uint8_t boardType, uint8_t portIdx);
    // The port, without a check of its port type.
    CPreviewVideoOutputPortSimulator* _getPreviewPort() const;

protected:
    uint16_t m_slot = 0;
    uint8_t m_boardType = 0;
    uint8_t m_portIdx = 0;
};

class CUploadPreviewScene : public CUploadPreviewPort {
public:
    void setPreviewSceneInfo(uint16_t slot, uint8_t boardType, uint8_t portIdx, std::vector<uint16_t> ids);
    std::pair<CPreviewVideoOutputPortSimulator*, std::vector<uint16_t>> _getPreviewSceneInfo() const;

private:
    std::vector<uint16_t> m_sceneIds;
};

// ---- Query bases: what the request names.

class CDetectPreviewBoard : public IDataToHost {
public:
    using IDataToHost::IDataToHost;
    virtual std::list<SBoard> getPreviewBoards();
};

class CDetectPreviewPort : public IDataToHost {
public:
    using IDataToHost::IDataToHost;
    // The port named in the request, only when its port type matches too.
    virtual CPreviewVideoOutputPortSimulator* getPreviewPort();

protected:
    // Writes the header with the port's address; false (bare header) without a port.
    bool beginPortAnswer(CPreviewVideoOutputPortSimulator* port);
};

class CDetectPreviewScene : public CDetectPreviewPort {
public:
    using CDetectPreviewPort::CDetectPreviewPort;
    virtual std::pair<CPreviewVideoOutputPortSimulator*, std::vector<uint16_t>> getPreviewSceneInfo();
};

// ---- The answers.

// Preview cards and their output ports: display mode, pages, logo and exclusive display per port.
class CDetect009c : public CDetectPreviewBoard {
public:
    static constexpr uint16_t kAnswerId = 0x009C;
    explicit CDetect009c(std::string className);
    uint32_t doDetect() override;
};

class CUpload009c : public CDetect009c, public CUploadPreviewBoard {
public:
    explicit CUpload009c(std::string className = "CUpload009c");
    std::list<SBoard> getPreviewBoards() override { return _getPreviewBoards(); }
};

// The output ports of the preview card in slot 224.
class CDetect008c : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x008C;
    explicit CDetect008c(std::string className);
    uint32_t doDetect() override;
};

class CUpload008c : public CDetect008c {
public:
    explicit CUpload008c(std::string className = "CUpload008c");
};

#define VORA_PREVIEW_PORT_ANSWER(Digits, Base, PushBase, Getter, Result)     \
    class CDetect##Digits : public Base {                                    \
    public:                                                                  \
        static constexpr uint16_t kAnswerId = 0x##Digits;                    \
        explicit CDetect##Digits(std::string className);                     \
        uint32_t doDetect() override;                                        \
    };                                                                       \
    class CUpload##Digits : public CDetect##Digits, public PushBase {        \
    public:                                                                  \
        explicit CUpload##Digits(std::string className = "CUpload" #Digits); \
        Result Getter() override { return _##Getter(); }                     \
    }

// Current guides, custom guide sets, current layers, scene ids of one port.
VORA_PREVIEW_PORT_ANSWER(01cb, CDetectPreviewPort, CUploadPreviewPort, getPreviewPort,
                         CPreviewVideoOutputPortSimulator*);
VORA_PREVIEW_PORT_ANSWER(02cb, CDetectPreviewPort, CUploadPreviewPort, getPreviewPort,
                         CPreviewVideoOutputPortSimulator*);
VORA_PREVIEW_PORT_ANSWER(03cb, CDetectPreviewPort, CUploadPreviewPort, getPreviewPort,
                         CPreviewVideoOutputPortSimulator*);
VORA_PREVIEW_PORT_ANSWER(04cb, CDetectPreviewPort, CUploadPreviewPort, getPreviewPort,
                         CPreviewVideoOutputPortSimulator*);
// Scene names (fixed items), scene layers, scene names (variable entries) of one port's scenes.
using SPreviewSceneInfo = std::pair<CPreviewVideoOutputPortSimulator*, std::vector<uint16_t>>;
VORA_PREVIEW_PORT_ANSWER(05cb, CDetectPreviewScene, CUploadPreviewScene, getPreviewSceneInfo, SPreviewSceneInfo);
VORA_PREVIEW_PORT_ANSWER(06cb, CDetectPreviewScene, CUploadPreviewScene, getPreviewSceneInfo, SPreviewSceneInfo);
VORA_PREVIEW_PORT_ANSWER(07cb, CDetectPreviewScene, CUploadPreviewScene, getPreviewSceneInfo, SPreviewSceneInfo);
#undef VORA_PREVIEW_PORT_ANSWER
