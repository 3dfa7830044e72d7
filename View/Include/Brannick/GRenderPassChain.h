#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderPass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GTexture.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/GSubject.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kbe {

class CBufferManager;
class CCamera;
class CComputerPass;
class CGraphicsDevice;
class CLightingScheme;
class CPostProcessManager;
class CRenderPoolPass;
class CRenderQuadPass;
class CRenderScenePass;
class CScene;
class CShadowTechManager;

/// What draws a frame: named render targets and named render passes in four pass groups,
/// built once by the host over its graphics device. Every frame the host calls
/// PreparePasses(true), which lays the enabled passes out in group and creation order and
/// wires the output passes to their targets, then DrawPasses(true) and DrawPasses(false)
/// until the chain tells its observers that the frame is finished (RPCE_FRAME_FINISHED).
///
/// The chain owns its passes, its lighting scheme and its technique managers; its targets
/// are the target manager's, kept here by name. Camera and scene changes reach it through
/// its two observers, which it passes on to its own observers as its events (EnChainEvent).
/// Not copyable. Frame thread only: the observers are called on the thread that changes the
/// camera or scene.
class BRANNICK_API CRenderPassChain : public GSubject
{
public:
    /// The chain's notifications; the data is the chain, except for the camera animation
    /// step, which passes the camera's data on.
    enum EnChainEvent : unsigned int
    {
        RPCE_REDRAW_REQUESTED = 0,
        RPCE_FRAME_FINISHED = 1,
        RPCE_CAMERA_ANIMATION_STEP = 2,
        RPCE_TEMP_DIRTY = 3,
        RPCE_CURSOR_DIRTY = 4
    };

    /// Kept for the screen-space techniques; the chain does not read it.
    enum EnScreenBufferTechniqueState : std::int32_t
    {
        SBTS_NONE = 0
    };

    /// Watches subjects for its chain. A subject is watched as often as it is asked to be
    /// (Watch and Unwatch pair up): the observer stays attached, and holds a reference on
    /// the subject, until the last Unwatch, so a subject watched by the chain never outlives
    /// the attachment and the chain detaches from all of them before it goes.
    template <class Subject>
    class CSubjectWatch : public IObserver
    {
    public:
        explicit CSubjectWatch(CRenderPassChain* chain) : m_chain(chain) { }
        CSubjectWatch(const CSubjectWatch&) = delete;
        CSubjectWatch& operator=(const CSubjectWatch&) = delete;
        ~CSubjectWatch() override { UnwatchAll(); }

        /// Null does nothing.
        void Watch(Subject* subject);
        /// Null, or a subject not watched, does nothing.
        void Unwatch(Subject* subject);
        /// Detaches from every subject and lets them go.
        void UnwatchAll();
        /// How often the subject is watched.
        int GetWatchCount(const Subject* subject) const;

        CRenderPassChain* GetChain() const { return m_chain; }

    private:
        CRenderPassChain* m_chain;
        std::vector<std::pair<CRefPtr<Subject>, int>> m_watched;
    };

    /// Attached by scene passes to their cameras: CE_CHANGED and CE_DIRTY request a redraw,
    /// CE_ANIMATION_STEP passes the animation step on.
    class BRANNICK_API CCameraObserver : public CSubjectWatch<CCamera>
    {
    public:
        using CSubjectWatch::CSubjectWatch;
        void Update(unsigned int event, void* data) override;
    };

    /// Attached to the default scene and by scene passes to their scenes: SE_DIRTY,
    /// SE_TEMP_DIRTY and SE_CURSOR_DIRTY become RPCE_REDRAW_REQUESTED, RPCE_TEMP_DIRTY and
    /// RPCE_CURSOR_DIRTY; SE_SHADOW_SWITCHED goes to the shadow technique manager.
    class BRANNICK_API CSceneObserver : public CSubjectWatch<CScene>
    {
    public:
        using CSubjectWatch::CSubjectWatch;
        void Update(unsigned int event, void* data) override;
    };

    /// Creates the four pass groups, the observers and the shadow technique manager. The
    /// device is the host's and outlives the chain.
    explicit CRenderPassChain(CGraphicsDevice* device);
    CRenderPassChain(const CRenderPassChain&) = delete;
    CRenderPassChain& operator=(const CRenderPassChain&) = delete;
    /// Deletes the lighting scheme and the managers, detaches from every camera and scene,
    /// then destroys the passes, the targets and the default scene.
    ~CRenderPassChain() override;

    CGraphicsDevice* GetGraphicsDevice() const { return m_device; }

    // ---- Passes ---------------------------------------------------------------------------
    // Each creator throws CErrorException ("已经存在同名的对象") for a name the chain holds
    // already; the pass gets the chain's device and goes to the end of its group (a group
    // value outside 0 to 3 leaves it in none: found by name, never laid out or drawn).

    CRenderScenePass* CreateRenderScenePass(const std::wstring& name, CRenderPass::EnRenderPassGroup group);
    CRenderQuadPass* CreateRenderQuadPass(const std::wstring& name, CRenderPass::EnRenderPassGroup group);
    /// Draws the render pool the owner scene pass prepared once more.
    CRenderPoolPass* CreateRenderPoolPass(const std::wstring& name, CRenderScenePass* owner,
                                          CRenderPass::EnRenderPassGroup group);
    CComputerPass* CreateComputerPass(const std::wstring& name, CRenderPass::EnRenderPassGroup group);
    /// A CInputRenderPass.
    CRenderPass* CreateInputPass(const std::wstring& name, CRenderPass::EnRenderPassGroup group);
    CRenderPass* GetRenderPass(const std::wstring& name) const;
    bool HasRenderPass(const std::wstring& name) const { return m_passes.count(name) != 0; }
    /// Deletes the pass and takes it out of its group and of the active list; pool passes that
    /// drew its pool are left without owner. An unknown name does nothing.
    void DestroyRenderPass(const std::wstring& name);
    /// Deletes every pass (group by group, then those in no group).
    void DestroyAllRenderPass();

    // ---- Targets --------------------------------------------------------------------------
    // Each creator throws CErrorException ("已经存在同名的对象") for a name the chain holds
    // already, makes the target through the target manager and keeps it under the name;
    // without a manager, or when the backend makes nothing, it answers null and keeps
    // nothing.

    CWindowTarget* CreateRenderWindow(const std::wstring& name);
    /// The texture is named after the target and the chain; the target renders with frame
    /// buffers as GetFBORenderTextureEnable says.
    CTextureTarget* CreateRenderTexture(const std::wstring& name, const CRenderTargetDesc& desc,
                                        EnTextureType textureType, FrameBufferType bufferType, bool flag);
    /// With depth, the depth buffer is a texture too.
    CMultiTarget* CreateMultiRenderTarget(const std::wstring& name, const CRenderTargetDesc& desc, bool withDepth);
    /// A name the chain holds answers that target when it is an off-screen buffer (null when
    /// it is of another kind) and creates nothing.
    COffscreenBufferTarget* CreateOffscreenBufferTarget(const std::wstring& name, const CRenderTargetDesc& desc);
    CRenderTarget* GetRenderTarget(const std::wstring& name) const;
    bool HasRenderTarget(const std::wstring& name) const { return m_targets.count(name) != 0; }
    // Destroying a target lets the manager's reference go (without a manager the target is
    // only forgotten); passes that drew into it have no target afterwards, and the output
    // target is cleared when it was that one.
    void DestroyRenderTarget(const std::wstring& name);
    void DestroyAllRenderTarget();
    /// Destroys every target that no pass holds, enabled or not.
    void DestroyAllInactiveTargets();
    /// Stores the target of that name, or null.
    void SetOutputTarget(const std::wstring& name) { m_outputTarget = GetRenderTarget(name); }
    void SetOutputTarget(CRenderTarget* target) { m_outputTarget = target; }
    CRenderTarget* GetOutputTarget() const { return m_outputTarget; }
    /// Stores the size and tells every pass of it.
    void SetOutputSize(int width, int height);
    int GetOutputWidth() const { return m_outputWidth; }
    int GetOutputHeight() const { return m_outputHeight; }

    // ---- Frame ----------------------------------------------------------------------------

    /// With rebuild: the active list becomes the enabled passes in group and creation order;
    /// output passes draw into the output target, or into the target of the first input
    /// pass after them; the output size follows the output target; and every target in use
    /// resizes itself to the output size through its resize callback. Without rebuild
    /// nothing happens.
    void PreparePasses(bool rebuild);
    /// Draws the active passes: the first sweep over every pass but input and second-sweep
    /// passes, then, when all of them finished, the second sweep; the frame is finished
    /// (RPCE_FRAME_FINISHED) when that has finished too.
    ///
    /// A frame holds the scene lock from DrawPasses(true), or a scene pass's new frame, until
    /// it is finished, or ended by the scene passes' OnFrameEnd: a host thread's edit under the
    /// lock waits for the frame's end, so it never meets a cull, a draw or a walk of the
    /// first-frame index, also between the budgeted draws of a split frame. Meanwhile what a
    /// scene node, renderable or state set lets go of its last reference stays alive until the
    /// frame is finished: the frame thread itself may edit between its draws, under
    /// CScene::CLocker, which first lets a prepare worker's step end. Each frame takes
    /// the lock once. Frame thread only; it must not wait for a thread that waits for the lock
    /// while its frame is unfinished.
    void DrawPasses(bool newFrame);
    /// Wires the output passes to their targets again without laying the passes out.
    void ReorganizeRenderPassChain();
    const std::vector<CRenderPass*>& GetActivePasses() const { return m_activePasses; }
    /// Every pass draws.
    void RenderAllPasses();
    /// Only the pass "kbe_post_overlay_pass" draws.
    void SetOnlyRenderOverlays();
    /// Does nothing.
    void SetOnlyRenderCursor() { }

    // ---- Events ---------------------------------------------------------------------------

    void NotifyRequestRedraw() { Notify(RPCE_REDRAW_REQUESTED, this); }
    void NotifyFrameFinished() { Notify(RPCE_FRAME_FINISHED, this); }
    void NotifyTempDirty() { Notify(RPCE_TEMP_DIRTY, this); }
    void NotityCursorDirty() { Notify(RPCE_CURSOR_DIRTY, this); }
    CCameraObserver* GetCameraObserver() const { return m_cameraObserver.get(); }
    CSceneObserver* GetSceneObserver() const { return m_sceneObserver.get(); }

    // ---- Settings -------------------------------------------------------------------------

    bool IsDirty() const { return m_dirty; }
    /// Also sets every pass of every group dirty.
    void SetDirty();
    /// The chain's flag only; the passes keep theirs.
    void ClearDirty() { m_dirty = false; }
    bool GetMultiSamplesEnable() const { return m_multiSamples; }
    /// A change goes to the targets of the enabled input passes.
    void SetMultiSamplesEnable(bool on);
    /// Takes the scheme over (null: none) and hands it to every pass; the previous one is
    /// deleted after the shadow passes of the default scene's lights are destroyed.
    void SetLightingScheme(CLightingScheme* scheme);
    CLightingScheme* GetLightingScheme() const { return m_lightingScheme.get(); }
    /// Created and watched on first use.
    CScene* GetDefaultScene();
    /// Scene passes that use the default scene follow a new non-null one.
    void SetDefaultScene(CScene* scene);

    /// The frame budget the scene passes hand their renderers.
    unsigned int GetMinFramePerSecond() const { return m_minFramePerSecond; }
    void SetMinFramePerSecond(unsigned int fps) { m_minFramePerSecond = fps; }
    unsigned int GetMinRenderVertexCount() const { return m_minRenderVertexCount; }
    void SetMinRenderVertexCount(unsigned int count) { m_minRenderVertexCount = count; }
    /// Handed to cull visitors and render pools by the scene passes; only the host changes it.
    unsigned int GetTraversalNumber() const { return m_traversalNumber; }
    void IncreaseTraversalNumber() { ++m_traversalNumber; }
    bool IsUseGroupedRendering() const { return m_groupedRendering; }
    void SetIsUseGroupedRendering(bool on) { m_groupedRendering = on; }
    int GetGroupedRenderingfirstDrawNum() const { return m_groupedFirstDrawNum; }
    void SetGroupedRenderingfirstDrawNum(int count) { m_groupedFirstDrawNum = count; }
    /// On: scene passes that draw neither grouped nor on the prepare worker draw through a
    /// render tree, which applies each program, render state and texture set once for all
    /// the renderables beneath it; taken at every new frame.
    bool IsUseRenderTree() const { return m_renderTree; }
    void SetIsUseRenderTree(bool on) { m_renderTree = on; }
    /// Handed to every texture target the chain creates.
    bool GetFBORenderTextureEnable() const { return m_fboRenderTexture; }
    void SetFBORenderTextureEnable(bool on) { m_fboRenderTexture = on; }
    EnScreenBufferTechniqueState GetScreenBufferTechniqueState() const { return m_screenBufferState; }
    void SetScreenBufferTechniqueState(EnScreenBufferTechniqueState state) { m_screenBufferState = state; }

    const std::vector<std::unique_ptr<CRenderPassGroup>>& GetRenderPassGroupVector() const { return m_groups; }
    CShadowTechManager* GetShadowTechManager() const { return m_shadowTechManager.get(); }
    /// Created on first use.
    CPostProcessManager* GetPostProcessTechManager();
    CBufferManager* GetGBufferManager();

    std::uint64_t GetManageredMemBytes() const;

protected:
    /// Every creation of a pass: the name check, construction with (this chain, name, group,
    /// extra arguments), the chain's device, the group and the name map.
    template <class Pass, class... Args>
    Pass* AddRenderPass(const std::wstring& name, CRenderPass::EnRenderPassGroup group, Args&&... args);
    /// The steps after construction: the chain's device, the group and the name map, for a
    /// pass made under a name the chain does not hold.
    template <class Pass>
    Pass* AdoptRenderPass(std::unique_ptr<Pass> pass, CRenderPass::EnRenderPassGroup group);
    /// Tells every pass of the output size.
    void UpdateVerticesOffset(int width, int height);

private:
    /// Scene passes count the frames they prepare, also when the host draws them without
    /// DrawPasses, and end the chain's frame in OnFrameEnd.
    friend class CRenderScenePass;

    /// A scene pass has prepared a frame, or its frame is finished or ended.
    void OpenPassFrame();
    void ClosePassFrame();
    /// The frame DrawPasses(true) began is over.
    void EndChainFrame();
    /// Holds the scenes while a frame of the chain or of one of its scene passes is open, and
    /// lets them go once none is.
    void UpdateSceneHold();

    /// Throws for a name the chain holds as a pass or target (as the map says).
    template <class Map>
    static void CheckNewName(const Map& map, const std::wstring& name);
    /// The target manager's key of a target the chain names.
    std::wstring ManagerKey(const std::wstring& name) const { return name + m_keySuffix; }
    /// Keeps a target the manager made; null stays null and is not kept.
    template <class Target>
    Target* KeepTarget(const std::wstring& name, Target* target);
    /// Forgets the target of the entry, lets the manager destroy it, and unhooks the passes
    /// and the output from it; answers the next entry.
    std::map<std::wstring, CRenderTarget*>::iterator
    DestroyTarget(std::map<std::wstring, CRenderTarget*>::iterator entry);
    /// The output passes' targets, walking the enabled passes from the last to the first;
    /// every laid-out pass goes to visit.
    template <class Visit>
    void WireOutputPasses(Visit&& visit);

    CGraphicsDevice* m_device;
    CRefPtr<CScene> m_defaultScene;
    std::unique_ptr<CLightingScheme> m_lightingScheme;
    std::unique_ptr<CShadowTechManager> m_shadowTechManager;
    std::unique_ptr<CPostProcessManager> m_postProcessManager;
    std::unique_ptr<CBufferManager> m_gBufferManager;
    unsigned int m_minFramePerSecond = 0;
    unsigned int m_minRenderVertexCount = 0;
    int m_outputWidth = -1;
    int m_outputHeight = -1;
    unsigned int m_traversalNumber = 0;
    std::vector<std::unique_ptr<CRenderPassGroup>> m_groups;
    std::map<std::wstring, std::unique_ptr<CRenderPass>> m_passes;
    std::map<std::wstring, CRenderTarget*> m_targets;
    std::vector<CRenderPass*> m_activePasses;
    /// Reused by PreparePasses: the distinct targets of the laid-out passes.
    std::vector<CRenderTarget*> m_usedTargets;
    CRenderTarget* m_outputTarget = nullptr;
    bool m_multiSamples = true;
    bool m_fboRenderTexture = true;
    bool m_hasSecondSweepPass = false;
    bool m_secondSweepFinished = true;
    bool m_dirty = true;
    /// The frame's hold on the scene graph, while DrawPasses' frame or a scene pass's is open.
    bool m_sceneHeld = false;
    bool m_chainFrameOpen = false;
    int m_openPassFrames = 0;
    EnScreenBufferTechniqueState m_screenBufferState = SBTS_NONE;
    std::unique_ptr<CCameraObserver> m_cameraObserver;
    std::unique_ptr<CSceneObserver> m_sceneObserver;
    bool m_groupedRendering = false;
    int m_groupedFirstDrawNum = 10000;
    bool m_renderTree = false;
    /// Makes the target manager's keys of this chain's textures unique.
    std::wstring m_keySuffix;
};

// ---- Templates ----------------------------------------------------------------------------

template <class Subject>
void CRenderPassChain::CSubjectWatch<Subject>::Watch(Subject* subject)
{
    if (!subject)
        return;
    for (auto& [watched, count] : m_watched)
        if (watched.get() == subject) {
            ++count;
            return;
        }
    m_watched.emplace_back(CRefPtr<Subject>(subject), 1);
    subject->Attach(this);
}

template <class Subject>
void CRenderPassChain::CSubjectWatch<Subject>::Unwatch(Subject* subject)
{
    for (auto entry = m_watched.begin(); entry != m_watched.end(); ++entry)
        if (entry->first.get() == subject) {
            if (--entry->second == 0) {
                subject->Detach(this);
                // The reference goes last: the subject may die with it.
                CRefPtr<Subject> last = std::move(entry->first);
                m_watched.erase(entry);
            }
            return;
        }
}

template <class Subject>
void CRenderPassChain::CSubjectWatch<Subject>::UnwatchAll()
{
    std::vector<std::pair<CRefPtr<Subject>, int>> watched = std::move(m_watched);
    m_watched.clear();
    for (auto& entry : watched)
        entry.first->Detach(this);
}

template <class Subject>
int CRenderPassChain::CSubjectWatch<Subject>::GetWatchCount(const Subject* subject) const
{
    for (const auto& [watched, count] : m_watched)
        if (watched.get() == subject)
            return count;
    return 0;
}

template <class Map>
void CRenderPassChain::CheckNewName(const Map& map, const std::wstring& name)
{
    if (map.count(name) != 0)
        KBE_THROW(L"已经存在同名的对象");
}

template <class Pass, class... Args>
Pass* CRenderPassChain::AddRenderPass(const std::wstring& name, CRenderPass::EnRenderPassGroup group, Args&&... args)
{
    CheckNewName(m_passes, name);
    return AdoptRenderPass(std::make_unique<Pass>(this, name, group, std::forward<Args>(args)...), group);
}

template <class Pass>
Pass* CRenderPassChain::AdoptRenderPass(std::unique_ptr<Pass> pass, CRenderPass::EnRenderPassGroup group)
{
    pass->SetGraphicsDevice(m_device);
    for (const std::unique_ptr<CRenderPassGroup>& passGroup : m_groups)
        if (passGroup->GetGroupName() == group) {
            passGroup->AddRenderPass(pass.get());
            break;
        }
    Pass* adopted = pass.get();
    m_passes.emplace(adopted->GetPassName(), std::move(pass));
    return adopted;
}

} // namespace kbe
