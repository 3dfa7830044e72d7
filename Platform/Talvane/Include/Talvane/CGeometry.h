#pragma once

#include <Talvane/TalvaneExport.h>

#include <Orvell/CTLDBObj.h>

#include <Quillon/CBox3.h>

namespace kbe {

/// The type codes geometries answer. Codes 1 to 8, 100 to 105, 1300, 1304, 1305, 1502 and
/// 1503 are curves, every other code a surface (the scene-node builder draws curves as lines
/// and surfaces as lit meshes); a surface of type GT_PLANAR_POLYGON is seen from both sides.
enum EnGeometryType : int
{
    GT_LINE2D = 1,
    GT_ARC2D = 2,
    GT_ELLIPSE2D = 3,
    GT_LINE3D = 100,
    GT_POLYLINE3D = 101,
    GT_ARC3D = 102,
    GT_CIRCLE3D = 103,
    GT_PLANE = 1301,
    GT_SPHERE = 1302,
    GT_PLANAR_POLYGON = 1309,
    GT_TRIANGLE_MESH = 1400
};

/// The base of every curve and surface: a type code and a bounding box, in double
/// precision. Reference counted (CRefPtr, or Free for one no reference holds); a geometry is an immutable value once
/// made, so any thread may read it.
class TALVANE_API CGeometry : public CTLDBObj
{
public:
    /// The geometry's type code; for the library's own kinds one of EnGeometryType.
    virtual int Type() const = 0;
    /// Grows box by the geometry's extent; reset empties the box first.
    virtual void BoundingBox(CBox3<double>& box, bool reset) const = 0;

protected:
    ~CGeometry() override = default;
};

} // namespace kbe
