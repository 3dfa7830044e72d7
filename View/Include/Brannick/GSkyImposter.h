#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

#include <Orvell/CColor.h>

namespace kbe {

/// The background BT_IMPOSTER: a gradient between four corner colours filling the viewport.
/// So far it keeps the colours; its subsystem draws them.
class BRANNICK_API CSkyImposter : public CSky
{
public:
    /// Every corner grey.
    CSkyImposter() = default;

    void SetBackgroundColors(const CColor& bottomLeft, const CColor& bottomRight, const CColor& topRight,
                             const CColor& topLeft);
    /// Reads the colours back in the same argument order.
    void GetBackgroundColors(CColor& bottomLeft, CColor& bottomRight, CColor& topRight, CColor& topLeft) const;

private:
    /// The quad's corners in vertex order: top left, bottom left, top right, bottom right.
    CColor m_colors[4] = {CColor::Gray, CColor::Gray, CColor::Gray, CColor::Gray};
};

} // namespace kbe
