/*
 * Turns a FreeType glyph outline into triangles with the GLU tessellator. The GVectoriser
 * constructor flattens the outline's contours into straight segments; Tessellate feeds them to
 * GLU, whose callbacks collect lists, strips and fans in a mesh, and AppendTriangles converts such
 * a primitive into indexed triangles. Curves are cut at fixed quarter steps whatever the glyph's
 * size. The contours must not change while a polygon is open, because GLU works on pointers to
 * their points.
 */
#include <Brannick/GVectoriser.h>

#include <GL/glu.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace kbe {

namespace {

constexpr unsigned char c_tagOnCurve = 1;
constexpr unsigned char c_tagConic = 0;
constexpr unsigned char c_tagCubic = 2;
constexpr int c_arcSamples = 4; // t = 0, 0.25, 0.5, 0.75

CVec3<double> Lerp(const CVec3<double>& a, const CVec3<double>& b, double t)
{
    return a + (b - a) * t;
}

// Interpolates twice: for (0, 0), (1, 2), (2, 0) at 0.5 the first step gives (0.5, 1) and (1.5,
// 1), the second (1, 1).
CVec3<double> Quadratic(const CVec3<double>& p0, const CVec3<double>& p1, const CVec3<double>& p2, double t)
{
    return Lerp(Lerp(p0, p1, t), Lerp(p1, p2, t), t);
}

CVec3<double> Cubic(const CVec3<double>& p0, const CVec3<double>& p1, const CVec3<double>& p2, const CVec3<double>& p3,
                    double t)
{
    const CVec3<double> a = Lerp(p0, p1, t), b = Lerp(p1, p2, t), c = Lerp(p2, p3, t);
    return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
}

// GLU takes every callback as a function without parameters.
template <class F>
_GLUfuncptr Callback(F* function)
{
    return reinterpret_cast<_GLUfuncptr>(function);
}

} // namespace

// Walks the points as a closed ring. The low two bits of a tag tell whether the point lies on the
// curve or is a conic or cubic control; controls shape the samples and are not added themselves.
GContour::GContour(const CVec3<double>* points, const unsigned char* tags, unsigned int count)
{
    const auto tag = [&](unsigned int i) { return static_cast<unsigned char>(tags[i] & 3); };
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int prev = i == 0 ? count - 1 : i - 1;
        const unsigned int next = (i + 1) % count;
        const unsigned int after = (i + 2) % count;
        // A lone point has no neighbours to form a curve with, so it is added whatever its tag
        // says.
        if (count < 2 || tag(i) == c_tagOnCurve) {
            Append(points[i]);
        } else if (tag(i) == c_tagConic) {
            CVec3<double> start = points[prev];
            // Two conic controls in a row imply a point on the curve halfway between them: (0, 0)
            // and (4, 2) give (2, 1). It is missing from the outline's points, so it is added
            // here.
            if (tag(prev) == c_tagConic) {
                start = Lerp(points[prev], points[i], 0.5);
                Append(start);
            }
            const CVec3<double> end = tag(next) == c_tagConic ? Lerp(points[i], points[next], 0.5) : points[next];
            // The start is already covered and the end is added when the next point is handled, so
            // just the samples at 0.25, 0.5 and 0.75 are needed.
            for (int s = 1; s < c_arcSamples; ++s)
                Append(Quadratic(start, points[i], end, s / double(c_arcSamples)));
        } else if (tag(i) == c_tagCubic && tag(next) == c_tagCubic) {
            // Runs at the first of two cubic controls; at the second the next point is on the
            // curve, so neither branch applies. Sampling from 0 repeats the start point, which
            // Append drops as a duplicate, but it supplies the start when the contour begins with
            // a control.
            for (int s = 0; s < c_arcSamples; ++s)
                Append(Cubic(points[prev], points[i], points[next], points[after], s / double(c_arcSamples)));
        }
    }
}

// A point equal to the last adds an edge of no length, and one equal to the first would repeat the
// closing point, since GLU closes contours itself.
void GContour::Append(const CVec3<double>& point)
{
    if (!m_points.empty() && (point == m_points.back() || point == m_points.front()))
        return;
    m_points.push_back(point);
}

void GTessPrimitive::AppendTriangles(std::vector<CVec2<float>>& vertices, std::vector<unsigned int>& indices) const
{
    const auto add = [&](const CVec3<double>& p) {
        vertices.emplace_back(float(p.x), float(p.y));
        return unsigned(vertices.size() - 1);
    };
    // Strip indices count from here, so primitives can be appended one after another to the same
    // arrays.
    const unsigned int base = unsigned(vertices.size());
    const std::size_t n = points.size();
    switch (type) {
    case GL_TRIANGLES:
        for (const CVec3<double>& point : points)
            indices.push_back(add(point));
        break;
    case GL_TRIANGLE_STRIP:
        for (const CVec3<double>& point : points)
            add(point);
        // Odd triangles swap their first two corners to keep the same winding: four points give
        // (0, 1, 2) and (2, 1, 3). Writing k + 2 < n avoids the unsigned wrap of n - 2 for short
        // strips.
        for (std::size_t k = 0; k + 2 < n; ++k) {
            const unsigned int b = base + unsigned(k);
            if (k % 2 == 0)
                indices.insert(indices.end(), {b, b + 1, b + 2});
            else
                indices.insert(indices.end(), {b + 1, b, b + 2});
        }
        break;
    case GL_TRIANGLE_FAN:
        // Fan corners are written out per triangle, so five points give three triangles and nine
        // vertices. With fewer than three points the loop does not run and points[0] is not
        // touched.
        for (std::size_t k = 2; k < n; ++k)
            for (const CVec3<double>* point : {&points[0], &points[k - 1], &points[k]})
                indices.push_back(add(*point));
        break;
    default:
        break;
    }
}

/// The tessellator's callbacks, each handed the mesh as polygon data.
struct GTessCallbacks
{
    static void GLAPIENTRY Begin(GLenum kind, void* data)
    {
        GTessMesh& mesh = *static_cast<GTessMesh*>(data);
        // A primitive still open is kept as finished and not overwritten.
        if (mesh.m_open)
            mesh.m_finished.push_back(std::move(mesh.m_open));
        mesh.m_open = std::make_unique<GTessPrimitive>();
        mesh.m_open->type = std::int32_t(kind);
    }
    static void GLAPIENTRY Vertex(void* vertex, void* data)
    {
        GTessMesh& mesh = *static_cast<GTessMesh*>(data);
        if (mesh.m_open)
            mesh.m_open->points.push_back(*static_cast<const CVec3<double>*>(vertex));
    }
    static void GLAPIENTRY Combine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* data)
    {
        GTessMesh& mesh = *static_cast<GTessMesh*>(data);
        // GLU calls this where edges cross and needs a new vertex there. It keeps the address
        // until the polygon ends, so m_combined must not move its elements while growing. The
        // blend weights are ignored because a vertex carries just a position.
        mesh.m_combined.emplace_back(coords[0], coords[1], coords[2]);
        *out = &mesh.m_combined.back();
    }
    static void GLAPIENTRY End(void* data)
    {
        GTessMesh& mesh = *static_cast<GTessMesh*>(data);
        if (mesh.m_open)
            mesh.m_finished.push_back(std::move(mesh.m_open));
    }
    static void GLAPIENTRY Error(GLenum code, void* data)
    {
        // A later error replaces an earlier one, and the primitives collected so far stay in the
        // mesh.
        static_cast<GTessMesh*>(data)->m_lastError = std::int32_t(code);
    }
};

GVectoriser::GVectoriser(FT_GlyphSlotRec_* slot)
{
    // Without a slot no contours are built.
    if (!slot)
        return;
    m_contourCount = std::uint16_t(slot->outline.n_contours);
    m_outlineFlags = std::int32_t(slot->outline.flags);
    BuildContours(slot);
}

GVectoriser::~GVectoriser() = default;

void GVectoriser::BuildContours(FT_GlyphSlotRec_* slot)
{
    const FT_Outline& outline = slot->outline;
    const unsigned int pointCount = outline.n_points < 0 ? 0u : unsigned(outline.n_points);
    m_contours.reserve(m_contourCount);
    unsigned int first = 0;
    std::vector<CVec3<double>> points;
    for (std::uint16_t c = 0; c < m_contourCount; ++c) {
        // FreeType stores the index of a contour's last point, so its start is one past the
        // previous end: ends 3 and 7 give points 0 to 3 and 4 to 7.
        const unsigned int last = std::uint16_t(outline.contours[c]);
        // A contour end outside the point array, or before its start, reads nothing: the
        // contour stays empty rather than reaching past the outline.
        const unsigned int count = last < pointCount && last >= first ? last - first + 1 : 0;
        points.clear();
        for (unsigned int i = 0; i < count; ++i)
            points.emplace_back(double(outline.points[first + i].x), double(outline.points[first + i].y), 0.0);
        m_contours.push_back(std::make_unique<GContour>(
            points.data(), reinterpret_cast<const unsigned char*>(outline.tags) + first, count));
        // A rejected contour leaves the start where it was, so the next one is measured from the
        // same point.
        if (count)
            first = last + 1;
    }
}

void GVectoriser::Tessellate(double normalZ)
{
    // Each call replaces the earlier mesh. If GLU gives no tessellator, the new mesh stays empty.
    m_mesh = std::make_unique<GTessMesh>();
    GLUtesselator* tess = gluNewTess();
    if (!tess)
        return;
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, Callback(GTessCallbacks::Begin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, Callback(GTessCallbacks::Vertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, Callback(GTessCallbacks::Combine));
    gluTessCallback(tess, GLU_TESS_END_DATA, Callback(GTessCallbacks::End));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, Callback(GTessCallbacks::Error));
    // The outline itself says how overlaps are filled. Under the nonzero rule an inner contour
    // running the opposite way cuts a hole.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE,
                    (m_outlineFlags & FT_OUTLINE_EVEN_ODD_FILL) ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    gluTessProperty(tess, GLU_TESS_TOLERANCE, 0.0);
    // The contours lie in the plane z = 0, so the normal runs along z; its sign decides which way
    // the triangles wind.
    gluTessNormal(tess, 0.0, 0.0, normalZ);
    gluTessBeginPolygon(tess, m_mesh.get());
    for (const std::unique_ptr<GContour>& contour : m_contours) {
        gluTessBeginContour(tess);
        // GLU keeps the addresses until the polygon ends; the contours do not change meanwhile.
        for (const CVec3<double>& point : contour->GetPoints())
            gluTessVertex(tess, const_cast<GLdouble*>(&point.x), const_cast<CVec3<double>*>(&point));
        gluTessEndContour(tess);
    }
    // GLU may hold back its output until this call, so the mesh is complete only afterwards.
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
}

} // namespace kbe
