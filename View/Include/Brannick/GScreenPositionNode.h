#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>

namespace kbe {

class CGraphicsDevice;

/// A group whose children are laid out in viewport pixels at a fixed position in the
/// viewport, whatever the camera does: one unit of the children's coordinates is one pixel on
/// screen, x to the right and y upward from the screen position, z towards the viewer. Its
/// transform is a CScreenPositionAnimable that maps pixels to the world through the inverse
/// of the device's current view-projection whenever a device asks for it, that is at every
/// draw of a child. Culling never rejects it by its box and applies no level of detail below
/// it. Frame thread only.
class BRANNICK_API CScreenPositionNode : public CGroupNode
{
public:
    /// The node's transform object; the node holds it.
    class BRANNICK_API CScreenPositionAnimable : public CSceneNode::CViewPlacedAnimable
    {
    public:
        CScreenPositionAnimable(CSceneNode* owner, const CVec2<float>& screenPosition);

        /// With a device: the owner's transform is marked dirty (so that its children follow)
        /// and the pixel-to-world matrix is computed for the device's view and viewport.
        /// Without one: the plain node transform (its own matrix under its parents').
        const CMatrix4<float>* GetAbsoluteTransform(CGraphicsDevice* device) override;

        /// Pixels from the viewport's lower-left corner.
        void SetScreenPosition(const CVec2<float>& position) { m_screenPosition = position; }
        const CVec2<float>& GetScreenPosition() const { return m_screenPosition; }

    protected:
        ~CScreenPositionAnimable() override = default;
        /// Translation by the screen position, then pixels to normalised device coordinates
        /// for the device's viewport size, then the inverse view-projection (a singular one is
        /// taken as it is).
        void ComputeScreenTransform(CGraphicsDevice* device);

    private:
        CVec2<float> m_screenPosition;
    };

    CScreenPositionNode();
    explicit CScreenPositionNode(const CVec2<float>& screenPosition);
    CScreenPositionNode(const CScreenPositionNode&) = delete;
    CScreenPositionNode& operator=(const CScreenPositionNode&) = delete;

    /// Takes effect at the next draw.
    void SetScreenPosition(const CVec2<float>& position);

    /// A cull visitor walks the children with the transform renewed and without level of
    /// detail; any other visitor as for a plain group.
    void AcceptVisitor(CNodeVisitor* visitor) override;
    using CGroupNode::CheckBoxInFrustum;
    /// Wholly inside, whatever the frustum and box.
    bool CheckBoxInFrustum(const CFrustum& frustum, EnContainPos& position) override;

protected:
    ~CScreenPositionNode() override = default;
};

} // namespace kbe
