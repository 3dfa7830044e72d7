#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

namespace kbe {

class CSceneNode;

/// The base of everything that can be drawn. It belongs to at most one scene node, which
/// gives it its place in the world. Reference counted; frame thread, or a host thread that
/// edits the scene.
class BRANNICK_API CRenderable : public CReferenced
{
public:
    CRenderable();
    /// Leaves the large-coordinate registry, which knows renderables by address.
    ~CRenderable() override;

    /// The node that holds the renderable, or null; not counted.
    CSceneNode* GetSceneNode() const { return m_sceneNode; }
    void SetSceneNode(CSceneNode* node) { m_sceneNode = node; }

private:
    CSceneNode* m_sceneNode = nullptr;
};

} // namespace kbe
