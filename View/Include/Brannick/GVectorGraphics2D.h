#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GWorldPos2DNodeBase.h>

#include <Orvell/CColor.h>
#include <Quillon/CBox3.h>
#include <Quillon/CVec2.h>

#include <cstdint>
#include <vector>

namespace kbe {

class CPrimitiveRenderable;

/// A flat figure (the triangles, lines or points of its renderables) anchored at a point of
/// the scene. It faces the viewer and, unless zoomable, keeps its size on screen: one unit of
/// its local x and y is one pixel. Its local x axis stays horizontal on screen, or follows
/// the on-screen direction of a right direction, optionally kept upright; a 2D translation,
/// rotation and scaling in pixels come on top.
///
/// Every placement setting lives in the node's animable (CVG2DAnimable), which computes the
/// absolute transform for a graphics device whenever a visitor with a device visits the node
/// and on demand. The cull walk tests the figure in its local space. Frame thread.
class BRANNICK_API CVectorGraphics2D : public CWorldPos2DNodeBase
{
public:
    enum EnHitTestPrecision : std::int32_t
    {
        /// The local bounding box decides alone.
        HTP_BOX = 0,
        /// Rays are tested against the renderables.
        HTP_RENDERABLES = 1
    };

    /// The placement settings and flags of a 2D figure: what its animable copies and syncs.
    struct CVG2DPlacement
    {
        CVec3<float> m_anchor;
        CVec3<float> m_rightDirection;
        CVec2<float> m_translation;
        float m_rotation = 0.0f;
        CVec2<float> m_scaling{1.0f, 1.0f};
        EnHitTestPrecision m_precision = HTP_RENDERABLES;
        bool m_faceUpward = false;
        bool m_zoomable = false;
        bool m_overturnInPlace = false;
        bool m_nearFarClip = false;
    };

    /// The placement of a 2D figure and its screen-size transform.
    class BRANNICK_API CVG2DAnimable : public CSceneNode::CViewPlacedAnimable, public CVG2DPlacement
    {
    public:
        /// Anchor and right direction zero (screen-aligned), no translation, rotation 0,
        /// scaling 1, precision HTP_RENDERABLES, every flag off.
        explicit CVG2DAnimable(CSceneNode* owner);
        /// The values unchanged; overturn in place starts off whatever overturn says.
        CVG2DAnimable(CSceneNode* owner, const CVec3<float>& anchor, const CVec3<float>& rightDirection,
                      bool faceUpward, const CVec2<float>& translation, float rotation, const CVec2<float>& scaling,
                      EnHitTestPrecision precision, bool zoomable, bool overturn, bool nearFarClip);
        /// A copy of the other's settings and matrices for another owner.
        CVG2DAnimable(const CVG2DAnimable& other, CSceneNode* owner);

        /// The local matrix, then, when the other is a 2D animable too, every placement
        /// setting and flag.
        void Sync(CAnimable* other) override;
        /// The last screen-size matrix (the identity before the first); with a device,
        /// recomputed first while dirty (under the current camera's matrices while large
        /// coordinates are fixed).
        const CMatrix4<float>* GetAbsoluteTransform(CGraphicsDevice* device) override;
        /// Computes and caches the screen-size transform for the device. Keeps the previous
        /// matrix (and the dirty switch) while the anchor lies behind a perspective eye, or
        /// outside the depth range with near-far clipping on.
        void ComputeAbsTransform(CGraphicsDevice* device);
        /// ComputeAbsTransform under the current camera's view and projection while large
        /// coordinates are fixed; the device's matrices are restored after.
        void ComputeWithCurrentCamera(CGraphicsDevice* device);
        /// The anchor by the local matrix and the parent's absolute matrix (when it has one).
        CVec3<float> GetWorldAnchor(CGraphicsDevice* device) const;
        /// The right direction by the upper 3 × 3 of the same two matrices; not normalised.
        CVec3<float> GetWorldRightDir(CGraphicsDevice* device) const;
    };

    /// Default placement; the renderable keeps its layout.
    CVectorGraphics2D();
    /// An indexed figure: precision HTP_RENDERABLES, not zoomable, the right direction as
    /// given. The primitive type stays the renderable's point list until SetPrimitiveType.
    CVectorGraphics2D(const std::vector<CVec3<float>>& vertices, const std::vector<unsigned int>& indices,
                      const std::vector<CColor>& colours, const CVec3<float>& anchor,
                      const CVec3<float>& rightDirection, bool faceUpward, const CVec2<float>& translation,
                      float rotation, const CVec2<float>& scaling);
    /// A triangle list without indices, placed as the indexed form.
    CVectorGraphics2D(const std::vector<CVec3<float>>& vertices, const std::vector<CColor>& colours,
                      const CVec3<float>& anchor, const CVec3<float>& rightDirection, bool faceUpward,
                      const CVec2<float>& translation, float rotation, const CVec2<float>& scaling);
    /// The settings and the renderables of the other (shared), with an animable of its own.
    CVectorGraphics2D(const CVectorGraphics2D& other);
    CVectorGraphics2D& operator=(const CVectorGraphics2D& other);

    void AcceptVisitor(CNodeVisitor* visitor) override;
    /// Empties the local box, then the scene node's.
    void DirtyBoundingBox() override;
    /// True with CP_INTERSECT for any frustum: the local test of AcceptVisitor culls.
    bool CheckBoxInFrustum(const CFrustum& frustum, EnContainPos& position) override;
    bool CheckBoxInFrustum(const CFrustum& frustum) override;

    // Ray hit tests work in the figure's local (pixel) space through the inverse of the last
    // screen-size matrix, so a ray hits the figure where it was last drawn.
    using CWorldPos2DNodeBase::HitTestEX;
    /// The box test; then, with precision HTP_RENDERABLES, the renderables' exact test.
    /// Otherwise one result at the world anchor.
    bool HitTestEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                   float tolerancePerDistance, CRenderableFilter* filter) override;
    /// Whether the local segment meets the local box (false for an empty figure); the
    /// tolerances are not used: the box is in pixels already.
    bool CheckBoxIntersect(const CRay3f& ray, float tolerance, float tolerancePerDistance) override;

    /// What face upward moves a flipped figure by, with overturn in place on.
    virtual CVec3<float> GetOverturnInPlaceTranslation() const { return {}; }
    /// The box of every renderable, in local (pixel) units.
    virtual void ComputeLocalBoundingBox();
    /// Computed first while invalid.
    const CBox3<float>& GetLocalBoundingBox();

    CVG2DAnimable& Get2DAnimable() const { return *m_vgAnimable; }
    /// Recomputes the screen-size matrix for the device (when there is one); false when the
    /// frustum (when given), moved into the local space, finds the local box outside. For the
    /// walks and pools that draw the figure.
    bool PlaceForView(CGraphicsDevice* device, const CFrustum* frustum);

    // Placement; every setter but SetNearFarClip and SetHitTestPrecision dirties the
    // transform.
    CVec3<float> GetAnchor() const { return m_vgAnimable->m_anchor; }
    void SetAnchor(const CVec3<float>& anchor);
    /// Stored unchanged; exactly zero selects screen-aligned mode.
    const CVec3<float>& GetRightDirection() const { return m_vgAnimable->m_rightDirection; }
    void SetRightDirection(const CVec3<float>& direction);
    CVec2<float> GetTranslation() const { return m_vgAnimable->m_translation; }
    void SetTranslation(const CVec2<float>& translation);
    /// Degrees, counter-clockwise; screen-aligned mode only.
    float GetRotation() const { return m_vgAnimable->m_rotation; }
    void SetRotation(float degrees);
    CVec2<float> GetScaling() const { return m_vgAnimable->m_scaling; }
    void SetScaling(const CVec2<float>& scaling);
    bool GetFaceUpward() const { return m_vgAnimable->m_faceUpward; }
    void SetFaceUpward(bool faceUpward);
    bool GetOverturnInPlace() const { return m_vgAnimable->m_overturnInPlace; }
    void SetOverturnInPlace(bool overturn);
    bool GetZoomable() const { return m_vgAnimable->m_zoomable; }
    void SetZoomable(bool zoomable);
    bool GetNearFarClip() const { return m_vgAnimable->m_nearFarClip; }
    void SetNearFarClip(bool clip) { m_vgAnimable->m_nearFarClip = clip; }
    EnHitTestPrecision GetHitTestPrecision() const { return m_vgAnimable->m_precision; }
    void SetHitTestPrecision(EnHitTestPrecision precision) { m_vgAnimable->m_precision = precision; }

    // The only renderable's primitive type and colours (none without one).
    EnPrimitiveType GetPrimitiveType() const;
    void SetPrimitiveType(EnPrimitiveType type);
    void GetColorList(std::vector<CColor>& colours) const;
    void SetColorList(const std::vector<CColor>& colours);

    std::uint64_t GetManageredMemBytes() const override;

protected:
    /// The right direction normalised (zero below 1.1920929e-7); the renderable's layout
    /// becomes position and colour. For the text and marker kinds.
    CVectorGraphics2D(const CVec3<float>& anchor, const CVec3<float>& rightDirection, bool faceUpward,
                      const CVec2<float>& translation, float rotation, const CVec2<float>& scaling,
                      EnHitTestPrecision precision, bool zoomable, bool nearFarClip);
    ~CVectorGraphics2D() override;

    /// The scene box: the single point of the world anchor.
    void ComputeBoundingBox() override;
    /// PlaceForView with the visitor's device and, for a cull visitor, its frustum; false
    /// when the node is then not to be visited.
    bool PrepareVisit(CNodeVisitor* visitor);
    /// The local box, measured afresh while the kept one is empty (a transform change empties
    /// it with the scene box).
    CBox3<float> CurrentLocalBox() const;
    /// Installs the animable as the node's.
    void InstallAnimable(CVG2DAnimable* animable);
    /// The only renderable as the plain renderable the 2D kinds build; null otherwise.
    CPrimitiveRenderable* GetPrimitiveRenderable() const;

    CBox3<float> m_localBox;

private:
    /// Counted by the node's animable reference, which holds the same object.
    CVG2DAnimable* m_vgAnimable = nullptr;
};

} // namespace kbe
