/*
 * Pins a group to a pixel position of the viewport, with one local unit equal to one pixel. The
 * animable rebuilds the absolute transform from the device's current matrices whenever it is asked
 * with a device, so the result follows camera and window. The node supports this during culling:
 * it marks its transform dirty, switches level of detail off below it and reports itself inside
 * any frustum.
 */
#include <Brannick/GScreenPositionNode.h>

#include <Brannick/GCullVisitor.h>
#include <Brannick/GGraphicsDevice.h>

#include <cstdint>

namespace kbe {

// ---- CScreenPositionNode::CScreenPositionAnimable ---------------------------------------------

CScreenPositionNode::CScreenPositionAnimable::CScreenPositionAnimable(CSceneNode* owner,
                                                                      const CVec2<float>& screenPosition)
    : CViewPlacedAnimable(owner), m_screenPosition(screenPosition)
{ }

const CMatrix4<float>* CScreenPositionNode::CScreenPositionAnimable::GetAbsoluteTransform(CGraphicsDevice* device)
{
    if (!device)
        return CNodeAnimable::GetAbsoluteTransform(nullptr);
    // What was derived from the former transform may belong to another view, so it is marked dirty
    // before the new one is computed.
    if (m_owner)
        m_owner->DirtyTransform(false);
    ComputeScreenTransform(device);
    return &m_absolute;
}

void CScreenPositionNode::CScreenPositionAnimable::ComputeScreenTransform(CGraphicsDevice* device)
{
    CMatrix4<float> worldFromDevice = device->GetViewProjectionMatrix();
    worldFromDevice.Invert();
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    const auto w = float(width);
    const auto h = float(height);
    // Maps pixels to the range -1 to 1: with a width of 800, x = 200 becomes 200 * 2 / 800 - 1 =
    // -0.5. The viewport must have a width and height above zero, since both divide.
    const CMatrix4<float> deviceFromPixels(2.0f / w, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f / h, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f,
                                           0.0f, -1.0f, -1.0f, 0.0f, 1.0f);
    const CMatrix4<float> shift = CMatrix4<float>::MakeTranslation({m_screenPosition.x, m_screenPosition.y, 0.0f});
    // Applied from left to right: move to the pixel position, go from pixels to device space, then
    // back to world space. Another order would scale the position wrongly.
    m_absolute = shift * deviceFromPixels * worldFromDevice;
}

// ---- CScreenPositionNode -------------------------------------------------------------------

CScreenPositionNode::CScreenPositionNode() : CScreenPositionNode(CVec2<float>(0.0f, 0.0f))
{ }

CScreenPositionNode::CScreenPositionNode(const CVec2<float>& screenPosition)
{
    m_animable = new CScreenPositionAnimable(this, screenPosition);
}

void CScreenPositionNode::SetScreenPosition(const CVec2<float>& position)
{
    // With an animable of another kind on the node the call does nothing.
    if (auto* animable = dynamic_cast<CScreenPositionAnimable*>(m_animable.get()))
        animable->SetScreenPosition(position);
}

void CScreenPositionNode::AcceptVisitor(CNodeVisitor* visitor)
{
    if (visitor->GetVisitorType() != CNodeVisitor::VT_CULL) {
        visitor->Visit(static_cast<CGroupNode*>(this));
        return;
    }
    DirtyTransform(false);
    auto* cull = static_cast<CCullVisitor*>(visitor);
    // The former setting is put back after the children, so nodes visited later are culled as
    // before.
    const bool lod = cull->IsLODEnable();
    cull->SetLODEnable(false);
    visitor->Visit(static_cast<CGroupNode*>(this));
    cull->SetLODEnable(lod);
}

bool CScreenPositionNode::CheckBoxInFrustum(const CFrustum&, EnContainPos& position)
{
    position = CP_INSIDE;
    return true;
}

} // namespace kbe
