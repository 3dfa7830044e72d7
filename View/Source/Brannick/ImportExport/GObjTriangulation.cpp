#include <Brannick/GObjReader.h>

#include <Quillon/MathTolerance.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace kbe::obj {

namespace {

/// Newell's sum over the corners of a closed polygon, the corner of a number given by `at`.
template <class TCorner>
CVec3<float> PolygonNormal(std::size_t count, const TCorner& at)
{
    CVec3<float> normal;
    for (std::size_t i = 0; i < count; ++i) {
        const CVec3<float> p = at(i);
        const CVec3<float> next = at((i + 1) % count);
        const CVec3<float> prev = at((i + count - 1) % count);
        normal.x += p.y * (next.z - prev.z);
        normal.y += p.z * (next.x - prev.x);
        normal.z += p.x * (next.y - prev.y);
    }
    return normal;
}

using CPoint2 = std::array<float, 2>;

/// Where the corners of a face lie in the plane its polygon normal is closest to, turned so
/// that the polygon runs counter-clockwise there.
class CProjection
{
public:
    CProjection(const std::vector<CVec3<float>>& positions, const CElement& face) : m_positions(positions), m_face(face)
    {
        const CVec3<float> normal =
            PolygonNormal(face.positionIndices.size(), [&](std::size_t i) { return Position(std::uint32_t(i)); });
        float deciding = normal.z;
        if (!(std::fabs(normal.x) > std::fabs(normal.y))) {
            if (std::fabs(normal.z) < std::fabs(normal.y)) {
                m_u = 2;
                m_v = 0;
                deciding = normal.y;
            }
        } else if (std::fabs(normal.z) < std::fabs(normal.x)) {
            m_u = 1;
            m_v = 2;
            deciding = normal.x;
        }
        if (deciding < 0)
            std::swap(m_u, m_v);
    }

    CPoint2 Point(std::uint32_t corner) const
    {
        const CVec3<float>& p = Position(corner);
        return {p[m_u], p[m_v]};
    }

private:
    const CVec3<float>& Position(std::uint32_t corner) const { return m_positions[m_face.positionIndices[corner]]; }

    const std::vector<CVec3<float>>& m_positions;
    const CElement& m_face;
    int m_u = 0;
    int m_v = 1;
};

/// Positive at a clockwise, reflex corner (computed in double).
double Turn(const CPoint2& p, const CPoint2& c, const CPoint2& n)
{
    return 0.5 * ((double(n[1]) - c[1]) * p[0] + (double(p[1]) - n[1]) * c[0] + (double(c[1]) - p[1]) * n[0]);
}

/// The corners an ear test looks at, filed by where they lie, so that a test visits only the
/// corners near its triangle. A corner is filed again when it turns again; filed entries of
/// corners that no longer count are skipped by the caller's flag.
class CCornerGrid
{
public:
    explicit CCornerGrid(const std::vector<CPoint2>& points) : m_points(points)
    {
        for (const CPoint2& p : points) {
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
                continue;
            for (int axis = 0; axis < 2; ++axis) {
                m_low[axis] = std::min(m_low[axis], double(p[axis]));
                m_high[axis] = std::max(m_high[axis], double(p[axis]));
            }
        }
        m_side = std::clamp(int(std::sqrt(double(points.size()))), 1, 256);
        m_cells.resize(std::size_t(m_side) * std::size_t(m_side) + 1);
    }

    void File(std::uint32_t corner)
    {
        const CPoint2& p = m_points[corner];
        m_cells[std::isfinite(p[0]) && std::isfinite(p[1]) ? Cell(Column(p[0], 0), Column(p[1], 1)) : Everywhere()]
            .push_back(corner);
        m_all.push_back(corner);
    }
    std::size_t Filed() const { return m_all.size(); }
    void Clear()
    {
        for (std::vector<std::uint32_t>& cell : m_cells)
            cell.clear();
        m_all.clear();
    }

    /// Whether `holds` answers true for a corner filed where the triangle lies.
    template <class THolds>
    bool Any(const CPoint2& a, const CPoint2& b, const CPoint2& c, const THolds& holds) const
    {
        const auto within = [&](const std::vector<std::uint32_t>& cell) {
            return std::any_of(cell.begin(), cell.end(), holds);
        };
        int from[2], to[2];
        for (int axis = 0; axis < 2; ++axis) {
            const float low = std::min({a[axis], b[axis], c[axis]});
            const float high = std::max({a[axis], b[axis], c[axis]});
            // A triangle without a finite extent may hold anything.
            from[axis] = std::isfinite(low) ? Column(low, axis) : 0;
            to[axis] = std::isfinite(high) ? Column(high, axis) : m_side - 1;
        }
        // A large triangle over few corners: looking at each is quicker than at each cell.
        if (std::size_t(to[0] - from[0] + 1) * std::size_t(to[1] - from[1] + 1) > m_all.size())
            return within(m_all);
        if (within(m_cells[Everywhere()]))
            return true;
        for (int y = from[1]; y <= to[1]; ++y) {
            for (int x = from[0]; x <= to[0]; ++x) {
                if (within(m_cells[Cell(x, y)]))
                    return true;
            }
        }
        return false;
    }

private:
    int Column(float value, int axis) const
    {
        const double extent = m_high[axis] - m_low[axis];
        const double at = extent > 0 ? (double(value) - m_low[axis]) / extent * m_side : 0;
        return int(std::clamp(at, 0.0, double(m_side - 1)));
    }
    std::size_t Cell(int x, int y) const { return std::size_t(y) * std::size_t(m_side) + std::size_t(x); }
    std::size_t Everywhere() const { return m_cells.size() - 1; }

    const std::vector<CPoint2>& m_points;
    double m_low[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double m_high[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    int m_side = 1;
    std::vector<std::vector<std::uint32_t>> m_cells; // the last holds the corners without a place
    std::vector<std::uint32_t> m_all;
};

void AppendTriangle(std::vector<std::uint32_t>& corners, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    corners.insert(corners.end(), {a, b, c});
}

/// The corners still linked from first on, cut as a fan around it.
void AppendFan(std::vector<std::uint32_t>& corners, std::uint32_t first, const std::vector<std::uint32_t>& after)
{
    for (std::uint32_t b = after[first], c = after[b]; c != first; b = c, c = after[c])
        AppendTriangle(corners, first, b, c);
}

} // namespace

void CObjReader::TriangulateFace(const CElement& face, std::vector<std::uint32_t>& corners) const
{
    if (IsInRange(face))
        TriangulateInRange(face, corners);
}

void CObjReader::TriangulateInRange(const CElement& face, std::vector<std::uint32_t>& corners) const
{
    const std::uint32_t n = std::uint32_t(face.positionIndices.size());
    if (n < 3)
        return;
    if (n > 3 && IsFaceReversed(face)) {
        if (n == 4)
            SplitQuadrilateral(face, corners);
        else
            ClipEars(face, corners);
        return;
    }
    // A fan cuts a polygon that is not convex into triangles outside its outline.
    if (n > 3 && !IsConvex(face)) {
        ClipEars(face, corners);
        return;
    }
    for (std::uint32_t i = 1; i + 1 < n; ++i)
        AppendTriangle(corners, 0, i, i + 1);
}

bool CObjReader::IsFaceReversed(const CElement& face) const
{
    if (face.normalIndices.empty())
        return false;
    CVec3<float> sum;
    for (const std::uint32_t index : face.normalIndices)
        sum += m_normals[index];
    return sum.Normalized().Dot(ComputeTurnNormal(face)) < 0;
}

CVec3<float> CObjReader::ComputeTurnNormal(const CElement& face) const
{
    CVec3<float> sum;
    const CIndexArray& indices = face.positionIndices;
    for (std::size_t i = 0; i + 2 < indices.size(); ++i) {
        const CVec3<float>& a = m_positions[indices[i]];
        const CVec3<float>& b = m_positions[indices[i + 1]];
        const CVec3<float>& c = m_positions[indices[i + 2]];
        sum += (b - a).Cross(c - b);
    }
    return sum.Normalized();
}

CVec3<float> CObjReader::ComputePolygonNormal(std::size_t count, const float* x, const float* y, const float* z)
{
    return PolygonNormal(count, [&](std::size_t i) { return CVec3<float>(x[i], y[i], z[i]); });
}

bool CObjReader::IsPointInTriangle(const float* a, const float* b, const float* c, const float* p)
{
    const float e0[2] = {b[0] - a[0], b[1] - a[1]};
    const float e1[2] = {c[0] - a[0], c[1] - a[1]};
    const float w[2] = {p[0] - a[0], p[1] - a[1]};
    const float d00 = e0[0] * e0[0] + e0[1] * e0[1];
    const float d01 = e0[0] * e1[0] + e0[1] * e1[1];
    const float d11 = e1[0] * e1[0] + e1[1] * e1[1];
    const float d20 = w[0] * e0[0] + w[1] * e0[1];
    const float d21 = w[0] * e1[0] + w[1] * e1[1];
    const double f = 1.0 / (double(d11) * d00 - double(d01) * d01);
    const double beta = (double(d11) * d20 - double(d21) * d01) * f;
    const double gamma = (double(d21) * d00 - double(d20) * d01) * f;
    // A degenerate triangle gives infinities or NaN, which fail the test.
    return beta > 0 && gamma > 0 && beta + gamma < 1;
}

void CObjReader::SplitQuadrilateral(const CElement& face, std::vector<std::uint32_t>& corners) const
{
    const auto corner = [&](int k) -> const CVec3<float>& { return m_positions[face.positionIndices[(k + 4) % 4]]; };
    std::uint32_t split = 0;
    for (int k = 0; k < 4; ++k) {
        const CVec3<float> a = (corner(k - 1) - corner(k)).Normalized();
        const CVec3<float> b = (corner(k - 2) - corner(k)).Normalized();
        const CVec3<float> c = (corner(k + 1) - corner(k)).Normalized();
        const float angle = std::acos(a.Dot(b)) + std::acos(b.Dot(c));
        if (double(angle) > std::numbers::pi) {
            split = std::uint32_t(k);
            break;
        }
    }
    AppendTriangle(corners, split, (split + 1) % 4, (split + 2) % 4);
    AppendTriangle(corners, split, (split + 2) % 4, (split + 3) % 4);
}

bool CObjReader::IsConvex(const CElement& face) const
{
    const CProjection projection(m_positions, face);
    const std::uint32_t n = std::uint32_t(face.positionIndices.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        if (Turn(projection.Point((i + n - 1) % n), projection.Point(i), projection.Point((i + 1) % n)) > 0)
            return false;
    }
    return true;
}

// The walk keeps a corner list of what is not cut off yet. A corner can only lie inside a
// candidate ear when a corner that turns clockwise or not at all does (for a polygon that
// does not cross itself), so only those are tested, and only those near the candidate: a
// face of ten thousand corners is cut in milliseconds instead of testing every corner for
// every candidate.
void CObjReader::ClipEars(const CElement& face, std::vector<std::uint32_t>& corners) const
{
    const std::uint32_t n = std::uint32_t(face.positionIndices.size());
    const CProjection projection(m_positions, face);
    std::vector<CPoint2> q(n);
    for (std::uint32_t i = 0; i < n; ++i)
        q[i] = projection.Point(i);
    const auto same = [&](std::uint32_t a, std::uint32_t b) { return q[a] == q[b]; };
    std::vector<std::uint32_t> after(n), before(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        after[i] = (i + 1) % n;
        before[i] = (i + n - 1) % n;
    }
    std::vector<char> removed(n, 0);
    std::vector<char> flagged(n, 0); // turns clockwise or not at all: the ear test looks at it
    CCornerGrid tested(q); // every flagged corner, and some that no longer are
    std::size_t live = 0; // flagged corners
    const auto update = [&](std::uint32_t i) {
        const bool flag = !removed[i] && Turn(q[before[i]], q[i], q[after[i]]) >= 0;
        if (flag && !flagged[i])
            tested.File(i);
        live += std::size_t(flag) - std::size_t(flagged[i]);
        flagged[i] = flag;
    };
    for (std::uint32_t i = 0; i < n; ++i)
        update(i);

    // Corners crowding one place (many on one point or along one line) can make every
    // candidate test most of the others, again for every cut; past this much work what is left
    // is cut as a fan, which keeps every corner and ends.
    const std::size_t budget = 256 * std::size_t(n) + 4096;
    std::size_t work = 0;
    std::uint32_t prev = n - 1;
    std::uint32_t cur = 0;
    std::uint32_t next = 0;
    for (std::uint32_t pass = 0; pass + 3 < n; ++pass) {
        int wraps = 0;
        cur = prev;
        for (;;) {
            prev = cur;
            cur = next;
            next = after[cur];
            if (next < cur && ++wraps == 2)
                break;
            if (++work > budget) {
                AppendFan(corners, cur, after);
                return;
            }
            if (Turn(q[prev], q[cur], q[next]) > 0)
                continue;
            const bool holdsCorner = live > 0 && tested.Any(q[prev], q[cur], q[next], [&](std::uint32_t j) {
                ++work;
                return flagged[j] && !same(j, cur) && !same(j, next) && !same(j, prev) &&
                    IsPointInTriangle(q[prev].data(), q[cur].data(), q[next].data(), q[j].data());
            });
            if (!holdsCorner)
                break;
        }
        AppendTriangle(corners, prev, cur, next);
        removed[cur] = 1;
        live -= std::size_t(flagged[cur]);
        flagged[cur] = 0;
        after[prev] = next;
        before[next] = prev;
        // Cutting an ear only ever straightens its neighbours, unless the outline crosses itself.
        update(prev);
        update(next);
        // Mostly corners that turned straight: file the others anew.
        if (tested.Filed() > 2 * live + 64) {
            tested.Clear();
            for (std::uint32_t i = 0; i < n; ++i) {
                if (flagged[i])
                    tested.File(i);
            }
        }
    }
    std::uint32_t last[3];
    std::size_t found = 0;
    for (std::uint32_t i = 0; i < n && found < 3; ++i) {
        if (!removed[i])
            last[found++] = i;
    }
    AppendTriangle(corners, last[0], last[1], last[2]);
}

} // namespace kbe::obj
