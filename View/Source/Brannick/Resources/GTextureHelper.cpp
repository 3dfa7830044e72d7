/*
 * Computes texture coordinates for mesh vertices and fits them to a scale, direction or texture.
 * One generator maps positions in a frame given by the caller, as a plane, a cylinder or a box;
 * the other derives a frame from the principal axes of the points and projects on the faces of
 * their box. Both choose a box face by sending a ray along the vertex normal, and ProjectOnFace
 * turns the face into a pair of axes. The second generator ends in FormatTextureCoords, while
 * NormalizeTextureCoords is a separate step on finished coordinates.
 */
#include <Brannick/GTextureHelper.h>

#include <Brannick/GTexture.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/Intersect.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>
#include <utility>

namespace kbe {

namespace {

// Extents at or below this count as flat, which keeps them out of divisions.
constexpr float c_epsilon = 1.1920929e-07f;
// Angles closer than this to the smallest one count as lying on the cylinder's seam.
constexpr float c_cylinderAngleTolerance = 0.0001f;
// Bounds the work if rounding keeps the off-diagonal terms above the stopping threshold.
constexpr int c_jacobiMaxSweeps = 32;

// Which axis of a box is closest to the world's up direction: 1, 2, or 3 (ties included).
int UpCode(const CVec3f axes[3])
{
    // Angles run from 0 to pi and keep the sign of the axis, so one pointing straight down counts
    // as farthest from up. The clamp guards acos against a quotient slightly beyond 1, and an axis
    // of zero length counts as horizontal.
    float angle[3];
    for (int i = 0; i < 3; ++i) {
        const float length = axes[i].Length();
        angle[i] =
            length > 0.0f ? std::acos(std::clamp(axes[i].z / length, -1.0f, 1.0f)) : std::numbers::pi_v<float> / 2;
    }
    if (angle[0] < angle[1] && angle[0] < angle[2])
        return 1;
    if (angle[1] < angle[0] && angle[1] < angle[2])
        return 2;
    return 3;
}

// (U, V) of a point on box face `face` (faces f and f + 3 are perpendicular to axis f).
CVec2f ProjectOnFace(int face, int up, const CVec3f& c, const CVec3f& g)
{
    // The two axes lying in the face become U and V, and up decides which of them is V. Face 4
    // with up 3 gives U from x, mirrored, and V from z: c.x = 0.25 and g.x = 8 make U = 0.75 * 8 =
    // 6. The face must not be negative.
    int u = 0, v = 0;
    switch (face % 3) {
    case 0:
        u = up == 2 ? 2 : 1, v = up == 2 ? 1 : 2;
        break;
    case 1:
        u = up == 2 ? 2 : 0, v = up == 2 ? 0 : 2;
        break;
    default:
        u = up == 1 ? 1 : 0, v = up == 1 ? 0 : 1;
        break;
    }
    const bool flipU = face == 0 || face == 4 || face == 5, flipV = face == 5;
    return {(flipU ? 1.0f - c[u] : c[u]) * g[u], (flipV ? 1.0f - c[v] : c[v]) * g[v]};
}

// The cylinder angle of a local point about the frame's third axis; 0 on the axis itself.
float CylinderAngle(const CVec3f& local)
{
    // The result covers only 0 to pi, since acos cannot tell the two sides of the x axis apart;
    // the caller settles that by the sign of y.
    const float radius = std::sqrt(local.x * local.x + local.y * local.y);
    return radius > 0.0f ? std::acos(std::clamp(local.x / radius, -1.0f, 1.0f)) : 0.0f;
}

// A coordinate's place in its extent; a flat axis has every point at 0.
float Normalised(float value, float minimum, float extent)
{
    return extent > c_epsilon ? (value - minimum) / extent : 0.0f;
}

// Eigenvectors of a symmetric 3 × 3 matrix by cyclic Jacobi rotations, as the columns of v.
void JacobiEigenvectors(double a[3][3], double v[3][3])
{
    // The rotations are gathered in v, so it has to start as the identity. The input matrix is
    // overwritten on the way, and the eigenvectors come out in no order of size.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            v[i][j] = i == j ? 1.0 : 0.0;
    const double scale = std::abs(a[0][0]) + std::abs(a[1][1]) + std::abs(a[2][2]);
    for (int sweep = 0; sweep < c_jacobiMaxSweeps; ++sweep) {
        // The threshold is relative to the diagonal, so the precision reached does not depend on
        // the size of the mesh.
        const double off = std::abs(a[0][1]) + std::abs(a[0][2]) + std::abs(a[1][2]);
        if (off <= 1e-15 * scale || off == 0.0)
            return;
        for (const auto& [p, q] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
            if (a[p][q] == 0.0)
                continue;
            // The tangent t is the smaller root, which keeps the turn within 45 degrees. For a
            // diagonal of 2 and 2 with 1 beside it, theta is 0, t is 1 and the diagonal becomes 1
            // and 3. Zero must count as positive here, or t would be 0 and nothing would turn.
            const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
            const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
            const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
            // Columns first, then rows: together they apply the rotation from both sides, which
            // keeps the matrix symmetric and clears the chosen pair. Both old values are saved
            // because each new one needs them.
            for (int k = 0; k < 3; ++k) {
                const double kp = a[k][p], kq = a[k][q];
                a[k][p] = c * kp - s * kq;
                a[k][q] = s * kp + c * kq;
            }
            for (int k = 0; k < 3; ++k) {
                const double pk = a[p][k], qk = a[q][k];
                a[p][k] = c * pk - s * qk;
                a[q][k] = s * pk + c * qk;
            }
            for (int k = 0; k < 3; ++k) {
                const double kp = v[k][p], kq = v[k][q];
                v[k][p] = c * kp - s * kq;
                v[k][q] = s * kp + c * kq;
            }
        }
    }
}

// The box is measured along the frame's axes from its origin, which is the mean of the points and
// not necessarily the middle of the box.
struct PrincipalBox
{
    CCoord3f frame;
    CBox3f box;
};

// The principal-axis box of the distinct positions, its axes reordered so that the third is
// the one closest to vertical (pointing up) and the first spans the longer of the others.
PrincipalBox PrincipalAxisBox(const std::vector<CVec3f>& positions)
{
    // Vertices repeated for several triangles would pull the mean and the axes towards them, so
    // each position counts once. The list must not be empty, because the mean divides by its size.
    std::vector<CVec3f> distinct = positions;
    const auto less = [](const CVec3f& a, const CVec3f& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    };
    std::sort(distinct.begin(), distinct.end(), less);
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    double mean[3] = {0, 0, 0};
    for (const CVec3f& p : distinct)
        for (int i = 0; i < 3; ++i)
            mean[i] += p[i];
    for (double& m : mean)
        m /= double(distinct.size());
    // The sums are not divided by the number of points, since a common factor does not change the
    // eigenvectors.
    double covariance[3][3] = {};
    for (const CVec3f& p : distinct)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                covariance[i][j] += (p[i] - mean[i]) * (p[j] - mean[j]);
    double vectors[3][3];
    JacobiEigenvectors(covariance, vectors);

    CVec3f axes[3];
    for (int a = 0; a < 2; ++a)
        axes[a] = CVec3f(float(vectors[0][a]), float(vectors[1][a]), float(vectors[2][a])).Normalized(c_epsilon);
    // The cross product gives a third axis square to the other two, whatever sign the solver gave
    // its own third vector.
    axes[2] = axes[0].Cross(axes[1]);
    const CVec3f origin{float(mean[0]), float(mean[1]), float(mean[2])};

    float low[3], high[3];
    for (int a = 0; a < 3; ++a) {
        low[a] = std::numeric_limits<float>::infinity();
        high[a] = -std::numeric_limits<float>::infinity();
        for (const CVec3f& p : positions) {
            const float projection = (p - origin).Dot(axes[a]);
            low[a] = std::min(low[a], projection);
            high[a] = std::max(high[a], projection);
        }
    }

    // The sign is ignored while choosing the most vertical axis; one that points down is turned
    // round below.
    int k = 0;
    for (int a = 1; a < 3; ++a)
        if (std::abs(axes[a].z) > std::abs(axes[k].z))
            k = a;
    const int next = (k + 1) % 3, after = (k + 2) % 3;
    // With equal spans the comparison is false and the axis called after comes first.
    const bool nextLonger = high[next] - low[next] > high[after] - low[after];
    const int p = nextLonger ? next : after, q = nextLonger ? after : next;
    float s = nextLonger ? 1.0f : -1.0f, t = 1.0f;
    if (axes[k].z < 0.0f) {
        s = -s;
        t = -1.0f;
    }
    PrincipalBox result;
    result.frame.origin = origin;
    result.frame.xAxis = axes[p] * s;
    result.frame.yAxis = axes[q] * t;
    result.frame.zAxis = axes[k] * t;
    // Negating an axis also swaps the ends of its range: -1 to 3 becomes -3 to 1, so minimum and
    // maximum are taken again.
    const std::pair<int, float> order[3] = {{p, s}, {q, t}, {k, t}};
    for (int a = 0; a < 3; ++a) {
        const auto [source, sign] = order[a];
        result.box.Min[a] = std::min(low[source] * sign, high[source] * sign);
        result.box.Max[a] = std::max(low[source] * sign, high[source] * sign);
    }
    return result;
}

} // namespace

void CTextureHelper::FormatTextureCoords(std::vector<CVec2f>& coords, const CVec2f& scale, const CVec2f& offset,
                                         const CVec2f& direction)
{
    // The direction acts as the cosine and sine of a turn, applied after the division by scale and
    // before the shift. With scale (2, 2), offset (1, 0) and direction (0, 1), the point (4, 2)
    // becomes (2, 1), then (-1, 2), and ends at (-0.5, 2). Neither part of scale may be zero.
    const CVec2f d = direction.Normalized(c_epsilon);
    const CVec2f shift(offset.x / scale.x, offset.y / scale.y);
    for (CVec2f& c : coords) {
        const float u = c.x / scale.x, v = c.y / scale.y;
        c = CVec2f(u * d.x - v * d.y + shift.x, u * d.y + v * d.x + shift.y);
    }
}

void CTextureHelper::FormatTextureCoords(float angle, std::vector<CVec2f>& coords, const CVec2f& scale,
                                         const CVec2f& offset, const CVec2f& direction)
{
    // This turn about the origin comes before the scaling. With unequal scales the order matters,
    // so the angle cannot simply be merged into the direction.
    const CMatrix4f rotation =
        CMatrix4f::MakeRotationAboutAxis(angle, CVec3f(0.0f, 0.0f, 0.0f), CVec3f(0.0f, 0.0f, 1.0f));
    for (CVec2f& c : coords) {
        const CVec3f turned = rotation.TransformPoint(CVec3f(c.x, c.y, 0.0f));
        c = CVec2f(turned.x, turned.y);
    }
    FormatTextureCoords(coords, scale, offset, direction);
}

void CTextureHelper::GenTextureCoords(EnMapType type, const CCoord3f& frame, MAdjustableParams& params,
                                      const std::vector<CVec3f>& positions, const std::vector<CVec3f>& normals,
                                      std::vector<CVec2f>& coords)
{
    if (positions.size() != normals.size() || positions.empty())
        return;
    std::vector<CVec3f> local;
    local.reserve(positions.size());
    CBox3f box;
    for (const CVec3f& p : positions) {
        local.push_back(frame.ToLocal(p));
        box.Merge(local.back());
    }
    const CVec3f extent = box.Max - box.Min;
    CVec3f factor(1.0f, 1.0f, 1.0f);
    // A size of 0 asks for the natural extent and is written back, so the caller's params carry it
    // into the next call. Any other size becomes a factor: size 2 over an extent of 4 gives 0.5. A
    // flat axis keeps the factor 1.
    for (int i = 0; i < 3; ++i) {
        if (params.size[i] == 0.0f)
            params.size[i] = extent[i];
        else if (extent[i] > c_epsilon)
            factor[i] = params.size[i] / extent[i];
    }

    // The seam is placed at the smallest angle found, so this needs a pass over the vertices
    // before any coordinate is made.
    float smallestAngle = std::numeric_limits<float>::infinity();
    if (type == MAP_CYLINDRICAL)
        for (const CVec3f& l : local) {
            const float angle = CylinderAngle(l);
            if (angle < smallestAngle || std::abs(angle - smallestAngle) < c_cylinderAngleTolerance)
                smallestAngle = angle;
        }

    const CVec3f frameAxes[3] = {frame.xAxis, frame.yAxis, frame.zAxis};
    const int up = UpCode(frameAxes);
    const CVec3f centre = (box.Min + box.Max) * 0.5f;
    constexpr float fullTurn = 2.0f * std::numbers::pi_v<float>;
    // Declared outside the loop, so outside the cylinder case a vertex whose ray meets no face
    // repeats the previous pair and still gets an entry.
    CVec2f uv(0.0f, 0.0f);
    for (std::size_t i = 0; i < local.size(); ++i) {
        const CVec3f& l = local[i];
        // Planar mapping gives all vertices the same normal. As the rays also share the box centre
        // as their start, they leave by one face and the mesh gets a single projection.
        const CVec3f normal = type == MAP_PLANAR ? CVec3f(0.0f, 0.0f, 1.0f) : frame.ToLocalDirection(normals[i]);
        const CVec3f scaled(Normalised(l.x, box.Min.x, extent.x) * factor.x,
                            Normalised(l.y, box.Min.y, extent.y) * factor.y,
                            Normalised(l.z, box.Min.z, extent.z) * factor.z);
        CVec3f exit;
        const int face = IntersectInnerRayBox3f(centre, normal, box, exit);
        if (type == MAP_CYLINDRICAL) {
            const float angle = CylinderAngle(l);
            // The angle fills only half of the range, 0 to 0.5, and points at or below y = 0 are
            // mirrored into the rest: (0, 1) gives 0.25 and (0, -1) gives 0.75. A vertex at the
            // seam whose normal leans to negative y belongs to the end of the turn and gets 1, so
            // that its triangle does not stretch back across the texture.
            float u = angle / fullTurn;
            if (l.y <= 0.0f)
                u = 1.0f - u;
            else if (std::abs(angle - smallestAngle) < c_cylinderAngleTolerance && normal.y < 0.0f)
                u = 1.0f;
            // Faces 2 and 5 are the cylinder's caps, where an angle would squeeze the picture
            // together at the centre, so they are projected flat.
            uv = face == 2 || face == 5 ? ProjectOnFace(face, up, scaled, factor) : CVec2f(factor.x * u, scaled.z);
        } else if (face >= 0) {
            uv = ProjectOnFace(face, up, scaled, factor);
        }
        coords.emplace_back(uv.x * params.tiling.x, uv.y * params.tiling.y);
    }
}

void CTextureHelper::GenTextureCoords(const std::vector<CVec3f>& positions, const std::vector<CVec3f>& normals,
                                      std::vector<CVec2f>& coords, const CVec2f& scale, const CVec2f& offset,
                                      const CVec2f& direction)
{
    if (positions.size() != normals.size() || positions.empty())
        return;
    PrincipalBox principal = PrincipalAxisBox(positions);
    CBox3f& box = principal.box;
    // The rays below start at the vertices, and the outermost of these lie on the box itself, so
    // it is widened first. Extents of (3, 4, 0) grow by (1.2, 1.6, 0) at each end; a flat axis
    // stays flat.
    const CVec3f grow = (box.Max - box.Min).Normalized(c_epsilon) * 2.0f;
    box.Max += grow;
    box.Min -= grow;
    const CVec3f axes[3] = {principal.frame.xAxis, principal.frame.yAxis, principal.frame.zAxis};
    const int up = UpCode(axes);
    const CVec3f extent = box.Max - box.Min;
    coords.reserve(coords.size() + positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        CVec3f exit;
        const int face = IntersectInnerRayBox3f(principal.frame.ToLocal(positions[i]),
                                                principal.frame.ToLocalDirection(normals[i]), box, exit);
        if (face >= 0)
            coords.push_back(ProjectOnFace(face, up, exit, extent));
    }
    // Works on the whole vector, so coordinates that were in it before the call are scaled and
    // turned too.
    FormatTextureCoords(coords, scale, offset, direction);
}

void CTextureHelper::NormalizeTextureCoords(std::vector<CVec2f>& coords, const CTexture* texture, bool keepAspect)
{
    if (coords.empty())
        return;
    CVec2f low = coords.front(), high = coords.front();
    for (const CVec2f& c : coords) {
        low = CVec2f(std::min(low.x, c.x), std::min(low.y, c.y));
        high = CVec2f(std::max(high.x, c.x), std::max(high.y, c.y));
    }
    const float du = high.x - low.x, dv = high.y - low.y;
    // A range without width or height cannot be stretched to 1, so the coordinates stay as they
    // are and the problem is logged.
    if (du <= c_epsilon || dv <= c_epsilon) {
        CSingleton<CLogManager>::GetInstance().Log(
            std::wstring(L"FormatTextureCoords: texture area is not a rectangle!"), LL_FAILED_OPERATION);
        return;
    }
    float su = 1.0f / du, sv = 1.0f / dv;
    // A texture without an area has no aspect ratio to keep.
    if (keepAspect && texture && texture->GetWidth() && texture->GetHeight()) {
        // The tighter direction keeps its span of 1 and the other runs past it, which preserves
        // the proportions. For a square texture and coordinates 4 wide and 2 high, both factors
        // are 0.5, so U spans 0 to 2 and V spans 0 to 1.
        const float w = float(texture->GetWidth()), h = float(texture->GetHeight());
        if (w / h < du / dv)
            su = h / (dv * w);
        else
            sv = w / (h * du);
    }
    for (CVec2f& c : coords)
        c = CVec2f((c.x - low.x) * su, (c.y - low.y) * sv);
}

} // namespace kbe
