#pragma once

// STAND-IN: a screen (output group) reduced to its id, for the pushes that
// name screens. The screen model proper replaces it and keeps the name.

#include "runtime/types/SIdentifierTypes.h"

class COutputGroup {
public:
    explicit COutputGroup(SScreenGroupId id) : m_id(id) {}
    virtual ~COutputGroup() = default;

    SScreenGroupId getOutputGroupIdx() const { return m_id; }

private:
    SScreenGroupId m_id;
};
