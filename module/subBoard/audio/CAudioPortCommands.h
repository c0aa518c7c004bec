#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame31.h"

#include <cstddef>
#include <string>

// The host commands of the audio ports and the audio routing (group 0x31, command word 0x3100).
// A port is named by the six-byte port head (u16 slot, board type, board index, source type,
// source index): board type 0xD0 an audio card's interface, any other an output card's port. None
// answers on success: the audio command each runs pushes the new state. A text over 2048 bytes is
// refused with status 10.

// 310001: a port's name. Payload: port head, 24 bytes not read, u32 name length, name.
class CHostToArmFrame310001 : public CHostToArmFrame31 {
public:
    static constexpr std::size_t kHeadLength = 34;
    explicit CHostToArmFrame310001(std::string className = "CHostToArmFrame310001");
    FrameList localProcess() override;
};

// 310002: an audio card interface's mode (byte 6) and mixing switch (byte 11). A new mode resets the
// interface's volume and mixing and empties the connections that output on it.
class CHostToArmFrame310002 : public CHostToArmFrame31 {
public:
    static constexpr std::size_t kHeadLength = 23;
    explicit CHostToArmFrame310002(std::string className = "CHostToArmFrame310002");
    FrameList localProcess() override;
};

// 310003: a port's volume enable (byte 18, any non-zero value on) and volume (byte 19).
class CHostToArmFrame310003 : public CHostToArmFrame31 {
public:
    static constexpr std::size_t kHeadLength = 20;
    explicit CHostToArmFrame310003(std::string className = "CHostToArmFrame310003");
    FrameList localProcess() override;
};

// 310004: the one-click mute (byte 0) and whether it is applied to every port's enable (byte 1).
class CHostToArmFrame310004 : public CHostToArmFrame31 {
public:
    static constexpr std::size_t kHeadLength = 13;
    explicit CHostToArmFrame310004(std::string className = "CHostToArmFrame310004");
    FrameList localProcess() override;
};

// 310005: a port's delay in milliseconds (u32 at offset 18).
class CHostToArmFrame310005 : public CHostToArmFrame31 {
public:
    static constexpr std::size_t kHeadLength = 22;
    explicit CHostToArmFrame310005(std::string className = "CHostToArmFrame310005");
    FrameList localProcess() override;
};

// 310006: one connection: the output port at offset 23, the connect flag at 35 (0: nothing
// happens), the input count at 36 and the 12-byte input entries from 43. The count is cut to the
// entries the frame carries whole.
class CHostToArmFrame310006 : public CHostToArmFrame31 {
public:
    static constexpr std::size_t kHeadLength = 43;
    static constexpr std::size_t kEntryLength = 12;
    explicit CHostToArmFrame310006(std::string className = "CHostToArmFrame310006");
    FrameList localProcess() override;
};

// 310007: clears every connection.
class CHostToArmFrame310007 : public CHostToArmFrame31 {
public:
    explicit CHostToArmFrame310007(std::string className = "CHostToArmFrame310007");
    FrameList localProcess() override;
};

// 310009: the audio signal switch (byte 0); pushes it, and the signal levels when it goes off.
class CHostToArmFrame310009 : public CHostToArmFrame31 {
public:
    static constexpr std::size_t kHeadLength = 8;
    explicit CHostToArmFrame310009(std::string className = "CHostToArmFrame310009");
    FrameList localProcess() override;
};
