#pragma once

// STAND-INS until the on-screen display answers land: the push twins of the subtitle OSDs (0x003B,
// obsolete form, and 0x05B9) of one screen. A fill records the screen and pushes nothing; the
// on-screen display replaces these classes in place, keeping the names and setPushPararms. The
// picture OSDs' twins (0x0042, 0x04B9) are real and come with this header for its users.

#include "module/og/osd/CPictureOsdAnswers.h"
#include "module/og/outputGroup/CScreenPushStandIn.h"
#include "runtime/types/SIdentifierTypes.h"

// The OSDs of one screen.
class COsdPushStandIn : public CScreenPushStandIn {
public:
    using CScreenPushStandIn::CScreenPushStandIn;
    // The screen whose OSDs the next fill reports.
    void setPushPararms(SScreenGroupId screen) { setOutputGroups({screen}); }
};

namespace Obsolete {
VORA_SCREEN_PUSH_STAND_IN(CUpload003b, COsdPushStandIn, 0x003b);
}  // namespace Obsolete
VORA_SCREEN_PUSH_STAND_IN(CUpload05b9, COsdPushStandIn, 0x05b9);
