/*
 * Finds for which t a line P + t·D lies within a clip volume. ComputeLineClipRange takes the plane
 * crossings nearest to t = 0 on either side, while ClipLineToVolume narrows a range given by the
 * caller and tells whether any of it is left. Both transform the point with w = 1 and the
 * direction with w = 0, which keeps clip coordinates linear in t.
 */
#include <Brannick/GLineClipRange.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kbe {

std::pair<float, float> ComputeLineClipRange(const CMatrix4<float>& clip, const CVec3<float>& point,
                                             const CVec3<float>& direction)
{
    const CVec4<float> p = clip.Transform(CVec4<float>(point.x, point.y, point.z, 1.0f));
    const CVec4<float> d = clip.Transform(CVec4<float>(direction.x, direction.y, direction.z, 0.0f));
    float lo = -FLT_MAX;
    float hi = FLT_MAX;
    const auto record = [&lo, &hi](float numerator, float denominator) {
        // A plane almost parallel to the line gives no usable crossing and is passed over.
        if (double(denominator) >= -1e-12 && double(denominator) <= 1e-12)
            return;
        const float t = numerator / denominator;
        // Crossings at -3, -1, 2 and 5 leave the range -1 to 2. A side without a crossing keeps
        // its FLT_MAX bound.
        if (t < 0.0f) {
            if (t > lo)
                lo = t;
        } else if (t < hi) {
            hi = t;
        }
    };
    // The line P + t·D meets the planes x = ±w, y = ±w, z = ±w of the clip volume.
    for (int i = 0; i < 3; ++i) {
        record(p.w - p[i], d[i] - d.w);
        record(-p.w - p[i], d[i] + d.w);
    }
    return {lo, hi};
}

bool ClipLineToVolume(const CMatrix4<float>& clip, const CVec3<float>& point, const CVec3<float>& direction, float& lo,
                      float& hi)
{
    const CMatrix4<double> m(clip);
    const CVec4<double> p = m.Transform(CVec4<double>(point.x, point.y, point.z, 1.0));
    const CVec4<double> d = m.Transform(CVec4<double>(direction.x, direction.y, direction.z, 0.0));
    double first = lo;
    double last = hi;
    // Inside: w + c ≥ 0 and w − c ≥ 0 for each coordinate c, each of the form a + t·b ≥ 0.
    for (int i = 0; i < 3; ++i)
        for (const double sign : {1.0, -1.0}) {
            const double a = p.w + sign * p[i];
            const double b = d.w + sign * d[i];
            if (b == 0.0) {
                // The line runs parallel to this plane, so a alone decides for its whole length.
                if (a < 0.0)
                    return false;
                continue;
            }
            // With a = 2 and b = -0.5 the condition holds up to t = 4, so last drops to 4 at most.
            const double t = -a / b;
            if (b > 0.0)
                first = std::max(first, t);
            else
                last = std::min(last, t);
        }
    const auto from = float(first);
    const auto to = float(last);
    // The negated comparison also refuses NaN. The caller's lo and hi stay untouched on failure.
    if (!(first <= last) || !std::isfinite(from) || !std::isfinite(to))
        return false;
    lo = from;
    hi = to;
    return true;
}

} // namespace kbe
