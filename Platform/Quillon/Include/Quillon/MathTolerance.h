#pragma once

#include <concepts>
#include <limits>

namespace kbe {

/// Default tolerance of the floating-point math types: a vector shorter than this normalises
/// to zero, and `IsIdentity` accepts element differences up to it. One unit in the last
/// place at 1: 2^-23 (1.1920929e-07) for float, 2^-52 (2.220446049250313e-16) for double.
template <std::floating_point T>
inline constexpr T MathTolerance = std::numeric_limits<T>::epsilon();

/// Slack of the box validity test: a box is valid when on every axis its maximum plus this
/// is at least its minimum, compared in double precision.
inline constexpr double BoxValidityTolerance = 1e-12;

} // namespace kbe
