#pragma once

// The reader of one power supply over PMBus, created by the power module when it recognises the
// maker of the supply in a bay.
//
// STAND-IN until the power-supply readers land: the power module owns and deletes readers, nothing
// creates one yet. Replaced in place by the class of this name.
class CPowerSimulator {
public:
    virtual ~CPowerSimulator() = default;
};
