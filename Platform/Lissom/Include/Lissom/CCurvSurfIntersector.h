#pragma once

// Intersections of curves with surfaces.

#include <Lissom/LissomExport.h>

#include <Quillon/CVec3.h>

namespace kbe {

class CLine3d;

/// Stateless; any thread.
class LISSOM_API CCurvSurfIntersector
{
public:
    /// Whether the line, taken as unbounded, meets the triangle (edges included); parameter
    /// is then where, as start + direction × parameter. A line in the triangle's plane, or a
    /// triangle of no area, meets nothing.
    bool Intersect_Beeline_Triangle(const CLine3d& line, const CVec3<double>& a, const CVec3<double>& b,
                                    const CVec3<double>& c, double& parameter) const;
};

} // namespace kbe
