#pragma once

#include <Quillon/CVec3.h>

#include <string>
#include <vector>

namespace kbe {

class CPlanarPolygon3d;

/// The triangles covering a flat polygon's inside (odd winding), counter-clockwise seen
/// against its normal. Vertices are the loops' points plus those GLU adds where loops cross.
struct CPolygonTriangles
{
    std::vector<CVec3<double>> vertices;
    std::vector<int> indices;
    /// Empty when the tessellation succeeded.
    std::wstring error;
};

CPolygonTriangles TessellatePolygon(const CPlanarPolygon3d& polygon);

} // namespace kbe
