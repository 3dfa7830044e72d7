/*
 * Shows a single marker as a textured quad, measured in pixels around an anchor point. The
 * constructor settles the marker id, then sets texture, blending and geometry; SetMarkerType
 * repeats the parts that change. The colour lives in the state set's material, so recolouring
 * leaves the vertices alone.
 */
#include <Brannick/GMarkerObject.h>

#include <Brannick/GMarker.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <array>
#include <string>

namespace kbe {

CMarkerObject::CMarkerObject(const CVec3<float>& anchor, int markerType, const CColor& colour, bool nearFarClip)
    : CVectorGraphics2D(anchor, {}, false, {}, 0.0f, {1.0f, 1.0f}, HTP_BOX, false, nearFarClip),
      m_markerType(markerType)
{
    CStateSet* stateSet = GetOnlyRenderable()->GetOrCreateStateSet();
    stateSet->SetMaterial(colour);
    // The built-in markers must exist before the id is tested, or every built-in id would be
    // replaced by the default.
    CMarker::BuildPreDefinedMarkers();
    if (!CMarker::HasMarker(m_markerType)) {
        CSingleton<CLogManager>::GetInstance().Log(L"marker with id #" + std::to_wstring(m_markerType) +
                                                       L"# not found, replaced with default marker #MT_SQUARE_16_16#.",
                                                   LL_FAILED_OPERATION);
        m_markerType = CMarker::MT_SQUARE_16_16;
    }
    CMarker::ApplyTexture(stateSet, CMarker::GetTextureByIndex(m_markerType));
    stateSet->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    BuildViewData(true, true, CMarker::GetMarkerByIndex(m_markerType));
}

CMarkerObject::~CMarkerObject() = default;

// An unknown id is logged and refused with false, leaving the present marker untouched.
bool CMarkerObject::SetMarkerType(int markerType)
{
    if (!CMarker::HasMarker(markerType)) {
        CSingleton<CLogManager>::GetInstance().Log(L"Marker with id #" + std::to_wstring(markerType) + L"# not found.",
                                                   LL_FAILED_OPERATION);
        return false;
    }
    CMarker::ApplyTexture(GetOnlyRenderable()->GetOrCreateStateSet(), CMarker::GetTextureByIndex(markerType));
    const CMarker& marker = CMarker::GetMarkerByIndex(markerType);
    // Compared before m_markerType is overwritten, since the old id is needed to find the old
    // size. Between markers of equal size only the texture coordinates are rewritten.
    const bool resized = !(marker.GetSize() == CMarker::GetMarkerByIndex(m_markerType).GetSize());
    BuildViewData(resized, true, marker);
    m_markerType = markerType;
    return true;
}

void CMarkerObject::SetColor(const CColor& colour)
{
    GetOnlyRenderable()->GetOrCreateStateSet()->SetMaterial(colour);
}

// Returns a reference, so the fallback white has to be a static that outlives the call.
const CColor& CMarkerObject::GetColor() const
{
    static const CColor c_white = CColor::White;
    const CStateSet* stateSet = GetOnlyRenderable() ? GetOnlyRenderable()->GetStateSet() : nullptr;
    return stateSet ? stateSet->GetDiffuse() : c_white;
}

// The set goes to the renderable as well as the node, so it takes the place of the one holding the
// marker's texture and colour.
void CMarkerObject::SetNodeStateSet(CStateSet* stateSet)
{
    if (CRenderable* renderable = GetOnlyRenderable())
        renderable->SetStateSet(stateSet);
    CVisualNode::SetNodeStateSet(stateSet);
}

// Pass textureCoords as true whenever vertices is true: the vertex step declares no coordinate
// set, and the second step declares it again.
void CMarkerObject::BuildViewData(bool vertices, bool textureCoords, const CMarker& marker)
{
    auto* renderable = static_cast<CPrimitiveRenderable*>(GetOnlyRenderable());
    renderable->SetPrimitiveType(OT_TRIANGLE_STRIP);
    if (vertices) {
        // Integer halving: 16 pixels give corners at -8 and 8, while 17 also give 8 and lose a
        // pixel.
        const float hw = float(marker.GetSize().x / 2);
        const float hh = float(marker.GetSize().y / 2);
        const std::array<CVec3<float>, 4> positions{{{-hw, hh, 0}, {-hw, -hh, 0}, {hw, hh, 0}, {hw, -hh, 0}}};
        renderable->ModifyVertexDeclaration(CPrimitiveRenderable::PRA_POSITION, 0);
        renderable->SetVertexArray(positions.data(), unsigned(positions.size()), true);
    }
    if (textureCoords) {
        const CVec2<float>& o = marker.GetTextureOffset();
        const CVec2<float>& d = marker.GetTextureSize();
        // Follows the corner order of the positions above, with the upper texture edge at +hh;
        // changing one order requires changing the other.
        const std::array<CVec2<float>, 4> coordinates{
            {{o.x, o.y + d.y}, {o.x, o.y}, {o.x + d.x, o.y + d.y}, {o.x + d.x, o.y}}};
        renderable->ModifyVertexDeclaration(CPrimitiveRenderable::PRA_POSITION, 1);
        renderable->SetTextureArray(0, coordinates.data(), unsigned(coordinates.size()));
    }
    ComputeLocalBoundingBox();
}

} // namespace kbe
