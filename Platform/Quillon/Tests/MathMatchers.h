#pragma once

#include <gmock/gmock.h>

#include <cmath>

// Matchers that compare the math types element by element within a tolerance, printing both
// sides on failure.

/// A vector (anything with Dimension and operator[]) within `tolerance` of `expected`.
MATCHER_P2(VecNear, expected, tolerance, ::testing::PrintToString(expected))
{
    for (int i = 0; i < expected.Dimension; ++i)
        if (!(std::abs(arg[i] - expected[i]) <= tolerance))
            return false;
    return true;
}

/// A matrix within `tolerance` of `expected`, element by element.
MATCHER_P2(MatrixNear, expected, tolerance, ::testing::PrintToString(expected.m))
{
    for (int i = 0; i < expected.Dimension * expected.Dimension; ++i)
        if (!(std::abs(arg.m[i] - expected.m[i]) <= tolerance)) {
            *result_listener << "element " << i << " is " << arg.m[i];
            return false;
        }
    return true;
}

namespace kbe {

// Printers so that failures show the values rather than bytes.
template <class V>
requires requires(const V& v)
{
    V::Dimension;
    v.x;
    v[0];
}
void PrintTo(const V& v, std::ostream* os)
{
    *os << '(';
    for (int i = 0; i < V::Dimension; ++i)
        *os << (i ? ", " : "") << v[i];
    *os << ')';
}

} // namespace kbe
