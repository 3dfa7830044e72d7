#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GRefChildVisitors.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>

namespace kbe {

class CGraphicsDevice;

/// A group for screen-space annotations in a 3D scene: its children are modelled in device
/// pixels. Once a frame, before culling, the scene pass asks the node for its absolute
/// transform with the camera's matrices on the device; the node then keeps one local unit
/// equal to one pixel at its position (unless zoomable) and may turn its children to the
/// screen or to the eye. Culling never rejects it by its box, walks it with level of detail
/// off, and render combining leaves its children out of merged packages.
///
/// Threads: the update reads the device only on the thread that drives the scene pass. Reads
/// with a device from anywhere else (culling, on worker threads too; drawing) answer the
/// transform of the last update, so nothing else recomputes it or touches the device.
class BRANNICK_API CAutoTransformNode : public CGroupNode
{
public:
    enum EnAutoRotateMode : std::int32_t
    {
        ARM_NONE = 0,
        /// Local x along the screen's right, y along its up, z towards the viewer.
        ARM_ALIGN_TO_SCREEN = 1,
        /// Local z from the node towards the eye, y as near the camera's up as that allows.
        ARM_FACE_EYE_POINT = 2,
    };

    /// The settings of an auto-transform animable: what it copies and syncs.
    struct CAutoSettings
    {
        EnAutoRotateMode m_mode = ARM_NONE;
        bool m_zoomable = false;
        bool m_posZoomable = true;
    };

    /// Computes the node's pixel-sized, turned transform.
    class BRANNICK_API CAutoAnimable : public CViewPlacedAnimable, public CAutoSettings
    {
    public:
        explicit CAutoAnimable(CAutoTransformNode* owner);

        /// Copies the other's local matrix and, from another auto-transform animable, its
        /// zoomable switch, mode and position-zoomable switch.
        void Sync(CAnimable* other) override;
        /// The transform of the last update, with a device or without. With a device an
        /// update runs first when there was none yet or the node belongs to no scene (no pass
        /// updates it then); without one and before any update, the plain composition.
        const CMatrix4<float>* GetAbsoluteTransform(CGraphicsDevice* device) override;
        /// The per-frame computation from the device's view, projection and viewport (or the
        /// large-coordinate registry's current camera while its fix is on). Descendants are
        /// dirtied only when the result differs from the last one. A node at or behind the eye
        /// keeps the last result.
        void Update(CGraphicsDevice* device);

    private:
        bool m_updated = false;
    };

    CAutoTransformNode();
    /// Copies the group and the zoom scale; the copy gets an animable of its own with the
    /// same settings.
    CAutoTransformNode(const CAutoTransformNode& other);
    CAutoTransformNode& operator=(const CAutoTransformNode& other);

    void SetAutoRotateMode(EnAutoRotateMode mode);
    EnAutoRotateMode GetAutoRotateMode() const { return AutoAnimable().m_mode; }
    void SetZoomable(bool zoomable);
    bool IsZoomable() const { return AutoAnimable().m_zoomable; }
    void SetPosZoomable(bool zoomable);
    bool IsPosZoomable() const { return AutoAnimable().m_posZoomable; }

    /// The world size of one pixel at the node as the last update found it; 1 when zoomable,
    /// before the first update and when the node was at or behind the eye. Ray picks divide
    /// their constant tolerance by it below the node.
    float GetZoomScale() const { return m_zoomScale; }
    /// The next update overwrites it.
    void SetZoomScale(float scale) { m_zoomScale = scale; }

    /// Runs the per-frame update with the device's current matrices; the scene pass calls it
    /// for every node of its scene's pre-compute-transform set.
    void UpdateAutoTransform(CGraphicsDevice* device);

    void AcceptVisitor(CNodeVisitor* visitor) override;
    /// Keeps the node in exactly its scene's pre-compute-transform set.
    void SetScene(CScene* scene) override;
    /// Always fully inside: the box is in pixel units and says nothing about the view.
    bool CheckBoxInFrustum(const CFrustum& frustum, EnContainPos& position) override;
    using CGroupNode::CheckBoxInFrustum;

protected:
    ~CAutoTransformNode() override;

    CAutoAnimable& AutoAnimable() const { return static_cast<CAutoAnimable&>(*m_animable); }

    float m_zoomScale = 1.0f;
};

/// The form of an auto-transform node in a reference tree: it mirrors the source's children
/// as reference nodes and follows its transform and settings. Callers cannot change its
/// children. Holds a reference on the source.
class BRANNICK_API CRefAutoTransformNode : public CAutoTransformNode
{
public:
    /// Throws CErrorException for a null source.
    CRefAutoTransformNode(CAutoTransformNode* source, bool syncVisibility, bool syncPriority);
    CRefAutoTransformNode(const CRefAutoTransformNode&) = delete;
    CRefAutoTransformNode& operator=(const CRefAutoTransformNode&) = delete;

    CAutoTransformNode* GetSource() const { return m_source.get(); }
    bool IsSyncVisibility() const { return (m_syncFlags & RNO_SYNC_VISIBILITY) != 0; }
    bool IsSyncTransform() const { return (m_syncFlags & RNO_SYNC_TRANSFORM) != 0; }
    bool IsSyncPriority() const { return (m_syncFlags & RNO_SYNC_PRIORITY) != 0; }

    bool AddChild(CSceneNode*) override { return true; }
    bool RemoveChild(CSceneNode*) override { return true; }
    void Clear() override { }
    /// The reaction to the source's events.
    void Update(unsigned int event, void* data) override;

protected:
    /// Stops observing the source and releases it.
    ~CRefAutoTransformNode() override;
    /// The node's own transform changed: it stops following the source's.
    void NotifyRelativeTransformChanged() override;

private:
    void SyncTransform();

    CRefPtr<CAutoTransformNode> m_source;
    std::uint8_t m_syncFlags = 0;
};

} // namespace kbe
