#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

namespace kbe {

/// A visual node that shows two visual nodes as one: a shaded node and its wireframe node.
/// Their renderables are counted and handed out as the pair's (the shaded ones first); the
/// pair is bounded and ray-picked through the shaded node. Its own renderable list stays
/// empty: the two nodes keep their renderables and stay scene nodes of their own.
///
/// Holds a reference on both nodes. Either may be null only when none of the overridden
/// operations is called. The host's thread that edits the scene.
class BRANNICK_API CShadingWireframe : public CVisualNode
{
public:
    CShadingWireframe(CVisualNode* shading, CVisualNode* wireframe);
    /// The visual-node part and references on the same two nodes.
    CShadingWireframe(const CShadingWireframe& other);

    CRefPtr<CVisualNode>& GetShadingObject() { return m_shading; }
    CRefPtr<CVisualNode>& GetWireframeObject() { return m_wireframe; }

    /// The shaded node's box.
    const CBox3<float>& GetBoundingBox() override;
    /// On the shaded node, then on the wireframe node.
    void SetBoundingBox(const CBox3<float>& box) override;
    /// On the shaded node, then on the wireframe node; the pair's own box stays and no event
    /// is sent.
    void DirtyBoundingBox() override;
    std::uint32_t GetRenderableCount() const override;
    /// The shaded node's renderable i below its count, else the wireframe node's renderable
    /// i minus that count; null past both.
    CRenderable* GetRenderable(std::uint32_t index) const override;
    /// The shaded node's test: only the shaded geometry is picked.
    bool HitTest(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance) override;
    using CVisualNode::HitTest;
    /// The shaded node's five-argument test without a filter. The five-argument form is the
    /// visual node's: the pair's box, then the renderables of both nodes.
    virtual bool HitTestEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                           float tolerancePerDistance);
    using CVisualNode::HitTestEX;

protected:
    ~CShadingWireframe() override = default;

private:
    CRefPtr<CVisualNode> m_shading;
    CRefPtr<CVisualNode> m_wireframe;
};

} // namespace kbe
