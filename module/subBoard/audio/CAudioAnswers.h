#pragma once

// The audio answers and their push twins: the preset scenes (0x01D7 to 0x04D7), the port layout
// of the audio-capable card types (0x01D8), the audio settings of one card's ports (0x02D8), the
// one-click mute (0x03D8), one connection (0x05D8), the input cards' embedded audio (0x07D8), the
// signal levels (0x08D8) and the signal switch (0x09D8).
//
// An answer that does not fit its buffer ends at its last whole record, and every count and
// length it writes covers exactly the records written.

#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"
#include "module/base/detectAnswer/CDetectInputBoard.h"

#include <cstdint>
#include <list>
#include <string>

// Answers about one preset scene; a query names it at request offset 30.
class CDetectAudioPresetScene : public IDataToHost {
public:
    using IDataToHost::IDataToHost;
    virtual uint16_t getAudioPresetSceneID();
};

// Answers about one card; a query names it at request offsets 30 (slot) and 32 (board type).
class CDetectAudioBoard : public IDataToHost {
public:
    using IDataToHost::IDataToHost;
    virtual SBoard getAudioFuncBoards();
};

// Answers about one connection; a query names its output by the slot's low byte (offset 30) and
// the source index (offset 35).
class CDetectAudioConn : public IDataToHost {
public:
    using IDataToHost::IDataToHost;
    virtual uint16_t getAudioSwitchConnID();
};

// What the pushes report: the scene, card and connection a command touched last.
class CUploadAudioPresetScene {
public:
    static uint16_t _getAudioPresetSceneID();
};
class CUploadAudioBoard {
public:
    static SBoard _getAudioFuncBoards();
};
class CUploadAudioConn {
public:
    static uint16_t _getAudioSwitchConnID();
};

#define VORA_AUDIO_DETECT(Name, Base, Id)                                                              \
    class Name : public Base {                                                                         \
    public:                                                                                            \
        explicit Name(std::string className = #Name) : Base(std::move(className)) { m_answerId = Id; } \
        uint32_t doDetect() override;                                                                  \
    }

VORA_AUDIO_DETECT(CDetect01d7, CDetectAudioPresetScene, 0x01D7);
VORA_AUDIO_DETECT(CDetect02d7, CDetectAudioPresetScene, 0x02D7);
VORA_AUDIO_DETECT(CDetect03d7, CDetectAudioPresetScene, 0x03D7);
VORA_AUDIO_DETECT(CDetect04d7, CDetectAudioPresetScene, 0x04D7);
VORA_AUDIO_DETECT(CDetect01d8, CDetectAudioBoard, 0x01D8);
VORA_AUDIO_DETECT(CDetect02d8, CDetectAudioBoard, 0x02D8);
VORA_AUDIO_DETECT(CDetect03d8, CDetectAudioConn, 0x03D8);
VORA_AUDIO_DETECT(CDetect05d8, CDetectAudioConn, 0x05D8);
VORA_AUDIO_DETECT(CDetect07d8, CDetectInputBoard, 0x07D8);
VORA_AUDIO_DETECT(CDetect08d8, CDetectInputBoard, 0x08D8);
VORA_AUDIO_DETECT(CDetect09d8, IDataToHost, 0x09D8);
#undef VORA_AUDIO_DETECT

// Push twins: the scene ones report the current scene, 02D8 the current card, 05D8 the current
// connection, 07D8 the cards given with setSubBoards; the others are their answers as they stand.
#define VORA_AUDIO_UPLOAD(Name, Base, Mixin, Getter, Result, Source)                 \
    class Name : public Base, public Mixin {                                         \
    public:                                                                          \
        explicit Name(std::string className = #Name) : Base(std::move(className)) {} \
        Result Getter() override { return Source(); }                                \
    }

VORA_AUDIO_UPLOAD(CUpload01d7, CDetect01d7, CUploadAudioPresetScene, getAudioPresetSceneID, uint16_t,
                  _getAudioPresetSceneID);
VORA_AUDIO_UPLOAD(CUpload02d7, CDetect02d7, CUploadAudioPresetScene, getAudioPresetSceneID, uint16_t,
                  _getAudioPresetSceneID);
VORA_AUDIO_UPLOAD(CUpload03d7, CDetect03d7, CUploadAudioPresetScene, getAudioPresetSceneID, uint16_t,
                  _getAudioPresetSceneID);
VORA_AUDIO_UPLOAD(CUpload04d7, CDetect04d7, CUploadAudioPresetScene, getAudioPresetSceneID, uint16_t,
                  _getAudioPresetSceneID);
VORA_AUDIO_UPLOAD(CUpload02d8, CDetect02d8, CUploadAudioBoard, getAudioFuncBoards, SBoard, _getAudioFuncBoards);
VORA_AUDIO_UPLOAD(CUpload05d8, CDetect05d8, CUploadAudioConn, getAudioSwitchConnID, uint16_t, _getAudioSwitchConnID);
#undef VORA_AUDIO_UPLOAD

class CUpload01d8 : public CDetect01d8 {
public:
    explicit CUpload01d8(std::string className = "CUpload01d8") : CDetect01d8(std::move(className)) {}
};
class CUpload03d8 : public CDetect03d8 {
public:
    explicit CUpload03d8(std::string className = "CUpload03d8") : CDetect03d8(std::move(className)) {}
};
// For exactly the cards given through setSubBoards, where the query reports the cards it names.
class CUpload07d8 : public CDetect07d8 {
public:
    explicit CUpload07d8(std::string className = "CUpload07d8") : CDetect07d8(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return _getSubBoards(); }
};
class CUpload08d8 : public CDetect08d8 {
public:
    explicit CUpload08d8(std::string className = "CUpload08d8") : CDetect08d8(std::move(className)) {}
};
class CUpload09d8 : public CDetect09d8 {
public:
    explicit CUpload09d8(std::string className = "CUpload09d8") : CDetect09d8(std::move(className)) {}
};
