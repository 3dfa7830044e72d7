#include "PolygonTessellator.h"

#include <Talvane/CSurface3d.h>

#include <Orvell/GStdStringTrans.h>

#include <GL/glu.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>

namespace kbe {

namespace {

// What GLU hands back to the callbacks: a vertex's coordinates (read by GLU until the
// polygon ends, so they live in a deque that never moves them) and its index.
struct CTessVertex
{
    GLdouble xyz[3];
    int index;
};

struct CTessState
{
    std::deque<CTessVertex> vertices;
    CPolygonTriangles result;
};

CTessVertex& AddVertex(CTessState& state, const CVec3<double>& p)
{
    const int index = static_cast<int>(state.vertices.size());
    state.vertices.push_back({{p.x, p.y, p.z}, index});
    state.result.vertices.push_back(p);
    return state.vertices.back();
}

void GLAPIENTRY OnVertex(void* vertex, void* data)
{
    static_cast<CTessState*>(data)->result.indices.push_back(static_cast<CTessVertex*>(vertex)->index);
}

void GLAPIENTRY OnCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* data)
{
    *out = &AddVertex(*static_cast<CTessState*>(data), CVec3<double>(coords[0], coords[1], coords[2]));
}

void GLAPIENTRY OnError(GLenum code, void* data)
{
    auto* state = static_cast<CTessState*>(data);
    if (state->result.error.empty())
        state->result.error = GStdStringTrans::StringToWString(reinterpret_cast<const char*>(gluErrorString(code)));
}

// With an edge-flag callback GLU emits separate triangles only, never fans or strips, so
// the begin and edge-flag callbacks have nothing to do.
void GLAPIENTRY OnBegin(GLenum, void*)
{ }
void GLAPIENTRY OnEdgeFlag(GLboolean, void*)
{ }

// GLU takes every callback as a function without parameters.
template <class F>
_GLUfuncptr Callback(F* function)
{
    return reinterpret_cast<_GLUfuncptr>(function);
}

struct CTessDeleter
{
    void operator()(GLUtesselator* tess) const { gluDeleteTess(tess); }
};

} // namespace

CPolygonTriangles TessellatePolygon(const CPlanarPolygon3d& polygon)
{
    CTessState state;
    const std::unique_ptr<GLUtesselator, CTessDeleter> tess(gluNewTess());
    if (!tess) {
        state.result.error = L"out of memory";
        return std::move(state.result);
    }
    gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, Callback(OnBegin));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, Callback(OnVertex));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, Callback(OnCombine));
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, Callback(OnEdgeFlag));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, Callback(OnError));
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    const CVec3<double>& normal = polygon.Normal();
    gluTessNormal(tess.get(), normal.x, normal.y, normal.z);

    gluTessBeginPolygon(tess.get(), &state);
    for (const CPlanarPolygon3d::Loop& loop : polygon.Loops()) {
        gluTessBeginContour(tess.get());
        for (const CVec3<double>& point : loop) {
            CTessVertex& vertex = AddVertex(state, point);
            gluTessVertex(tess.get(), vertex.xyz, &vertex);
        }
        gluTessEndContour(tess.get());
    }
    gluTessEndPolygon(tess.get());

    CPolygonTriangles& result = state.result;
    if (!result.error.empty() || result.indices.size() % 3 != 0) {
        if (result.error.empty())
            result.error = L"incomplete triangles";
        result.indices.clear();
        return std::move(result);
    }
    // Whatever order GLU chose, the triangles face the polygon's normal; the slivers of no
    // area it leaves where loops meet are dropped.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < result.indices.size(); i += 3) {
        int* corner = &result.indices[i];
        const CVec3<double>& a = result.vertices[corner[0]];
        const double facing = (result.vertices[corner[1]] - a).Cross(result.vertices[corner[2]] - a).Dot(normal);
        if (facing == 0.0)
            continue;
        if (facing < 0.0)
            std::swap(corner[1], corner[2]);
        for (std::size_t k = 0; k < 3; ++k)
            result.indices[kept++] = corner[k];
    }
    result.indices.resize(kept);
    return std::move(result);
}

} // namespace kbe
