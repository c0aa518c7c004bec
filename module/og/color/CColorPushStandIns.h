#pragma once

// STAND-INS until the screen colour answers land: the push twins of 0x003D (brightness, colour
// temperature, colour adjustment, image-quality mode), 0x003E (precise colour management) and
// 0x003F (HDR). A fill records its screens and pushes nothing; the colour feature replaces these
// classes in place, keeping the names and setOutputGroups.

#include "module/og/outputGroup/CScreenPushStandIn.h"

VORA_SCREEN_PUSH_STAND_IN(CUpload003d, CScreenPushStandIn, 0x003d);
VORA_SCREEN_PUSH_STAND_IN(CUpload003e, CScreenPushStandIn, 0x003e);
VORA_SCREEN_PUSH_STAND_IN(CUpload003f, CScreenPushStandIn, 0x003f);
