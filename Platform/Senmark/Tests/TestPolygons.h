#pragma once

// Polygons that the tests of the layers classifying and cutting against polygons share.

#include <Senmark/CPolygon.h>

#include <Talvane/CCurve2d.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CVec2.h>

namespace kbe::test {

/// The L of 3 × 3 less 2 × 2 with a square hole from (0.25, 0.25) to (0.75, 0.75).
inline CRefPtr<CPolygon> LWithHole()
{
    CRefPtr<CPolygon> polygon = new CPolygon({{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}});
    const int hole = polygon->AddLoop();
    const CVec2<double> corners[] = {{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}};
    for (int i = 0; i < 4; ++i)
        polygon->AddCurve(new CLine2d(corners[i], corners[(i + 1) % 4] - corners[i], {0, 0.5}), hole, false);
    return polygon;
}

} // namespace kbe::test
