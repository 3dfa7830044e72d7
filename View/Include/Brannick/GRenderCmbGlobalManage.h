#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>

#include <atomic>
#include <unordered_map>

namespace kbe {

class CRenderCmbManage;
class CRenderable;
class CScene;

/// The process-wide registry of render combining: the global switch without which nothing is
/// combined, one render-combine manager per scene, and the manager of the current view (the
/// one that packed or was edited last). Reached through
/// CSingleton<CRenderCmbGlobalManage>::GetInstance().
///
/// Holds a reference on each registered manager, normally the only one. Changed on the frame
/// thread only; cull workers look managers up and read the switch meanwhile.
class BRANNICK_API CRenderCmbGlobalManage
{
public:
    CRenderCmbGlobalManage(const CRenderCmbGlobalManage&) = delete;
    CRenderCmbGlobalManage& operator=(const CRenderCmbGlobalManage&) = delete;

    /// Off until the host switches it on.
    void SetIsEnableGlobalRenderCmb(bool enable) { m_globalEnabled = enable; }
    bool IsGlobalRenderCmbEnable() const { return m_globalEnabled; }

    /// The scene's manager; null for none or a null scene.
    CRenderCmbManage* FindRenderCmbManage(CScene* scene) const;
    /// Registers the manager for the scene. A scene keeps the first manager it was given: the
    /// reference taken on a refused one is released again, which frees a manager nobody else
    /// holds. Nothing when either is null.
    void AddRenderCmbManage(CScene* scene, CRenderCmbManage* manager);
    /// Clears and drops the scene's manager (it stops being the current one); nothing when it
    /// has none.
    void RemoveRenderCmbManage(CScene* scene);
    /// Switches combining off, clears and drops every manager and frees the combine scratch
    /// data.
    void Clear();
    /// A renderable being destroyed leaves the sets of every manager.
    void ForgetRenderable(CRenderable* renderable);

    /// Not counted.
    void SetCurrentViewRenderCmbManage(CRenderCmbManage* manager) { m_current = manager; }
    CRenderCmbManage* GetCurrentViewRenderCmbManage() const { return m_current; }

private:
    friend class CSingleton<CRenderCmbGlobalManage>;
    CRenderCmbGlobalManage();
    ~CRenderCmbGlobalManage();

    CRenderCmbManage* m_current = nullptr;
    std::unordered_map<CScene*, CRefPtr<CRenderCmbManage>> m_managers;
    std::atomic<bool> m_globalEnabled{false};
};

} // namespace kbe
