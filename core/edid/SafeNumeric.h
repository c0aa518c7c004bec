#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Conversions of computed floating-point values to integers. The timing and
// clock formulas are fed with host-given formats, so a rate of 0 or a size far
// out of range can turn an intermediate into infinity or NaN; a plain cast of
// such a value is undefined. These truncate toward zero like a cast, and map
// what does not fit to 0 (NaN) or to the nearest bound.
namespace safeNumeric {

template <typename Int, typename Real>
Int truncTo(Real value)
{
    if (std::isnan(value)) {
        return 0;
    }
    const Real t = std::trunc(value);
    if (t <= static_cast<Real>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    // The bound itself may round up in Real; compare against it as a power of two.
    if (t >= static_cast<Real>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(t);
}

// Rounds half away from zero, saturating like truncTo.
template <typename Int, typename Real>
Int roundTo(Real value)
{
    return truncTo<Int>(std::round(value));
}

}  // namespace safeNumeric
