#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GWorldPos2DNodeBase.h>

#include <Orvell/CColor.h>

#include <vector>

namespace kbe {

/// Draws one registered marker at many world points in one call: at every draw each point
/// becomes a screen quad of the marker's pixel size, drawn on the device's canvas. Texture
/// coordinates and colours are kept in step with the point list, the marker and the colour;
/// only the positions are rewritten per draw (in place, without touching the node).
/// Frame thread.
class BRANNICK_API CMarkerSetRenderable : public CPrimitiveRenderable
{
public:
    /// Position, colour and one texture-coordinate set in main memory; a triangle list.
    CMarkerSetRenderable(const std::vector<CVec3<float>>& points, int markerType, const CColor& colour,
                         bool nearFarClip);

    /// Copies the points; texture coordinates and colours follow.
    void SetPointList(const std::vector<CVec3<float>>& points);
    /// Swaps the points with the argument; texture coordinates and colours follow.
    void SwapPointList(std::vector<CVec3<float>>& points);
    const std::vector<CVec3<float>>& GetPointList() const { return m_points; }
    /// Any id: one that is not registered draws nothing (an empty marker).
    void SetMarkerType(int markerType);
    int GetMarkerType() const { return m_markerType; }
    /// Stores the colour only; the vertex colours do not change.
    void SetMarkerColor(const CColor& colour) { m_markerColor = colour; }
    const CColor& GetMarkerColor() const { return m_markerColor; }
    void SetNearFarClip(bool clip) { m_nearFarClip = clip; }
    bool GetNearFarClip() const { return m_nearFarClip; }

    /// The box of the points (empty without points).
    CBox3<float> ComputeBoundingBoxImpl() override;
    /// The screen quads of the points under the device's current matrices, drawn in one
    /// call on its canvas.
    void Render(CGraphicsDevice* device) override;
    void RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix, int flags,
                   CShaderUniformAutoLinker* linker) override;
    std::uint64_t GetManageredMemBytes() const override;

protected:
    ~CMarkerSetRenderable() override;

    /// Six texture coordinates per point for the marker; the vertex storage is first brought
    /// to six vertices per point, and the colours refilled when it changed size.
    void ComputeTextureCoordList();

private:
    friend class CMarkerSet;

    /// The marker colour, six times per point.
    void FillColours();

    CColor m_markerColor;
    int m_markerType = 0;
    bool m_nearFarClip = false;
    std::vector<CVec3<float>> m_points;
    /// The positions of the last draw, kept so that drawing allocates nothing.
    std::vector<CVec3<float>> m_screenVertices;
};

/// One marker picture at many world points (CMarkerSetRenderable), with the 2D state. The
/// renderable is the node's only one: the base's empty renderable is dropped.
/// The scene box is the box of the points. Frame thread.
class BRANNICK_API CMarkerSet : public CWorldPos2DNodeBase
{
public:
    /// An id that is not registered falls back to MT_SQUARE_16_16, silently.
    CMarkerSet(const std::vector<CVec3<float>>& points, int markerType, const CColor& colour, bool nearFarClip);

    /// The renderable's colour and vertex colours; custom colour on.
    void SetColor(const CColor& colour);
    /// Ignored for an id that is not registered or has no texture; otherwise the texture of
    /// unit 0 and the texture coordinates follow the marker.
    void SetMarkerType(int markerType);
    void SetNearFarClip(bool clip);
    void EnableCustomColor(bool custom) { m_customColor = custom; }
    bool IsCustomColor() const { return m_customColor; }
    /// Held by the node's renderable list.
    CMarkerSetRenderable* GetMarkerSetRenderable() const { return m_markerRenderable; }

protected:
    ~CMarkerSet() override;

    void ComputeBoundingBox() override;

private:
    CMarkerSetRenderable* m_markerRenderable = nullptr;
    bool m_customColor = false;
};

} // namespace kbe
