#pragma once

#include "module/progress/CProcessBase.h"

// The long operation that follows a host's new input EDID: its progress to the requesting host,
// then the card's answers and save.
//
// STAND-IN until the long operations with progress land: it keeps the requesting command id and
// host interface and reports no progress. Replaced in place by the class of this name.
class CSetEdidProgress : public CProcessBase {
public:
    using CProcessBase::CProcessBase;

    void updateProcessInfo() override;
};
