#pragma once

// STAND-IN until the real-time parameter answer lands with the screen output mapping: the push of
// 0x004B records its screens and pushes nothing. Replaced in place, keeping the name and
// setOutputGroups.

#include "module/og/outputGroup/CScreenPushStandIn.h"

VORA_SCREEN_PUSH_STAND_IN(CUpload004b, CScreenPushStandIn, 0x004b);
