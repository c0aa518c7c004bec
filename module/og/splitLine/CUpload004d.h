#pragma once

// STAND-IN until the output-port split-line answer lands with the screen output mapping: the push
// of 0x004D records its screens and pushes nothing. Replaced in place, keeping the name and
// setOutputGroups.

#include "module/og/outputGroup/CScreenPushStandIn.h"

VORA_SCREEN_PUSH_STAND_IN(CUpload004d, CScreenPushStandIn, 0x004d);
