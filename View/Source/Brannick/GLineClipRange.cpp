/*
 * Finds where a line crosses the planes of a clip volume, as the nearest parameter on each side of
 * its start point.
 */
#include <Brannick/GLineClipRange.h>

#include <cfloat>

namespace kbe {

std::pair<float, float> ComputeLineClipRange(const CMatrix4<float>& clip, const CVec3<float>& point,
                                             const CVec3<float>& direction)
{
    const CVec4<float> p = clip.Transform(CVec4<float>(point.x, point.y, point.z, 1.0f));
    const CVec4<float> d = clip.Transform(CVec4<float>(direction.x, direction.y, direction.z, 0.0f));
    float lo = -FLT_MAX;
    float hi = FLT_MAX;
    const auto record = [&lo, &hi](float numerator, float denominator) {
        if (double(denominator) >= -1e-12 && double(denominator) <= 1e-12)
            return;
        // Solving p.x + t·d.x = p.w + t·d.w gives t = (p.w - p.x) / (d.x - d.w). With p =
        // (0,0,0,1) and d = (1,0,0,0) the x planes give 1 and -1, the others are parallel and
        // skipped, and the result is {-1, 1}.
        const float t = numerator / denominator;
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

} // namespace kbe
