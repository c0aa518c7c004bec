#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame30.h"

#include <cstddef>
#include <string>

// The host commands of the audio preset scenes (group 0x30). Each changes the scene store and
// runs the audio command that saves, sends and pushes the result; only 300100 answers on success.
// A text over 2048 bytes is refused with status 10.

// 300100: a new scene of the present audio state. Payload: 12 bytes not read, u32 name length, name.
// Answers the new id (status 0) before the scene's pushes; status 12 when no id is free.
class CHostToArmFrame300100 : public CHostToArmFrame30 {
public:
    static constexpr std::size_t kHeadLength = 16;
    explicit CHostToArmFrame300100(std::string className = "CHostToArmFrame300100");
    FrameList localProcess() override;
};

// 300200: applies the scene with the u16 id at offset 0, after clearing every connection.
class CHostToArmFrame300200 : public CHostToArmFrame30 {
public:
    explicit CHostToArmFrame300200(std::string className = "CHostToArmFrame300200");
    FrameList localProcess() override;
};

// 300201: the same for the scene at the u16 list position at offset 0.
class CHostToArmFrame300201 : public CHostToArmFrame30 {
public:
    explicit CHostToArmFrame300201(std::string className = "CHostToArmFrame300201");
    FrameList localProcess() override;
};

// 300300: renames a scene. Payload: u16 id, 12 bytes not read, u32 name length, name.
class CHostToArmFrame300300 : public CHostToArmFrame30 {
public:
    static constexpr std::size_t kHeadLength = 18;
    explicit CHostToArmFrame300300(std::string className = "CHostToArmFrame300300");
    FrameList localProcess() override;
};

// 300400: deletes the scene with the u16 id at offset 0.
class CHostToArmFrame300400 : public CHostToArmFrame30 {
public:
    explicit CHostToArmFrame300400(std::string className = "CHostToArmFrame300400");
    FrameList localProcess() override;
};

// 300500: overwrites the scene with the u16 id at offset 0 with the present state, keeping its
// name. Nothing is pushed; the scene's file is written by a deferred save.
class CHostToArmFrame300500 : public CHostToArmFrame30 {
public:
    explicit CHostToArmFrame300500(std::string className = "CHostToArmFrame300500");
    FrameList localProcess() override;
};

// 300600: moves a scene. Payload: 12 bytes not read, u16 moved id, u16 target id, u8 flag (1
// behind the target, else in front of it).
class CHostToArmFrame300600 : public CHostToArmFrame30 {
public:
    static constexpr std::size_t kHeadLength = 17;
    explicit CHostToArmFrame300600(std::string className = "CHostToArmFrame300600");
    FrameList localProcess() override;
};
