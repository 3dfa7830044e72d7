#pragma once

// Faceting: curves into line lists, surfaces into triangle meshes, within a distance and an
// angle tolerance.

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <vector>

#define COSGRAIN_API __attribute__((visibility("default")))

namespace kbe {

class CCurve2d;
class CGeometry;
class CPolygon;

/// What the distance tolerance bounds.
enum EnDiscreteEpsilonType : int
{
    /// The largest distance between a curve and the chord that stands for it.
    DET_CHORD_HEIGHT = 0
};

/// The faceting settings and the faceting itself. A curve becomes straight segments (as
/// Curve2dDiscrete cuts them, at most c_maxCurveSegments), each departing from the curve by at most the distance
/// tolerance and turning through at most the angle tolerance (radians); a tolerance of 0 or less, or not finite, sets
/// no bound. Flat polygons become triangles that cover exactly their inside (GLU's tessellator), triangle meshes are
/// passed through. A kind the library does not facet logs an error (level 0) naming its type code and the call answers
/// false, adding nothing.
///
/// Outputs are appended to: indices then count from the positions already in the list. A
/// value with no state beyond its settings; any thread may use its own.
class COSGRAIN_API CMeshParameter
{
public:
    CMeshParameter(double distanceTolerance, double angleTolerance, EnDiscreteEpsilonType type);

    double& DistanceTolerance() { return m_distanceTolerance; }
    double DistanceTolerance() const { return m_distanceTolerance; }
    double& AngleTolerance() { return m_angleTolerance; }
    double AngleTolerance() const { return m_angleTolerance; }
    EnDiscreteEpsilonType EpsilonType() const { return m_type; }

    /// Fits the two tolerances to the geometry: the distance tolerance becomes no more than a
    /// hundredth of the geometry's diagonal, an angle tolerance that bounds nothing or more
    /// than a quarter turn becomes 20 degrees. The tolerances passed may be this object's own.
    void GetCommonPrecision(const CGeometry* geometry, double& distanceTolerance, double& angleTolerance) const;

    /// A triangle list: three positions per triangle, each with its normal. The last value is
    /// a further setting every caller leaves at 0.
    bool GetMesh(const CGeometry* geometry, std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals,
                 double) const;
    /// Indexed triangles: positions with one normal each, three indices per triangle.
    bool GetMesh(const CGeometry* geometry, std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals,
                 std::vector<int>& indices, double) const;
    /// A line list, two points per segment: a curve along its length, a surface along its
    /// edges (a polygon's loops, a mesh's triangle edges, each once). The last two values are
    /// further settings every caller leaves at 0.
    bool GetLines(const CGeometry* geometry, std::vector<CVec3<float>>& points, double, int) const;

    /// A plane curve as a line list at height z, from its start to its end.
    bool Curve2dToLines(const CCurve2d* curve, std::vector<CVec3<float>>& vertices, double z) const;
    /// Triangles covering a polygon's inside at z = 0, counter-clockwise seen from +z. A
    /// polygon with a loop that does not close, or an outline that encloses nothing, logs an
    /// error and answers false. The last value is a further setting every caller leaves at 0.
    bool PolygonToMesh(const CPolygon* polygon, std::vector<CVec3<float>>& vertices, std::vector<int>& indices,
                       double) const;
    /// Indexed triangles over a plane or a sphere, facing out along the normal given for
    /// each vertex. edges, when given, receives the surface's boundary as index pairs (none
    /// for a sphere). textureCoords, when given, receives each vertex's surface parameters
    /// (a plane's u and v, a sphere's longitude and latitude in radians), which
    /// NormalizeSurfaceUV brings into 0 to 1.
    bool SurfaceToMesh(const CGeometry* surface, std::vector<CVec3<float>>& positions,
                       std::vector<CVec3<float>>& normals, std::vector<int>& indices, std::vector<int>* edges,
                       std::vector<CVec2<float>>* textureCoords) const;
    /// Maps the parameters SurfaceToMesh gave into 0 to 1 over the surface's ranges; a null
    /// list is left alone. Answers false for a kind SurfaceToMesh does not facet.
    bool NormalizeSurfaceUV(const CGeometry* surface, std::vector<CVec2<float>>* textureCoords) const;

private:
    double m_distanceTolerance;
    double m_angleTolerance;
    EnDiscreteEpsilonType m_type;
};

} // namespace kbe
