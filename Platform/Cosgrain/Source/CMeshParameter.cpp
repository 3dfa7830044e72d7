#include <Cosgrain/CMeshParameter.h>

#include "PolygonTessellator.h"

#include <Harrock/Curve2dDiscrete.h>

#include <Talvane/CCurve3d.h>
#include <Talvane/CSurface3d.h>

#include <Orvell/CLogManager.h>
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

bool Bounds(double tolerance)
{
    return tolerance > 0.0 && std::isfinite(tolerance);
}

bool CannotFacet(const CGeometry* geometry, const wchar_t* into)
{
    CSingleton<CLogManager>::GetInstance().Log(geometry ? L"Cannot facet a geometry of type " +
                                                       std::to_wstring(geometry->Type()) + L" into " + into + L"."
                                                        : std::wstring(L"Cannot facet a null geometry."),
                                               0);
    return false;
}

CVec3<float> ToFloat(const CVec3<double>& p)
{
    return CVec3<float>(p);
}

void AddSegment(std::vector<CVec3<float>>& points, const CVec3<double>& a, const CVec3<double>& b)
{
    points.push_back(ToFloat(a));
    points.push_back(ToFloat(b));
}

void AddClosedLoop(std::vector<CVec3<float>>& points, const std::vector<CVec3<double>>& loop)
{
    for (std::size_t i = 0; i < loop.size(); ++i)
        AddSegment(points, loop[i], loop[(i + 1) % loop.size()]);
}

// Each edge once, whichever triangle and direction it is met in first.
void AddMeshEdges(std::vector<CVec3<float>>& points, const CTriangleMesh3d& mesh)
{
    const std::vector<int>& indices = mesh.Indices();
    std::set<std::pair<int, int>> seen;
    for (std::size_t i = 0; i < indices.size(); i += 3)
        for (std::size_t k = 0; k < 3; ++k) {
            const int a = indices[i + k], b = indices[i + (k + 1) % 3];
            if (seen.insert(std::minmax(a, b)).second)
                AddSegment(points, mesh.Positions()[a], mesh.Positions()[b]);
        }
}

} // namespace

CMeshParameter::CMeshParameter(double distanceTolerance, double angleTolerance, EnDiscreteEpsilonType type)
    : m_distanceTolerance(distanceTolerance), m_angleTolerance(angleTolerance), m_type(type)
{ }

void CMeshParameter::GetCommonPrecision(const CGeometry* geometry, double& distanceTolerance,
                                        double& angleTolerance) const
{
    if (!Bounds(angleTolerance) || angleTolerance > std::numbers::pi / 2.0)
        angleTolerance = std::numbers::pi / 9.0;
    if (!geometry)
        return;
    CBox3<double> box;
    geometry->BoundingBox(box, true);
    const double fitted = box.GetSize().Length() / 100.0;
    if (Bounds(fitted) && (!Bounds(distanceTolerance) || fitted < distanceTolerance))
        distanceTolerance = fitted;
}

bool CMeshParameter::GetLines(const CGeometry* geometry, std::vector<CVec3<float>>& points, double, int) const
{
    if (const auto* line = dynamic_cast<const CLine3d*>(geometry)) {
        AddSegment(points, line->StartPoint(), line->EndPoint());
    } else if (const auto* polyline = dynamic_cast<const CPolyline3d*>(geometry)) {
        const std::vector<CVec3<double>>& p = polyline->Points();
        for (std::size_t i = 1; i < p.size(); ++i)
            AddSegment(points, p[i - 1], p[i]);
    } else if (const auto* arc = dynamic_cast<const CArc3d*>(geometry)) {
        const unsigned count =
            ConicSegmentCount(arc->Radius(), arc->Radius(), arc->Sweep(), m_distanceTolerance, m_angleTolerance);
        points.reserve(points.size() + 2 * std::size_t(count));
        const CVec3<double> start = arc->GetPoint(0.0);
        const bool closed = std::abs(arc->Sweep()) >= 2.0 * std::numbers::pi;
        CVec3<double> previous = start;
        for (unsigned i = 1; i <= count; ++i) {
            const CVec3<double> next = i == count && closed ? start : arc->GetPoint(arc->Sweep() * i / count);
            AddSegment(points, previous, next);
            previous = next;
        }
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

bool CMeshParameter::GetMesh(const CGeometry* geometry, std::vector<CVec3<float>>& positions,
                             std::vector<CVec3<float>>& normals, std::vector<int>& indices, double) const
{
    const int base = static_cast<int>(positions.size());
    if (const auto* polygon = dynamic_cast<const CPlanarPolygon3d*>(geometry)) {
        const CPolygonTriangles triangles = TessellatePolygon(*polygon);
        if (!triangles.error.empty()) {
            CSingleton<CLogManager>::GetInstance().Log(L"Cannot facet a polygon: " + triangles.error + L".", 0);
            return false;
        }
        for (const CVec3<double>& vertex : triangles.vertices)
            positions.push_back(ToFloat(vertex));
        normals.resize(positions.size(), ToFloat(polygon->Normal()));
        for (int index : triangles.indices)
            indices.push_back(base + index);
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

bool CMeshParameter::GetMesh(const CGeometry* geometry, std::vector<CVec3<float>>& positions,
                             std::vector<CVec3<float>>& normals, double) const
{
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

} // namespace kbe
