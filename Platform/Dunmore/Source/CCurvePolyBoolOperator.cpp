/*
 * Walks the parts that CPositionJudge cuts a curve into, merges neighbouring kept parts into one
 * pending interval, and emits that as a restricted clone once a dropped part or the end is
 * reached.
 */
#include <Dunmore/CCurvePolyBoolOperator.h>

#include <Ravelle/CPositionJudge.h>

#include <Talvane/CCurve2d.h>

#include <optional>

namespace kbe {

bool CCurvePolyBoolOperator::Subtract(const CCurve2d* curve, const CPolygon* polygon, bool keepOnBoundary,
                                      bool splitAtTouches, std::vector<CCurve2d*>& results) const
{
    if (!curve)
        return false;
    std::optional<CInterval<double>> open;
    auto emit = [&] {
        if (!open)
            return;
        CCurve2d* part = curve->Clone();
        part->SetRange(*open);
        results.push_back(part);
        open.reset();
    };
    for (const CCurvePart& part : CPositionJudge().SplitCurve(curve, polygon, true)) {
        const bool kept = part.position == PT_OUTSIDE || (keepOnBoundary && part.position == PT_ON);
        if (!kept || splitAtTouches)
            emit();
        if (!kept)
            continue;
        // Moving only the upper end joins the parts: 1..3 on the boundary and 3..5 outside become
        // 1..5.
        if (open)
            open->hi = part.range.hi;
        else
            open = part.range;
    }
    emit();
    return true;
}

} // namespace kbe
