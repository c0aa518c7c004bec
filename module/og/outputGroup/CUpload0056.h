#pragma once

#include "module/og/outputGroup/CDetect0056.h"

// Push of answer 0x0056 for the screens given to setOutputGroups: sent when a screen's frequency
// multiplication or its automatic state changes.
class CUpload0056 : public CUploadOutputGroupAnswer<CDetect0056> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
