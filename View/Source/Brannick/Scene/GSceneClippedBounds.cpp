#include <Brannick/GScene.h>

#include <Quillon/CVec4.h>

#include <cmath>
#include <vector>

namespace kbe {

namespace {

// A matrix whose entries times those of its inverse sum above this is too near singular for
// its planes to meet in one point.
constexpr double c_maxConditionProduct = 200.0;

// Inside a plane (a, b, c, d) is a·x + b·y + c·z + d ≤ 0.
using CPlane = CVec4<float>;

float SignedDistance(const CPlane& plane, const CVec3<float>& point)
{
    return plane.x * point.x + plane.y * point.y + plane.z * point.z + plane.w;
}

// The point where the three planes meet, when their normals are far enough from parallel.
bool MeetingPoint(const CPlane& p, const CPlane& q, const CPlane& r, CVec3<float>& point)
{
    const float m[3][3] = {{p.x, p.y, p.z}, {q.x, q.y, q.z}, {r.x, r.y, r.z}};
    // The adjugate over the determinant: a singular matrix gives infinities or NaNs, which
    // the condition test below turns away.
    const float determinant = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
        m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const float inverse[3][3] = {
        {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / determinant, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / determinant,
         (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / determinant},
        {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / determinant, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / determinant,
         (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / determinant},
        {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / determinant, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / determinant,
         (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / determinant}};
    double sum = 0.0;
    double inverseSum = 0.0;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            sum += std::fabs(m[row][column]);
            inverseSum += std::fabs(inverse[row][column]);
        }
    }
    if (!(sum * inverseSum <= c_maxConditionProduct))
        return false;
    const float rhs[3] = {-p.w, -q.w, -r.w};
    for (int row = 0; row < 3; ++row)
        point[row] = inverse[row][0] * rhs[0] + inverse[row][1] * rhs[1] + inverse[row][2] * rhs[2];
    return !std::isnan(point.x) && !std::isnan(point.y) && !std::isnan(point.z);
}

} // namespace

CBox3<float> CScene::GetClippedSafeBoundingBox()
{
    const CBox3<float> safe = GetSafeBoundingBox();
    if (m_clipPlanes.empty())
        return safe;

    std::vector<CPlane> planes;
    planes.reserve(6 + m_clipPlanes.size());
    for (int axis = 0; axis < 3; ++axis) {
        CPlane low(0.0f, 0.0f, 0.0f, safe.Min[axis]);
        low[axis] = -1.0f;
        CPlane high(0.0f, 0.0f, 0.0f, -safe.Max[axis]);
        high[axis] = 1.0f;
        planes.push_back(low);
        planes.push_back(high);
    }
    for (const auto& [index, plane] : m_clipPlanes) {
        // Scaled to a unit normal, so that the meeting-point test sees the planes' angles and
        // not their scale. A plane without a normal keeps everything or nothing: either way it
        // adds no corner.
        const CPlane kept(static_cast<float>(-plane.x), static_cast<float>(-plane.y), static_cast<float>(-plane.z),
                          static_cast<float>(-plane.w));
        const float length = std::sqrt(kept.x * kept.x + kept.y * kept.y + kept.z * kept.z);
        if (!(length > 0.0f) || !std::isfinite(length))
            continue;
        planes.push_back(kept / length);
    }

    CBox3<float> clipped;
    const std::size_t count = planes.size();
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            for (std::size_t k = j + 1; k < count; ++k) {
                CVec3<float> corner;
                if (!MeetingPoint(planes[i], planes[j], planes[k], corner))
                    continue;
                bool inside = true;
                for (std::size_t other = 0; other < count && inside; ++other)
                    if (other != i && other != j && other != k)
                        inside = !(SignedDistance(planes[other], corner) > 0.0f);
                if (inside)
                    clipped.Merge(corner);
            }
        }
    }
    return clipped.IsValid() ? clipped : safe;
}

} // namespace kbe
