#pragma once

// Cards the demo chassis do not have, as the simulator describes them, for whole-program tests to
// put in a free slot.
#include "sim/CChassis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace chassiscards {

constexpr const char* kHDBaseTOutputChips = R"([
  {"chipIdx": 0, "chipType": 1, "majorVersion": 1, "minorVersion": 2, "temperature": "0xC200",
   "upgradeStatus": 5, "outputChip": {"record": "video", "size": 614, "link": 1}},
  {"chipIdx": 1, "chipType": 1, "majorVersion": 1, "minorVersion": 2, "temperature": "0xC200",
   "upgradeStatus": 5, "outputChip": {"record": "video", "size": 118, "link": 1}},
  {"chipIdx": 2, "chipType": 2, "majorVersion": 1, "minorVersion": 1, "temperature": "0xC1F0",
   "upgradeStatus": 5,
   "outputChip": {"record": "video", "size": 319, "link": 1, "portsAt": 30, "ports": 4,
                  "portType": "0xA3", "connected": "0xF"}},
  {"chipIdx": 3, "chipType": 5, "majorVersion": 1, "minorVersion": 0, "upgradeStatus": 5},
  {"chipIdx": 4, "chipType": 5, "majorVersion": 1, "minorVersion": 0, "upgradeStatus": 5},
  {"chipIdx": 5, "chipType": 5, "majorVersion": 1, "minorVersion": 0, "upgradeStatus": 5},
  {"chipIdx": 6, "chipType": 5, "majorVersion": 1, "minorVersion": 0, "upgradeStatus": 5}])";

constexpr const char* kFibreChips = R"([
  {"chipIdx": 0, "chipType": 1, "majorVersion": 1, "minorVersion": 4, "temperature": "0xC200",
   "upgradeStatus": 5,
   "outputChip": {"record": "c10", "link": 1, "fibres": 4, "netportLinks": "0xFFFFFFFFFF",
                  "fibreLinks": "0xF", "fibreStates": 0}},
  {"chipIdx": 1, "chipType": 2, "majorVersion": 1, "minorVersion": 1, "temperature": "0xC1F0",
   "upgradeStatus": 5}])";

// The card of board type `boardType` whose chips `chips` (a JSON array) describes; a card without
// chips, and a failed test, when the simulator cannot read them. The slot a card is read in does not
// shape it.
inline CChassis::SCard card(uint8_t boardType, const std::string& chips)
{
    std::string error;
    const std::optional<CChassis> chassis =
        CChassis::fromJson(R"({"deviceId": 35, "slots": [{"slot": 1, "boardType": )" + std::to_string(boardType) +
                               R"(, "chips": )" + chips + "}]}",
                           &error);
    EXPECT_TRUE(chassis) << error;
    CChassis::SCard card;
    card.boardType = boardType;
    return chassis ? chassis->slots.at(1) : card;
}

// An HDBaseT output card (board type 0xA8): linked FPGAs, the ARM reporting four connected outputs,
// and the four transmitter chips.
inline CChassis::SCard hdbaseTOutputCard()
{
    return card(0xA8, kHDBaseTOutputChips);
}

// A fibre card (board type 0x92) of four fibres of ten net ports, all linked.
inline CChassis::SCard fibreCard()
{
    return card(0x92, kFibreChips);
}

}  // namespace chassiscards
