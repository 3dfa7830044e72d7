#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

class CPrimitiveRenderable;

/// A visual node that owns exactly one primitive renderable and refuses to take or give up
/// any other: the base of the simple shape nodes, and the holder of geometry that 2D elements
/// build themselves.
///
/// The renderable's reference is held by the visual node's list. Frame thread, or the host
/// thread that edits the scene.
class BRANNICK_API CSimpleVisualNode : public CVisualNode
{
public:
    /// With a new renderable of positions and normals, no texture-coordinate set, in main
    /// memory.
    CSimpleVisualNode();
    /// With the given renderable, which must not be null.
    explicit CSimpleVisualNode(CPrimitiveRenderable* renderable);

    CPrimitiveRenderable* getPrimitiveRenderable() const { return m_renderable; }
    CPrimitiveRenderable* GetOnlyRenderable() const { return m_renderable; }
    bool GetIsGenIndex() const { return m_genIndex; }
    bool GetIsGenTextureCoord() const { return m_genTextureCoord; }

protected:
    ~CSimpleVisualNode() override;

    CPrimitiveRenderable* m_renderable;
    bool m_genIndex = false;
    bool m_genTextureCoord = false;

private:
    // The one renderable stays: each throws CErrorException.
    void AddRenderable(CRenderable* renderable) override;
    void RemoveRenderable(CRenderable* renderable) override;
    void RemoveAll() override;
};

} // namespace kbe
