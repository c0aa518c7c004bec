#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"

#include <string>

// The station-logo commands 0x0420: each addresses one input source (u16 slot, board type, board
// index, video type, video index), refuses 10 when it does not exist and 13 while a station-logo
// operation holds it, changes the source's logo settings and queues the operation that brings the
// card up to date. The busy mark is taken in one step with its test, so that a second command is
// refused even before the first operation has started.

class CHostToArmFrame042001 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame042001(std::string className);
    FrameList localProcess() override;
};
// 0x02 the text parameters.
class CHostToArmFrame042002 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame042002(std::string className);
    FrameList localProcess() override;
};
// 0x03 the text rectangle.
class CHostToArmFrame042003 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame042003(std::string className);
    FrameList localProcess() override;
};
// 0x04 the text position.
class CHostToArmFrame042004 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame042004(std::string className);
    FrameList localProcess() override;
};
// 0x05 the text size.
class CHostToArmFrame042005 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame042005(std::string className);
    FrameList localProcess() override;
};
// 0x06 the picture opacity.
class CHostToArmFrame042006 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame042006(std::string className);
    FrameList localProcess() override;
};
// 0x07 the picture rectangle.
class CHostToArmFrame042007 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame042007(std::string className);
    FrameList localProcess() override;
};
// 0x08 the picture position.
class CHostToArmFrame042008 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame042008(std::string className);
    FrameList localProcess() override;
};
// 0x09 the picture size.
class CHostToArmFrame042009 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame042009(std::string className);
    FrameList localProcess() override;
};
// 0x0a the whole text setting.
class CHostToArmFrame04200a : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame04200a(std::string className);
    FrameList localProcess() override;
};
// 0x0b the whole picture setting.
class CHostToArmFrame04200b : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame04200b(std::string className);
    FrameList localProcess() override;
};
// 0x0d the canvas size of a text setting, answered.
class CHostToArmFrame04200d : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame04200d(std::string className);
    FrameList localProcess() override;
};
// 0x1a a preview picture of a text setting, its path answered.
class CHostToArmFrame04201a : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame04201a(std::string className);
    FrameList localProcess() override;
};
// 0x1c the picture logo back to its default.
class CHostToArmFrame04201c : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame04201c(std::string className);
    FrameList localProcess() override;
};
// 0x001c/0x08 picture import, fixed 256-byte path.
class CHostToArmFrame001c08 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame001c08(std::string className);
    FrameList localProcess() override;
};
// 0x001c/0x12 picture import, length-prefixed path.
class CHostToArmFrame001c12 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame001c12(std::string className);
    FrameList localProcess() override;
};
