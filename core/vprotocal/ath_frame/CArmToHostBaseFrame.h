#pragma once

#include "core/interface/CBaseFrame.h"

// Base of the frames this program sends to the hosts. The answers themselves
// are built elsewhere (the standard answer by the host handler base, the query
// answers by the query command); these classes only keep the names registered.
class CArmToHostBaseFrame : public CBaseFrame {
public:
    explicit CArmToHostBaseFrame(std::string className);
};
