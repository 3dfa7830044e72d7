#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CMatrix4.h>

namespace kbe {

class CGraphicsDevice;
class CSceneNode;
class CStateSet;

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

    /// The renderable's own state set, or null; the renderable holds a reference.
    virtual CStateSet* GetStateSet() const { return m_stateSet.get(); }
    virtual void SetStateSet(CStateSet* stateSet);
    /// The state set the renderable is drawn with at a level of detail (0, or 0xFFFB to
    /// 0xFFFF); may be null.
    virtual CStateSet* GetRenderingStateSet(unsigned short level);
    /// The renderable's world matrix, or null when it has none (the identity); the pointer
    /// stays valid while the renderable is unchanged.
    virtual const CMatrix4<float>* GetWorldTransform(CGraphicsDevice* device);
    /// Whether the vertex data carries tangents.
    virtual bool HasTangent() const { return false; }
    /// Whether the renderable is drawn as an instance batch.
    virtual bool IsInstancedRenderable() const { return false; }

    /// With the large-coordinate fix on and the renderable's node (the renderable itself
    /// without a node) re-based in the registry: writes the world matrix (the identity for
    /// null) moved to the registry camera's reference origin into out and sets applies; the
    /// matrix is kept in the object's record and recomputed only when force is set or the
    /// origin moved. Otherwise applies is false and out is left alone.
    void GetLargeCoordsWorldMatrix(bool force, bool& applies, CMatrix4<float>& out, const CMatrix4<float>* world);

private:
    CSceneNode* m_sceneNode = nullptr;
    CRefPtr<CStateSet> m_stateSet;
};

} // namespace kbe
