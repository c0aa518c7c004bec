#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstdint>
#include <string>
#include <utility>

// Commands of group 0x00 that hosts still send but that mean nothing to this device: they are
// accepted so that the host sees no unknown command, and they change, send, push and answer
// nothing, whatever the request asks. `Code` is the command word and sub-command (0x000600);
// each alias below is a class of its own, created by name like every handler.
template <uint32_t Code>
class CEmptyHostToArmFrame00 : public CHostToArmFrame00 {
public:
    explicit CEmptyHostToArmFrame00(std::string className) : CHostToArmFrame00(std::move(className)) {}
    FrameList localProcess() override { return {}; }
};

using CHostToArmFrame000600 = CEmptyHostToArmFrame00<0x000600>;
using CHostToArmFrame000700 = CEmptyHostToArmFrame00<0x000700>;
using CHostToArmFrame001501 = CEmptyHostToArmFrame00<0x001501>;
using CHostToArmFrame001502 = CEmptyHostToArmFrame00<0x001502>;
using CHostToArmFrame001503 = CEmptyHostToArmFrame00<0x001503>;
using CHostToArmFrame001504 = CEmptyHostToArmFrame00<0x001504>;
using CHostToArmFrame001505 = CEmptyHostToArmFrame00<0x001505>;
using CHostToArmFrame001506 = CEmptyHostToArmFrame00<0x001506>;
using CHostToArmFrame001507 = CEmptyHostToArmFrame00<0x001507>;
using CHostToArmFrame001508 = CEmptyHostToArmFrame00<0x001508>;
using CHostToArmFrame001509 = CEmptyHostToArmFrame00<0x001509>;
using CHostToArmFrame00150a = CEmptyHostToArmFrame00<0x00150a>;
using CHostToArmFrame001a00 = CEmptyHostToArmFrame00<0x001a00>;
using CHostToArmFrame001f00 = CEmptyHostToArmFrame00<0x001f00>;
using CHostToArmFrame004000 = CEmptyHostToArmFrame00<0x004000>;
using CHostToArmFrame004200 = CEmptyHostToArmFrame00<0x004200>;
using CHostToArmFrame004300 = CEmptyHostToArmFrame00<0x004300>;
using CHostToArmFrame004c01 = CEmptyHostToArmFrame00<0x004c01>;
using CHostToArmFrame004c02 = CEmptyHostToArmFrame00<0x004c02>;
using CHostToArmFrame004d00 = CEmptyHostToArmFrame00<0x004d00>;
using CHostToArmFrame005000 = CEmptyHostToArmFrame00<0x005000>;
using CHostToArmFrame005300 = CEmptyHostToArmFrame00<0x005300>;
using CHostToArmFrame005400 = CEmptyHostToArmFrame00<0x005400>;
using CHostToArmFrame005500 = CEmptyHostToArmFrame00<0x005500>;
using CHostToArmFrame005c00 = CEmptyHostToArmFrame00<0x005c00>;
using CHostToArmFrame005d00 = CEmptyHostToArmFrame00<0x005d00>;
using CHostToArmFrame005e00 = CEmptyHostToArmFrame00<0x005e00>;
using CHostToArmFrame008000 = CEmptyHostToArmFrame00<0x008000>;
using CHostToArmFrame008101 = CEmptyHostToArmFrame00<0x008101>;
using CHostToArmFrame008102 = CEmptyHostToArmFrame00<0x008102>;
using CHostToArmFrame008103 = CEmptyHostToArmFrame00<0x008103>;
using CHostToArmFrame008104 = CEmptyHostToArmFrame00<0x008104>;
using CHostToArmFrame008105 = CEmptyHostToArmFrame00<0x008105>;
using CHostToArmFrame008106 = CEmptyHostToArmFrame00<0x008106>;
using CHostToArmFrame008107 = CEmptyHostToArmFrame00<0x008107>;
using CHostToArmFrame008108 = CEmptyHostToArmFrame00<0x008108>;
using CHostToArmFrame008109 = CEmptyHostToArmFrame00<0x008109>;
using CHostToArmFrame00810a = CEmptyHostToArmFrame00<0x00810a>;
using CHostToArmFrame00810b = CEmptyHostToArmFrame00<0x00810b>;
using CHostToArmFrame00810c = CEmptyHostToArmFrame00<0x00810c>;
using CHostToArmFrame008140 = CEmptyHostToArmFrame00<0x008140>;
using CHostToArmFrame008201 = CEmptyHostToArmFrame00<0x008201>;
using CHostToArmFrame008405 = CEmptyHostToArmFrame00<0x008405>;
using CHostToArmFrame008406 = CEmptyHostToArmFrame00<0x008406>;
using CHostToArmFrame008407 = CEmptyHostToArmFrame00<0x008407>;
using CHostToArmFrame009f00 = CEmptyHostToArmFrame00<0x009f00>;
using CHostToArmFrame00a000 = CEmptyHostToArmFrame00<0x00a000>;
using CHostToArmFrame00a103 = CEmptyHostToArmFrame00<0x00a103>;
using CHostToArmFrame00a201 = CEmptyHostToArmFrame00<0x00a201>;
using CHostToArmFrame00a202 = CEmptyHostToArmFrame00<0x00a202>;
using CHostToArmFrame00a203 = CEmptyHostToArmFrame00<0x00a203>;
using CHostToArmFrame00a204 = CEmptyHostToArmFrame00<0x00a204>;
using CHostToArmFrame00a300 = CEmptyHostToArmFrame00<0x00a300>;
using CHostToArmFrame00a901 = CEmptyHostToArmFrame00<0x00a901>;
using CHostToArmFrame00a902 = CEmptyHostToArmFrame00<0x00a902>;
using CHostToArmFrame00ee00 = CEmptyHostToArmFrame00<0x00ee00>;
