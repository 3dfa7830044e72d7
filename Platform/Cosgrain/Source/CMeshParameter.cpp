/*
 * Turns geometry into float lists that are ready to draw: point pairs for lines, and indexed or
 * plain triangles for surfaces. Each entry point finds the kind of geometry by dynamic_cast and
 * appends to the caller's lists, so new indices are offset by the positions already there. Flat
 * polygons go through TessellatePolygon, planes and spheres through SurfaceToMesh, and finished
 * meshes are copied. Curve subdivision uses the tolerances held by the object. A kind that no
 * branch takes, null included, is logged and answered with false.
 */
#include <Cosgrain/CMeshParameter.h>

#include "PolygonTessellator.h"

#include <Harrock/Curve2dDiscrete.h>

#include <Senmark/CPolygon.h>

#include <Talvane/CCurve2d.h>
#include <Talvane/CCurve3d.h>
#include <Talvane/CSurface3d.h>

#include <Farrow/Tolerance.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <set>
#include <string>
#include <utility>

namespace kbe {

namespace {

// True if the tolerance sets a limit at all. Zero, negative, infinite and NaN values do not: NaN
// fails the comparison and infinity fails isfinite.
bool Bounds(double tolerance)
{
    return tolerance > 0.0 && std::isfinite(tolerance);
}

// Logs the refusal and returns false in every case, so a caller can end its chain of casts with a
// single return. A null geometry has no type to report and gets its own message.
bool CannotFacet(const CGeometry* geometry, const wchar_t* into)
{
    CSingleton<CLogManager>::GetInstance().Log(geometry ? L"Cannot facet a geometry of type " +
                                                       std::to_wstring(geometry->Type()) + L" into " + into + L"."
                                                        : std::wstring(L"Cannot facet a null geometry."),
                                               LL_FAILED_OPERATION);
    return false;
}

// Points are computed in double and narrowed here as the last step, so rounding does not build up
// along a curve or grid.
CVec3<float> ToFloat(const CVec3<double>& p)
{
    return CVec3<float>(p);
}

// The line lists have no indices: two consecutive points make one segment, and a point shared by
// two neighbours is stored twice.
void AddSegment(std::vector<CVec3<float>>& points, const CVec3<double>& a, const CVec3<double>& b)
{
    points.push_back(ToFloat(a));
    points.push_back(ToFloat(b));
}

void AddClosedLoop(std::vector<CVec3<float>>& points, const std::vector<CVec3<double>>& loop)
{
    // The modulo joins the last point to the first: with four points, i = 3 pairs with (3 + 1) % 4
    // = 0. An empty loop never reaches the modulo.
    for (std::size_t i = 0; i < loop.size(); ++i)
        AddSegment(points, loop[i], loop[(i + 1) % loop.size()]);
}

// Each edge once, whichever triangle and direction it is met in first.
void AddMeshEdges(std::vector<CVec3<float>>& points, const CTriangleMesh3d& mesh)
{
    // Read three at a time, so the count must be a multiple of three.
    const std::vector<int>& indices = mesh.Indices();
    // Edges are known by their vertex indices, not their positions, so two vertices at the same
    // place still count as different ends.
    std::set<std::pair<int, int>> seen;
    for (std::size_t i = 0; i < indices.size(); i += 3)
        for (std::size_t k = 0; k < 3; ++k) {
            const int a = indices[i + k], b = indices[i + (k + 1) % 3];
            // Ordering the pair makes 2-0 and 0-2 the same key. Triangles 0,1,2 and 0,2,3 thus
            // give five edges, with the diagonal drawn once.
            if (seen.insert(std::minmax(a, b)).second)
                AddSegment(points, mesh.Positions()[a], mesh.Positions()[b]);
        }
}

void LogError(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_FAILED_OPERATION);
}

void AddTriangle(std::vector<int>& indices, int a, int b, int c)
{
    indices.insert(indices.end(), {a, b, c});
}

// Appends one quad as two triangles that share the diagonal from the first corner to the third.
// The index pattern needs exactly four endpoints, in order around the border and in the same order
// as the texture coordinates below.
void MeshPlane(const CPlane& plane, std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals,
               std::vector<int>& indices, std::vector<int>* edges, std::vector<CVec2<float>>* textureCoords)
{
    // Taken before the corners are added, so that it is the index of the first new one.
    const int base = static_cast<int>(positions.size());
    for (const CVec3<double>& corner : plane.GetEndpoints())
        positions.push_back(ToFloat(corner));
    // Fills one normal for each new corner, provided normals was as long as positions on entry. A
    // shorter list would have its old gap filled with this normal too.
    normals.resize(positions.size(), ToFloat(plane.GetNormal()));
    AddTriangle(indices, base, base + 1, base + 2);
    AddTriangle(indices, base, base + 2, base + 3);
    // Index pairs for the four sides, without the diagonal. With base 10 they are 10-11, 11-12,
    // 12-13 and 13-10.
    if (edges)
        for (int i = 0; i < 4; ++i)
            edges->insert(edges->end(), {base + i, base + (i + 1) % 4});
    // These are the plane's raw parameters, not values from 0 to 1; NormalizeSurfaceUV does that
    // scaling.
    if (textureCoords) {
        const CInterval<double>&u = plane.GetRangeU(), &v = plane.GetRangeV();
        textureCoords->insert(textureCoords->end(),
                              {CVec2<float>(float(u.lo), float(v.lo)), CVec2<float>(float(u.hi), float(v.lo)),
                               CVec2<float>(float(u.hi), float(v.hi)), CVec2<float>(float(u.lo), float(v.hi))});
    }
}

// A grid of longitudes by latitudes from the south pole to the north, the seam and the
// poles repeated so that every vertex has its own texture coordinates.
void MeshSphere(const CSphere& sphere, unsigned columns, unsigned rows, std::vector<CVec3<float>>& positions,
                std::vector<CVec3<float>>& normals, std::vector<int>& indices, std::vector<CVec2<float>>* textureCoords)
{
    const int base = static_cast<int>(positions.size());
    const double r = sphere.GetRadius();
    for (unsigned j = 0; j <= rows; ++j) {
        // Latitude runs from -π/2 to π/2 inclusive. Two rows give three rings of vertices: south
        // pole, equator and north pole.
        const double v = -std::numbers::pi / 2.0 + std::numbers::pi * j / rows;
        // One vertex more than there are columns: the last has u = 2π and lies on the first, which
        // has u = 0.
        for (unsigned i = 0; i <= columns; ++i) {
            const double u = 2.0 * std::numbers::pi * i / columns;
            const CVec3<double> point = sphere.GetPoint(u, v);
            positions.push_back(ToFloat(point));
            // The outward normal is the direction from the centre, and dividing by the radius
            // gives it unit length. The subtraction is done in double, before narrowing.
            normals.push_back(ToFloat((point - sphere.GetCentre()) / r));
            if (textureCoords)
                textureCoords->emplace_back(float(u), float(v));
        }
    }
    // Vertices in a ring, including the repeated seam vertex. Using columns alone would shift
    // every ring after the first.
    const int stride = static_cast<int>(columns) + 1;
    for (int j = 0; j < static_cast<int>(rows); ++j)
        for (int i = 0; i < static_cast<int>(columns); ++i) {
            // Corners of one cell, counter-clockwise in the u, v grid: a and b on the lower ring,
            // c and d above them. With base 0 and 4 columns, the stride is 5 and cell j = 1, i = 2
            // has a = 7, b = 8, c = 13, d = 12.
            const int a = base + j * stride + i, b = a + 1, c = b + stride, d = a + stride;
            // The triangles that would fold into a pole have no area.
            if (j > 0)
                AddTriangle(indices, a, b, c);
            // In the top row c and d are both the north pole. Each pole row therefore keeps one
            // triangle per cell, and 4 columns by 2 rows give 8 triangles.
            if (j + 1 < static_cast<int>(rows))
                AddTriangle(indices, a, c, d);
        }
}

} // namespace

// Stores the values unchecked. Zero, negative or NaN tolerances are accepted and mean that no such
// bound applies when an arc is cut.
CMeshParameter::CMeshParameter(double distanceTolerance, double angleTolerance, EnDiscreteEpsilonType type)
    : m_distanceTolerance(distanceTolerance), m_angleTolerance(angleTolerance), m_type(type)
{ }

// Adjusts the caller's two tolerances in place and does not read those of the object. The angle is
// settled first, so it is usable even when the geometry is null and the distance stays as it was.
void CMeshParameter::GetCommonPrecision(const CGeometry* geometry, double& distanceTolerance,
                                        double& angleTolerance) const
{
    // An angle that sets no bound, or one beyond a quarter turn, becomes π/9, which is 20 degrees.
    if (!Bounds(angleTolerance) || angleTolerance > std::numbers::pi / 2.0)
        angleTolerance = std::numbers::pi / 9.0;
    if (!geometry)
        return;
    CBox3<double> box;
    geometry->BoundingBox(box, true);
    // One hundredth of the box diagonal. A circle of radius 1 has a 2 by 2 by 0 box, so this is √8
    // / 100, about 0.028.
    const double fitted = box.GetSize().Length() / 100.0;
    // Only ever tightens a valid distance: 50 drops to 0.028 for that circle, but stays 50 for a
    // line of length 1e6, whose fitted value is 10000. A box without size gives 0, which is no
    // bound and changes nothing.
    if (Bounds(fitted) && (!Bounds(distanceTolerance) || fitted < distanceTolerance))
        distanceTolerance = fitted;
}

// Appends point pairs for curves, polygon outlines and mesh edges. A null pointer fails every cast
// and so reaches the refusal at the end.
bool CMeshParameter::GetLines(const CGeometry* geometry, std::vector<CVec3<float>>& points, double, int) const
{
    if (const auto* line = dynamic_cast<const CLine3d*>(geometry)) {
        AddSegment(points, line->StartPoint(), line->EndPoint());
    } else if (const auto* polyline = dynamic_cast<const CPolyline3d*>(geometry)) {
        const std::vector<CVec3<double>>& p = polyline->Points();
        // Starts at 1, so a polyline of n points gives n - 1 segments and one with fewer than two
        // points adds nothing.
        for (std::size_t i = 1; i < p.size(); ++i)
            AddSegment(points, p[i - 1], p[i]);
    } else if (const auto* arc = dynamic_cast<const CArc3d*>(geometry)) {
        const unsigned count =
            ConicSegmentCount(arc->Radius(), arc->Radius(), arc->Sweep(), m_distanceTolerance, m_angleTolerance);
        points.reserve(points.size() + 2 * std::size_t(count));
        const CVec3<double> start = arc->GetPoint(0.0);
        // The sweep may be negative, so its size decides whether the arc is a full turn.
        const bool closed = std::abs(arc->Sweep()) >= 2.0 * std::numbers::pi;
        CVec3<double> previous = start;
        for (unsigned i = 1; i <= count; ++i) {
            // The last point of a full turn is the start itself. Evaluating it at the whole sweep
            // could differ by rounding and leave a tiny gap.
            const CVec3<double> next = i == count && closed ? start : arc->GetPoint(arc->Sweep() * i / count);
            AddSegment(points, previous, next);
            previous = next;
        }
    } else if (const auto* curve = dynamic_cast<const CCurve2d*>(geometry)) {
        // A plane curve is drawn at height z = 0.
        return Curve2dToLines(curve, points, 0.0);
    } else if (const auto* polygon = dynamic_cast<const CPlanarPolygon3d*>(geometry)) {
        for (const CPlanarPolygon3d::Loop& loop : polygon->Loops())
            AddClosedLoop(points, loop);
    } else if (const auto* mesh = dynamic_cast<const CTriangleMesh3d*>(geometry)) {
        AddMeshEdges(points, *mesh);
    } else {
        return CannotFacet(geometry, L"lines");
    }
    return true;
}

// Appends vertices, normals and indices, which stay parallel only if the caller's positions and
// normals have equal lengths on entry.
bool CMeshParameter::GetMesh(const CGeometry* geometry, std::vector<CVec3<float>>& positions,
                             std::vector<CVec3<float>>& normals, std::vector<int>& indices, double) const
{
    // Must be read before anything is appended. With one old position, a mesh's indices 0, 1, 2
    // are stored as 1, 2, 3.
    const int base = static_cast<int>(positions.size());
    if (const auto* polygon = dynamic_cast<const CPlanarPolygon3d*>(geometry)) {
        const CPolygonTriangles triangles = TessellatePolygon(*polygon);
        // Checked before the lists are touched, so a failed tessellation leaves them unchanged.
        if (!triangles.error.empty()) {
            CSingleton<CLogManager>::GetInstance().Log(L"Cannot facet a polygon: " + triangles.error + L".",
                                                       LL_FAILED_OPERATION);
            return false;
        }
        for (const CVec3<double>& vertex : triangles.vertices)
            positions.push_back(ToFloat(vertex));
        normals.resize(positions.size(), ToFloat(polygon->Normal()));
        for (int index : triangles.indices)
            indices.push_back(base + index);
    } else if (dynamic_cast<const CPlane*>(geometry) || dynamic_cast<const CSphere*>(geometry)) {
        return SurfaceToMesh(geometry, positions, normals, indices, nullptr, nullptr);
    } else if (const auto* mesh = dynamic_cast<const CTriangleMesh3d*>(geometry)) {
        for (const CVec3<double>& position : mesh->Positions())
            positions.push_back(ToFloat(position));
        for (const CVec3<double>& normal : mesh->Normals())
            normals.push_back(ToFloat(normal));
        for (int index : mesh->Indices())
            indices.push_back(base + index);
    } else {
        return CannotFacet(geometry, L"triangles");
    }
    return true;
}

// Unindexed form: each group of three positions is a triangle. It builds the indexed mesh first
// and then writes out one vertex per index, so a square's 4 vertices become 6.
bool CMeshParameter::GetMesh(const CGeometry* geometry, std::vector<CVec3<float>>& positions,
                             std::vector<CVec3<float>>& normals, double) const
{
    // Local lists start empty, so the indices apply to them directly whatever the caller's lists
    // hold. They also keep those lists unchanged on failure.
    std::vector<CVec3<float>> vertices, vertexNormals;
    std::vector<int> indices;
    if (!GetMesh(geometry, vertices, vertexNormals, indices, 0.0))
        return false;
    positions.reserve(positions.size() + indices.size());
    normals.reserve(normals.size() + indices.size());
    for (int index : indices) {
        positions.push_back(vertices[index]);
        normals.push_back(vertexNormals[index]);
    }
    return true;
}

// Cuts the curve into points in its own plane and lifts each to the given z. Three points give two
// segments, hence four vertices.
bool CMeshParameter::Curve2dToLines(const CCurve2d* curve, std::vector<CVec3<float>>& vertices, double z) const
{
    std::vector<CVec2<double>> points;
    if (!Curve2dDiscrete(curve, points, m_distanceTolerance, m_angleTolerance, true, false))
        return CannotFacet(curve, L"lines");
    vertices.reserve(vertices.size() + 2 * points.size());
    for (std::size_t i = 1; i < points.size(); ++i)
        AddSegment(vertices, {points[i - 1].x, points[i - 1].y, z}, {points[i].x, points[i].y, z});
    return true;
}

// Lifts the polygon's loops to z = 0, checks that they close, and hands them to GetMesh as a
// planar polygon. All triangles it adds end up facing +z.
bool CMeshParameter::PolygonToMesh(const CPolygon* polygon, std::vector<CVec3<float>>& vertices,
                                   std::vector<int>& indices, double) const
{
    if (!polygon) {
        LogError(L"Cannot facet a null polygon.");
        return false;
    }
    std::vector<CPlanarPolygon3d::Loop> loops;
    CBox3<double> box;
    for (const std::vector<CVec2<double>>& points : polygon->GetLoopPoints(m_distanceTolerance, m_angleTolerance)) {
        CPlanarPolygon3d::Loop& loop = loops.emplace_back();
        for (const CVec2<double>& p : points) {
            loop.emplace_back(p.x, p.y, 0.0);
            box.Merge(loop.back());
        }
    }
    // The largest gap still counted as closed. Without a positive global epsilon it follows the
    // outline's size: a 3 by 4 box has diagonal 5 and allows 5e-9.
    const double gap = g_DistEpsilon > 0.0 ? g_DistEpsilon : 1e-9 * box.GetSize().Length();
    if (!polygon->IsClosed(gap)) {
        LogError(L"Cannot facet a polygon whose loops do not close.");
        return false;
    }
    CRefPtr<CPlanarPolygon3d> flat;
    // The constructor reports loops it rejects by throwing; that becomes a logged false like the
    // other failures here.
    try {
        flat = new CPlanarPolygon3d(std::move(loops));
    } catch (const CErrorException& error) {
        LogError(L"Cannot facet a polygon: " + error.GetErrorMessage());
        return false;
    }
    // GetMesh needs somewhere to put normals, but this method does not return them.
    std::vector<CVec3<float>> normals;
    // Marks where the new triangles begin, so that the turn below leaves the caller's earlier ones
    // alone.
    const std::size_t first = indices.size();
    if (!GetMesh(flat.get(), vertices, normals, indices, 0.0))
        return false;
    // The tessellator faces the outline's own turn; a plane polygon faces +z.
    if (flat->Normal().z < 0.0)
        for (std::size_t i = first; i < indices.size(); i += 3)
            std::swap(indices[i + 1], indices[i + 2]);
    return true;
}

// Meshes a plane or sphere. Both edges and textureCoords may be null to leave them out, and edges
// are written for a plane only.
bool CMeshParameter::SurfaceToMesh(const CGeometry* surface, std::vector<CVec3<float>>& positions,
                                   std::vector<CVec3<float>>& normals, std::vector<int>& indices,
                                   std::vector<int>* edges, std::vector<CVec2<float>>* textureCoords) const
{
    if (const auto* plane = dynamic_cast<const CPlane*>(surface)) {
        MeshPlane(*plane, positions, normals, indices, edges, textureCoords);
    } else if (const auto* sphere = dynamic_cast<const CSphere*>(surface)) {
        const double r = sphere->GetRadius();
        // A full turn sets the columns and a half turn the rows. The minimums keep the sphere
        // solid: with a single row both pole tests in MeshSphere would drop every triangle.
        const unsigned columns =
            std::max(3u, ConicSegmentCount(r, r, 2.0 * std::numbers::pi, m_distanceTolerance, m_angleTolerance));
        const unsigned rows =
            std::max(2u, ConicSegmentCount(r, r, std::numbers::pi, m_distanceTolerance, m_angleTolerance));
        // Capped so that the vertex count stays within an int index.
        constexpr unsigned c_maxSide = 4096;
        // At the cap one sphere adds 4097 × 4097 vertices, about 16.8 million.
        MeshSphere(*sphere, std::min(columns, c_maxSide), std::min(rows, c_maxSide), positions, normals, indices,
                   textureCoords);
    } else {
        return CannotFacet(surface, L"a surface mesh");
    }
    return true;
}

// Rescales raw surface parameters to 0..1 in place. Every entry is changed, so the list should
// hold this surface's coordinates only, and a second call would scale them again.
bool CMeshParameter::NormalizeSurfaceUV(const CGeometry* surface, std::vector<CVec2<float>>* textureCoords) const
{
    CVec2<double> origin, size;
    if (const auto* plane = dynamic_cast<const CPlane*>(surface)) {
        origin = {plane->GetRangeU().lo, plane->GetRangeV().lo};
        size = {plane->GetRangeU().hi - origin.x, plane->GetRangeV().hi - origin.y};
    } else if (dynamic_cast<const CSphere*>(surface)) {
        // The same ranges MeshSphere writes: u from 0 to 2π and v from -π/2 to π/2, so the
        // equator's v = 0 becomes 0.5.
        origin = {0.0, -std::numbers::pi / 2.0};
        size = {2.0 * std::numbers::pi, std::numbers::pi};
    } else {
        return CannotFacet(surface, L"texture coordinates");
    }
    // Tested after the surface kind, so an unsupported surface is refused even without a list.
    if (!textureCoords)
        return true;
    // With a u range of 2 to 6, u = 3 becomes (3 - 2) / 4 = 0.25. A range of no width gives 0
    // instead of a division by zero.
    for (CVec2<float>& uv : *textureCoords)
        for (int k = 0; k < 2; ++k)
            // Clamped: the parameters lie in the ranges, and only rounding takes them out.
            uv[k] = size[k] != 0.0 ? std::clamp(float((uv[k] - origin[k]) / size[k]), 0.0f, 1.0f) : 0.0f;
    return true;
}

} // namespace kbe
