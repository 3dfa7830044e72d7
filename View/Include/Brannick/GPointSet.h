#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GWorldPos2DNodeBase.h>

#include <Orvell/CColor.h>

#include <vector>

namespace kbe {

/// World points drawn as screen points of one colour and a fixed pixel size, over what was
/// drawn before them (the 2D state). The points, colours and point size live in the only
/// renderable and its state set. Frame thread.
class BRANNICK_API CPointSet : public CWorldPos2DNodeBase
{
public:
    /// A size of 1 or less keeps the state set's point size of 1.
    CPointSet(const std::vector<CVec3<float>>& points, const CColor& colour, float size);
    CPointSet(const CPointSet& other) = default;

protected:
    ~CPointSet() override;
};

} // namespace kbe
