#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVectorGraphics2D.h>

#include <Orvell/CColor.h>

namespace kbe {

class CMarker;

/// One registered marker (CMarker) at one anchor: a screen-aligned 2D vector graphic whose
/// renderable is a textured quad of the marker's pixel size, tinted by its state set's
/// material colour. The marker batch reads that renderable as it stands: a four-vertex
/// triangle strip (−w/2, h/2), (−w/2, −h/2), (w/2, h/2), (w/2, −h/2) with one set of texture
/// coordinates and no vertex colours. Frame thread.
class BRANNICK_API CMarkerObject : public CVectorGraphics2D
{
public:
    /// An id that is not registered is logged and replaced by MT_SQUARE_16_16, which is then
    /// the marker type.
    CMarkerObject(const CVec3<float>& anchor, int markerType, const CColor& colour, bool nearFarClip);

    /// False (logged) and nothing changes for an id that is not registered. The quad is
    /// rebuilt only when the new marker's size differs.
    bool SetMarkerType(int markerType);
    int GetMarkerType() const { return m_markerType; }
    /// The material of the renderable's state set.
    void SetColor(const CColor& colour);
    /// The diffuse colour of the renderable's state set (white without one).
    const CColor& GetColor() const;
    /// The renderable takes the set, then the visual node's.
    void SetNodeStateSet(CStateSet* stateSet) override;

protected:
    ~CMarkerObject() override;

    /// New quad positions and/or texture coordinates for the marker, as a triangle strip.
    void BuildViewData(bool vertices, bool textureCoords, const CMarker& marker);

private:
    int m_markerType = 0;
};

} // namespace kbe
