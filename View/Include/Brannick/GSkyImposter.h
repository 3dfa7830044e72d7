#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

#include <Orvell/CColor.h>

namespace kbe {

/// The background BT_IMPOSTER: a gradient between four corner colours over the whole viewport.
/// Its sky camera is fixed at construction and never follows the scene camera, so the quad
/// always fills the viewport, at the far plane. Drawn with vertex colours and no program
/// ("StandardShader" on render system 4).
class BRANNICK_API CSkyImposter : public CSky
{
public:
    /// Every corner grey.
    CSkyImposter();

    void SetBackgroundColors(const CColor& bottomLeft, const CColor& bottomRight, const CColor& topRight,
                             const CColor& topLeft);
    /// The same colour in every corner.
    void SetBackgroundColors(const CColor& colour);
    /// Reads the colours back in the same argument order.
    void GetBackgroundColors(CColor& bottomLeft, CColor& bottomRight, CColor& topRight, CColor& topLeft) const;

protected:
    /// The camera never moves.
    void SyncCamera(CCamera*) override { }

private:
    /// The quad's corners in vertex order: top left, bottom left, top right, bottom right;
    /// the renderable's colours are made from them.
    CColor m_colors[4] = {CColor::Gray, CColor::Gray, CColor::Gray, CColor::Gray};
};

} // namespace kbe
