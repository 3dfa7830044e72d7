#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <cstdint>
#include <set>

namespace kbe {

class CRenderCmbTree;
class CRenderable;
class CScene;

/// The render-combine manager of one scene: merges the scene's small renderables into combine
/// packages and keeps the combine tree that the scene pass may draw instead of the scene
/// root. So far it holds the switches that nodes read; the render-combine subsystem gives it
/// its pending renderables, its packer and its tree.
///
/// Reference counted; the registry (CRenderCmbGlobalManage) holds it. Frame thread.
class BRANNICK_API CRenderCmbManage : public CReferenced
{
public:
    CRenderCmbManage();

    /// Combining for this manager; off until switched on.
    void SetIsEnableRenderCmb(bool enable) { m_enabled = enable; }
    bool IsRenderCmbEnable() const { return m_enabled; }
    /// Whether a first pack has run.
    bool IsOnRenderableCombineMode() const { return m_combineMode; }
    /// Draw the combine tree instead of the scene root; on by default.
    void SetIsEnableCullSceneOptimization(bool enable) { m_cullSceneOptimization = enable; }
    bool IsEnableCullSceneOptimization() const { return m_cullSceneOptimization; }
    /// The frame's combining step, run by the scene pass before it culls (with false). Nothing
    /// is pending to combine until the render-combine subsystem gives the manager its packer.
    void UpdateRenderCmbProcess(bool) { }
    /// Null until combining has built a tree.
    CRenderCmbTree* GetRenderCmbTree() const { return m_tree.get(); }

    /// The scenes whose renderables this manager combines; a scene is served once.
    void SetScene(CScene* scene) { m_scenes.insert(scene); }
    bool FindScene(CScene* scene) const { return m_scenes.count(scene) != 0; }
    /// The renderables waiting to be combined; each waits once. Not counted.
    void RequestRenderable(CRenderable* renderable) { m_pending.insert(renderable); }
    void UnrequestRenderable(CRenderable* renderable) { m_pending.erase(renderable); }
    /// One more renderable was added to a served scene.
    void UpdateNewAddRenderableNum() { ++m_newAddRenderableNum; }
    /// The tree must be built again.
    void DirtyRenderCmbTree() { m_treeDirty = true; }
    bool IsRenderCmbTreeDirty() const { return m_treeDirty; }

protected:
    ~CRenderCmbManage() override;

    bool m_enabled = false;
    bool m_combineMode = false;
    bool m_cullSceneOptimization = true;
    CRefPtr<CRenderCmbTree> m_tree;
    std::set<CScene*> m_scenes;
    std::set<CRenderable*> m_pending;
    std::uint64_t m_newAddRenderableNum = 0;
    bool m_treeDirty = false;
};

} // namespace kbe
