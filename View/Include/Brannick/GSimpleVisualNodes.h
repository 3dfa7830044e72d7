#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

class CPrimitiveRenderable;

/// A visual node that owns exactly one primitive renderable and refuses to take or give up
/// any other: the base of the engine's simple shape nodes, and the wrapper of renderables
/// other nodes build themselves. The renderable's reference lives in the visual node's list;
/// the field is a plain pointer to it. Frame thread only.
class BRANNICK_API CSimpleVisualNode : public CVisualNode
{
public:
    /// A new renderable of positions and normals, no texture-coordinate set, in main memory.
    CSimpleVisualNode();
    /// Takes the renderable the caller built (null: the node has none).
    explicit CSimpleVisualNode(CPrimitiveRenderable* renderable);

    CPrimitiveRenderable* getPrimitiveRenderable() const { return m_renderable; }
    CPrimitiveRenderable* GetOnlyRenderable() const { return m_renderable; }
    bool GetIsGenIndex() const { return m_isGenIndex; }
    bool GetIsGenTextureCoord() const { return m_isGenTextureCoord; }

protected:
    ~CSimpleVisualNode() override;

    CPrimitiveRenderable* m_renderable = nullptr;
    bool m_isGenIndex = false;
    bool m_isGenTextureCoord = false;

private:
    // The one renderable is fixed: each of these throws CErrorException.
    void AddRenderable(CRenderable* renderable) override;
    void RemoveRenderable(CRenderable* renderable) override;
    void RemoveAll() override;
};

} // namespace kbe
