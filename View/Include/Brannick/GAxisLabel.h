#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRefChildVisitors.h>
#include <Brannick/GWorldPos2DNodeBase.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CCoord3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <vector>

namespace kbe {

class CPrimitiveRenderable;

/// The label at the end of an axis of an axis grid: a circle outline with a short text in its
/// middle, in device pixels, facing the screen, placed radius pixels beyond the axis end along
/// the axis's on-screen direction. When that place would put it (partly) outside the viewport
/// it slides along its slide path (2D polylines with arc segments in a plane of the scene) to
/// the first place where it fits.
///
/// The text renderable is the node's only renderable; the circle renderable is a second one
/// that shares its 2D state set.
///
/// Placement is device work and stays on the frame thread: a walk with a device reaches it
/// there, a cull walk on a worker or the preparation thread leaves the device alone, and the
/// scene pass places every label of its scene on the frame thread before the cull (the
/// scene's pre-compute-transform set, which GetAbsoluteTransform with a device answers).
/// Reference counted; frame thread.
class BRANNICK_API CAxisLabel : public CWorldPos2DNodeBase
{
public:
    /// The placement data of a label: what its animable copies and syncs.
    struct CAxisLabelPlacement
    {
        CVec3<float> anchor;
        CVec3<float> direction;
        /// Circle radius in pixels, and the distance from the anchor to the label centre.
        float radius = 12.0f;
        /// Half the label's width and height in pixels.
        float halfWidth = 0.0f;
        float halfHeight = 0.0f;
        /// The plane of the slide path: origin and axes, local coordinates.
        CCoord3<float> slideFrame;
        /// Path vertices: x and y in the slide plane, z the bulge of the segment that starts
        /// there.
        std::vector<CVec3<float>> slidePoints;
        /// Vertices of each polyline, one after another in slidePoints.
        std::vector<unsigned int> slideCounts;
    };

    /// The placement data of a label and its cached screen transform.
    class BRANNICK_API CAxisLabelAnimable : public CSceneNode::CViewPlacedAnimable, public CAxisLabelPlacement
    {
    public:
        CAxisLabelAnimable(CSceneNode* owner, const CVec3<float>& anchor, const CVec3<float>& direction);
        CAxisLabelAnimable(const CAxisLabelAnimable& other, CSceneNode* owner);

        /// The local transform, and from another label's animable the anchor, direction,
        /// sizes and slide path.
        void Sync(CAnimable* other) override;
        /// With a device: the placement for the device's current view, cached. Without: the
        /// cached placement, or the plain local-times-parent transform while dirty.
        const CMatrix4<float>* GetAbsoluteTransform(CGraphicsDevice* device) override;
        /// Places the label for the device: the fit test, the slide search and the
        /// screen-facing pixel-scale transform. Frame thread (reads the device's matrices).
        void UpdateScreenTransform(CGraphicsDevice* device);
    };

    /// Text colour sienna, the animable with anchor and direction, the circle renderable after
    /// the text renderable, both with the 2D state set; on render system 4 the standard
    /// program when it is complete.
    CAxisLabel(const CVec3<float>& anchor, const CVec3<float>& direction);
    /// Shares the renderables and copies the text colour; the copy has an animable of its own
    /// with the same placement data.
    CAxisLabel(const CAxisLabel& other);
    CAxisLabel& operator=(const CAxisLabel& other);

    void SetAnchor(const CVec3<float>& anchor);
    CVec3<float> GetAnchor() const;
    /// The circle of segments + 1 vertices at radius pixels about the centre, the last equal
    /// to the first. Nothing on a label without a circle of its own (a reference label).
    void SetRadius(float radius, unsigned short segments);
    /// Colours the circle's current vertices; nothing while it has none.
    void SetCircleColor(const CColor& color);
    /// Stored for the next SetText.
    void SetTextColor(const CColor& color) { m_textColor = color; }
    const CColor& GetTextColor() const { return m_textColor; }
    /// The text laid out with the default font, centred on the label centre, one text unit
    /// size pixels, in the text colour; the half sizes follow its extent. Null or empty text
    /// leaves no text geometry. Nothing on a reference label.
    void SetText(const wchar_t* text, float size);
    void SetSlidePath(const CCoord3<float>& frame, const std::vector<CVec3<float>>& points,
                      const std::vector<unsigned int>& counts);

    /// Places the label first when the visitor carries a device and walks on the frame
    /// thread; then the visitor's visual-node visit.
    void AcceptVisitor(CNodeVisitor* visitor) override;
    /// Also joins the new scene's pre-compute-transform set and leaves the old one's.
    void SetScene(CScene* scene) override;

    /// The circle renderable; null on a reference label. Not counted.
    CPrimitiveRenderable* GetCircleRenderable() const { return m_circle; }
    CAxisLabelAnimable& GetLabelAnimable();
    const CAxisLabelAnimable& GetLabelAnimable() const;

protected:
    /// Anchor and direction 0, without the shader step.
    CAxisLabel();
    ~CAxisLabel() override;

    /// The label keeps an empty box: box-based frustum tests never reject it.
    void ComputeBoundingBox() override { }

    CPrimitiveRenderable* m_circle = nullptr;
    CColor m_textColor = CColor::Sienna;
};

/// The form of an axis label in a reference tree: it shows the source's renderables through
/// reference renderables and follows the source's changes. Holds a reference on the source.
class BRANNICK_API CRefAxisLabel : public CAxisLabel
{
public:
    /// Follows the source's transform and placement data. Throws CErrorException for null.
    CRefAxisLabel(CAxisLabel* source, bool syncVisibility, bool syncPriority);
    /// Keeps the given transform instead, and none of the source's placement data.
    CRefAxisLabel(CAxisLabel* source, const CMatrix4<float>& transform, bool syncVisibility, bool syncPriority);

    CAxisLabel* GetSource() const { return m_source.get(); }
    bool IsSyncVisibility() const { return (m_syncFlags & RNO_SYNC_VISIBILITY) != 0; }
    bool IsSyncTransform() const { return (m_syncFlags & RNO_SYNC_TRANSFORM) != 0; }
    bool IsSyncPriority() const { return (m_syncFlags & RNO_SYNC_PRIORITY) != 0; }

    /// The renderables change only with the source.
    void AddRenderable(CRenderable*) override { }
    void RemoveRenderable(CRenderable*) override { }
    void RemoveAll() override { }
    /// The reaction to the source's events.
    void Update(unsigned int event, void* data) override;
    std::uint64_t GetManageredMemBytes() const override;

protected:
    /// Stops observing the source and releases it.
    ~CRefAxisLabel() override;
    /// The node's own transform changed: it stops following the source's.
    void NotifyRelativeTransformChanged() override;

private:
    CRefAxisLabel(CAxisLabel* source, const CMatrix4<float>* transform, bool syncVisibility, bool syncPriority);
    void SyncTransform();

    CRefPtr<CAxisLabel> m_source;
    std::uint8_t m_syncFlags = 0;
};

} // namespace kbe
