#include <Lissom/CCurvSurfIntersector.h>

#include <Talvane/CCurve3d.h>

#include <cmath>

namespace kbe {

bool CCurvSurfIntersector::Intersect_Beeline_Triangle(const CLine3d& line, const CVec3<double>& a,
                                                      const CVec3<double>& b, const CVec3<double>& c,
                                                      double& parameter) const
{
    // Moeller and Trumbore: barycentric coordinates of the line's point in the plane.
    const CVec3<double> direction = line.Direction();
    const CVec3<double> ab = b - a, ac = c - a;
    const CVec3<double> p = direction.Cross(ac);
    const double determinant = ab.Dot(p);
    // Relative to the sizes involved, so that the answer does not depend on the units.
    const double scale = direction.Length() * ab.Length() * ac.Length();
    if (!(std::abs(determinant) > 1e-12 * scale))
        return false;
    const double inverse = 1.0 / determinant;
    const CVec3<double> s = line.StartPoint() - a;
    const double u = s.Dot(p) * inverse;
    if (u < 0.0 || u > 1.0)
        return false;
    const CVec3<double> q = s.Cross(ab);
    const double v = direction.Dot(q) * inverse;
    if (v < 0.0 || u + v > 1.0)
        return false;
    parameter = ac.Dot(q) * inverse;
    return true;
}

} // namespace kbe
