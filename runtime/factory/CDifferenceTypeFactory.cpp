#include "runtime/factory/CDifferenceTypeFactory.h"

// Stand-in: the variant is not detected yet, which the name "P" stands for.
std::string CDifferenceTypeFactory::getDeviceName()
{
    return "P";
}
