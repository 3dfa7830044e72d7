/*
 * Keeps named render passes and targets and draws frames from them, a frame possibly taking
 * several calls. Groups, walked from first to fourth, give the draw order. PreparePasses turns
 * them into a flat list of enabled passes and wires output passes to their targets; DrawPasses
 * works from that list, so a pass added or enabled later draws only after a rebuild. Ordinary
 * passes draw in a first sweep, second-sweep passes once those have finished. While a frame is
 * open the chain keeps a hold on the scene, and its observers turn camera and scene events into
 * notifications.
 */
#include <Brannick/GRenderPassChain.h>

#include "Core/GSceneFrameHold.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GCamera.h>
#include <Brannick/GComputerPass.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLight.h>
#include <Brannick/GLightingScheme.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GRenderPoolPass.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GShadowTechManager.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <sstream>

namespace kbe {

// ---- Observers ----------------------------------------------------------------------------

void CRenderPassChain::CCameraObserver::Update(unsigned int event, void* data)
{
    switch (event) {
    case CCamera::CE_CHANGED:
    case CCamera::CE_DIRTY:
        GetChain()->NotifyRequestRedraw();
        break;
    case CCamera::CE_ANIMATION_STEP:
        GetChain()->Notify(RPCE_CAMERA_ANIMATION_STEP, data);
        break;
    default:
        break;
    }
}

void CRenderPassChain::CSceneObserver::Update(unsigned int event, void* data)
{
    switch (event) {
    case SE_DIRTY:
        GetChain()->NotifyRequestRedraw();
        break;
    case SE_SHADOW_SWITCHED:
        // The light's setter is the caller: a chain that cannot carry the shadow (one light
        // at a time, no main pass) logs it and leaves the light without one.
        try {
            // The event's data must have been passed as a CLight pointer: the cast from void*
            // neither checks nor adjusts it. Only CErrorException stops here; other exceptions
            // travel on to the caller.
            GetChain()->GetShadowTechManager()->OnSwitchShadow(static_cast<CLight*>(data));
        } catch (const CErrorException& error) {
            CSingleton<CLogManager>::GetInstance().Log(error.GetErrorMessage(), LL_FAILED_OPERATION);
        }
        break;
    case SE_TEMP_DIRTY:
        GetChain()->NotifyTempDirty();
        break;
    case SE_CURSOR_DIRTY:
        GetChain()->NotityCursorDirty();
        break;
    default:
        break;
    }
}

// ---- Construction -------------------------------------------------------------------------

CRenderPassChain::CRenderPassChain(CGraphicsDevice* device)
    : m_device(device), m_shadowTechManager(std::make_unique<CShadowTechManager>(this)),
      m_cameraObserver(std::make_unique<CCameraObserver>(this)), m_sceneObserver(std::make_unique<CSceneObserver>(this))
{
    for (const auto group :
         {CRenderPass::RPG_FIRST, CRenderPass::RPG_SECOND, CRenderPass::RPG_THIRD, CRenderPass::RPG_FOURTH})
        m_groups.push_back(std::make_unique<CRenderPassGroup>(group));
    // The chain's address as text. Two chains alive at the same time cannot share an address, so
    // their suffixes differ even when their targets have equal names.
    std::wostringstream suffix;
    suffix << static_cast<const void*>(this);
    m_keySuffix = suffix.str();
}

CRenderPassChain::~CRenderPassChain()
{
    // Members go in an explicit order, not the reverse of their declaration. The helpers come
    // first, while the passes, targets and default scene still exist. Passes go before targets, so
    // DestroyTarget then finds no pass to detach.
    m_lightingScheme.reset();
    m_shadowTechManager.reset();
    m_postProcessManager.reset();
    m_gBufferManager.reset();
    // Detached from every camera and scene first, so that nothing reaches the observers or
    // the chain while the passes go (a scene released with its pass may notify as it dies);
    // the observers themselves outlive the passes, which still unwatch through them.
    m_cameraObserver->UnwatchAll();
    m_sceneObserver->UnwatchAll();
    DestroyAllRenderPass();
    DestroyAllRenderTarget();
    // A frame may still be unfinished here; without this call the chain's share of the scene hold
    // would stay open after the chain is gone.
    EndChainFrame();
    m_cameraObserver.reset();
    m_sceneObserver.reset();
    m_groups.clear();
    m_defaultScene.reset();
}

// ---- Passes -------------------------------------------------------------------------------

CRenderScenePass* CRenderPassChain::CreateRenderScenePass(const std::wstring& name,
                                                          CRenderPass::EnRenderPassGroup group)
{
    return AddRenderPass<CRenderScenePass>(name, group);
}

CRenderQuadPass* CRenderPassChain::CreateRenderQuadPass(const std::wstring& name, CRenderPass::EnRenderPassGroup group)
{
    return AddRenderPass<CRenderQuadPass>(name, group);
}

CRenderPoolPass* CRenderPassChain::CreateRenderPoolPass(const std::wstring& name, CRenderScenePass* owner,
                                                        CRenderPass::EnRenderPassGroup group)
{
    CheckNewName(m_passes, name);
    return AdoptRenderPass(std::make_unique<CRenderPoolPass>(this, name, owner, group), group);
}

CComputerPass* CRenderPassChain::CreateComputerPass(const std::wstring& name, CRenderPass::EnRenderPassGroup group)
{
    return AddRenderPass<CComputerPass>(name, group);
}

CRenderPass* CRenderPassChain::CreateInputPass(const std::wstring& name, CRenderPass::EnRenderPassGroup group)
{
    return AddRenderPass<CInputRenderPass>(name, group);
}

CRenderPass* CRenderPassChain::GetRenderPass(const std::wstring& name) const
{
    const auto found = m_passes.find(name);
    return found == m_passes.end() ? nullptr : found->second.get();
}

void CRenderPassChain::DestroyRenderPass(const std::wstring& name)
{
    const auto found = m_passes.find(name);
    if (found == m_passes.end())
        return;
    // Held in a local so that the pass outlives its removal from the groups, the active list and
    // the map. It dies on return, when those no longer point to it; the loop below still compares
    // against its address.
    const std::unique_ptr<CRenderPass> pass = std::move(found->second);
    for (const std::unique_ptr<CRenderPassGroup>& group : m_groups)
        group->RemoveRenderPass(pass.get());
    m_activePasses.erase(std::remove(m_activePasses.begin(), m_activePasses.end(), pass.get()), m_activePasses.end());
    m_passes.erase(found);
    // A pool pass must not draw the pool of a pass that is gone.
    for (const auto& [other, kept] : m_passes)
        if (auto* poolPass = dynamic_cast<CRenderPoolPass*>(kept.get());
            poolPass && poolPass->GetRenderPoolOwner() == pass.get())
            poolPass->SetRenderPoolOwner(nullptr);
}

void CRenderPassChain::DestroyAllRenderPass()
{
    m_activePasses.clear();
    for (const std::unique_ptr<CRenderPassGroup>& group : m_groups) {
        // extract takes the entry out of the map first and destroys the pass with the temporary
        // handle afterwards, so code run by the pass's destructor finds a map without it.
        for (CRenderPass* pass : group->GetRenderPasses())
            m_passes.extract(pass->GetPassName());
        group->RemoveAllRenderPass();
    }
    // Passes created with a group value the chain does not have belong to no group. Each
    // leaves the map before it goes: a pass may destroy its targets as it goes, which walks
    // the passes still kept.
    while (!m_passes.empty())
        m_passes.extract(m_passes.begin());
}

// ---- Targets ------------------------------------------------------------------------------

template <class Target>
Target* CRenderPassChain::KeepTarget(const std::wstring& name, Target* target)
{
    // A failed creation leaves no entry, so the name stays free for another try. emplace would
    // keep an existing entry, which is why the callers deal with a taken name beforehand.
    if (target)
        m_targets.emplace(name, target);
    return target;
}

CWindowTarget* CRenderPassChain::CreateRenderWindow(const std::wstring& name)
{
    CheckNewName(m_targets, name);
    CRenderTargetManager* manager = CRenderTargetManager::GetInstance();
    return KeepTarget(name, manager ? manager->CreateWindowTarget(m_device->Context(), name) : nullptr);
}

CTextureTarget* CRenderPassChain::CreateRenderTexture(const std::wstring& name, const CRenderTargetDesc& desc,
                                                      EnTextureType textureType, FrameBufferType bufferType, bool flag)
{
    CheckNewName(m_targets, name);
    CRenderTargetManager* manager = CRenderTargetManager::GetInstance();
    return KeepTarget(name,
                      manager ? manager->CreateTextureTarget(desc, ManagerKey(name), name, m_fboRenderTexture,
                                                             textureType, bufferType, flag)
                              : nullptr);
}

CMultiTarget* CRenderPassChain::CreateMultiRenderTarget(const std::wstring& name, const CRenderTargetDesc& desc,
                                                        bool withDepth)
{
    CheckNewName(m_targets, name);
    CRenderTargetManager* manager = CRenderTargetManager::GetInstance();
    const std::wstring key = ManagerKey(name);
    return KeepTarget(
        name, manager ? manager->CreateMultiTarget(desc, key, name, withDepth ? key + L"_depth" : L"") : nullptr);
}

COffscreenBufferTarget* CRenderPassChain::CreateOffscreenBufferTarget(const std::wstring& name,
                                                                      const CRenderTargetDesc& desc)
{
    // A taken name is not put through CheckNewName here. An existing offscreen buffer is returned
    // as it is, with the new description ignored; a name held by another type of target gives
    // null.
    if (CRenderTarget* existing = GetRenderTarget(name))
        return existing->GetType() == CRenderTarget::TARGET_OFFSCREEN_BUFFER
            ? static_cast<COffscreenBufferTarget*>(existing)
            : nullptr;
    CRenderTargetManager* manager = CRenderTargetManager::GetInstance();
    return KeepTarget(name, manager ? manager->CreateOffscreenBufferTarget(desc, name) : nullptr);
}

CRenderTarget* CRenderPassChain::GetRenderTarget(const std::wstring& name) const
{
    const auto found = m_targets.find(name);
    return found == m_targets.end() ? nullptr : found->second;
}

std::map<std::wstring, CRenderTarget*>::iterator
CRenderPassChain::DestroyTarget(std::map<std::wstring, CRenderTarget*>::iterator entry)
{
    // Pointers to the target in the passes and in m_outputTarget are cleared before the manager
    // destroys it. The loop walks the whole map, so disabled and ungrouped passes are covered too.
    // Without a manager only the entry is dropped. The returned iterator is the next entry, which
    // lets callers erase while they walk.
    CRenderTarget* target = entry->second;
    for (const auto& [name, pass] : m_passes)
        if (pass->GetRenderTarget() == target)
            pass->SetRenderTarget(nullptr);
    if (m_outputTarget == target)
        m_outputTarget = nullptr;
    if (CRenderTargetManager* manager = CRenderTargetManager::GetInstance())
        manager->DestoryRenderTarget(target);
    return m_targets.erase(entry);
}

void CRenderPassChain::DestroyRenderTarget(const std::wstring& name)
{
    const auto found = m_targets.find(name);
    if (found != m_targets.end())
        DestroyTarget(found);
}

void CRenderPassChain::DestroyAllRenderTarget()
{
    for (auto entry = m_targets.begin(); entry != m_targets.end();)
        entry = DestroyTarget(entry);
}

void CRenderPassChain::DestroyAllInactiveTargets()
{
    // A target is held when a pass in a group points to it, enabled or not. The output target gets
    // no special treatment: if it is in the map and no grouped pass points to it, it goes too and
    // m_outputTarget becomes null.
    std::vector<CRenderTarget*> held;
    for (const std::unique_ptr<CRenderPassGroup>& group : m_groups)
        for (CRenderPass* pass : group->GetRenderPasses())
            held.push_back(pass->GetRenderTarget());
    for (auto entry = m_targets.begin(); entry != m_targets.end();)
        entry =
            std::find(held.begin(), held.end(), entry->second) == held.end() ? DestroyTarget(entry) : std::next(entry);
}

void CRenderPassChain::SetOutputSize(int width, int height)
{
    m_outputWidth = width;
    m_outputHeight = height;
    UpdateVerticesOffset(width, height);
}

void CRenderPassChain::UpdateVerticesOffset(int width, int height)
{
    for (const auto& [name, pass] : m_passes)
        pass->UpdateVerticesOffset(m_device, width, height);
}

// ---- Frame --------------------------------------------------------------------------------

template <class Visit>
void CRenderPassChain::WireOutputPasses(Visit&& visit)
{
    // Walks from the last pass to the first, carrying the target that the next output pass met
    // must fill. Take scene, input A, quad, input B, overlay, where scene, quad and overlay are
    // output passes: the overlay gets the chain's output target, B makes the quad draw into B, and
    // A makes the scene draw into A. Each stage thus fills the input of the one after it.
    CRenderTarget* next = m_outputTarget;
    for (auto group = m_groups.rbegin(); group != m_groups.rend(); ++group) {
        const std::vector<CRenderPass*>& passes = (*group)->GetRenderPasses();
        for (auto entry = passes.rbegin(); entry != passes.rend(); ++entry) {
            CRenderPass* pass = *entry;
            // Skipped before its target is looked at, so a disabled input does not redirect the
            // passes before it.
            if (!pass->IsRenderPassEnabled())
                continue;
            if (pass->GetFlag() == CRenderPass::RPF_INPUT)
                next = pass->GetRenderTarget();
            if (pass->GetIsOutputPass())
                pass->SetRenderTarget(next);
            visit(pass);
        }
    }
}

void CRenderPassChain::PreparePasses(bool rebuild)
{
    if (!rebuild)
        return;
    m_activePasses.clear();
    m_usedTargets.clear();
    m_hasSecondSweepPass = false;
    // Starting as finished matters twice: the first second-sweep draw is told it begins a new
    // frame, and a chain without second-sweep passes can finish at all, since DrawPasses sets the
    // flag only for chains that have them.
    m_secondSweepFinished = true;
    WireOutputPasses([this](CRenderPass* pass) {
        if (pass->GetFlag() == CRenderPass::RPF_SECOND_SWEEP)
            m_hasSecondSweepPass = true;
        m_activePasses.push_back(pass);
        CRenderTarget* target = pass->GetRenderTarget();
        // Passes may share a target; it is listed once so that its resize callback runs once per
        // rebuild.
        if (target && std::find(m_usedTargets.begin(), m_usedTargets.end(), target) == m_usedTargets.end())
            m_usedTargets.push_back(target);
    });
    std::reverse(m_activePasses.begin(), m_activePasses.end());

    if (m_outputTarget) {
        m_outputWidth = int(m_outputTarget->GetWidth());
        m_outputHeight = int(m_outputTarget->GetHeight());
        UpdateVerticesOffset(m_outputWidth, m_outputHeight);
    }
    // While the output size is still unknown (-1 x -1) a callback that has seen no size
    // leaves its target alone, as -1 x -1 is the last size it starts from.
    for (CRenderTarget* target : m_usedTargets)
        if (CRenderTarget::CResizeCallback* resize = target->GetResizeCallback())
            (*resize)(target, m_outputWidth, m_outputHeight);
}

void CRenderPassChain::ReorganizeRenderPassChain()
{
    // Renews the wiring alone and leaves the active list as it was, so it suits changed targets
    // but not passes added or switched on.
    WireOutputPasses([](CRenderPass*) {});
}

void CRenderPassChain::OpenPassFrame()
{
    ++m_openPassFrames;
    UpdateSceneHold();
}

void CRenderPassChain::ClosePassFrame()
{
    --m_openPassFrames;
    UpdateSceneHold();
}

void CRenderPassChain::EndChainFrame()
{
    m_chainFrameOpen = false;
    UpdateSceneHold();
}

void CRenderPassChain::UpdateSceneHold()
{
    // Merges the chain's frame and the passes' frames into one hold. With the chain frame and two
    // pass frames open, Open has run once; ending the chain frame changes nothing, and Close runs
    // when the second pass frame ends. Each OpenPassFrame therefore needs its ClosePassFrame, or
    // the hold stays.
    const bool open = m_chainFrameOpen || m_openPassFrames > 0;
    if (open == m_sceneHeld)
        return;
    m_sceneHeld = open;
    if (open)
        CSceneFrameHold::Open();
    else
        CSceneFrameHold::Close();
}

void CRenderPassChain::DrawPasses(bool newFrame)
{
    if (newFrame) {
        m_chainFrameOpen = true;
        UpdateSceneHold();
    }
    CRenderTarget* lastOutputTarget = nullptr;
    bool metSecondSweepPass = false;
    bool lastOutputActive = false;
    bool allFinished = true;
    for (std::size_t i = 0; i < m_activePasses.size(); ++i) {
        CRenderPass* pass = m_activePasses[i];
        switch (pass->GetFlag()) {
        case CRenderPass::RPF_SECOND_SWEEP:
            metSecondSweepPass = true;
            break;
        case CRenderPass::RPF_INPUT: {
            CRenderTarget* target = pass->GetRenderTarget();
            // The last pass in the list counts as followed by one too, so no copy is made for an
            // input that nothing after it could read.
            const bool followedBySecondSweep =
                i + 1 == m_activePasses.size() || m_activePasses[i + 1]->GetFlag() == CRenderPass::RPF_SECOND_SWEEP;
            // In the wiring example the quad fills B only in the second sweep, yet an ordinary
            // overlay after B draws in this one. B is therefore given the colour of A, the last
            // output target, so that the overlay has the scene's picture to work with. Clearing
            // the flag stops further copies until another second-sweep pass is met.
            if (metSecondSweepPass && lastOutputActive && !followedBySecondSweep && target != lastOutputTarget &&
                target && lastOutputTarget) {
                lastOutputTarget->CopyToTarget(m_device, target, FBT_COLOUR, false, 0, 0);
                metSecondSweepPass = false;
            }
            break;
        }
        default:
            if (pass->GetIsOutputPass()) {
                lastOutputTarget = pass->GetRenderTarget();
                lastOutputActive = lastOutputActive || pass->GetActiveRender();
            }
            // The loop goes on after an unfinished pass, so one slow pass does not keep the others
            // from making progress.
            if (!pass->Draw(newFrame))
                allFinished = false;
            break;
        }
    }
    // Second-sweep passes wait for the first sweep to finish. The chain frame stays open
    // meanwhile, and a later call with newFrame false carries on.
    if (!m_activePasses.empty() && !allFinished)
        return;

    if (m_hasSecondSweepPass) {
        // With second-sweep passes Q1, Q2 and Q3, an unfinished Q2 ends the sweep: Q3 is skipped,
        // and the next sweep starts again at Q1, which is then told that no new frame begins.
        bool keepGoing = true;
        bool previousDrew = false;
        for (CRenderPass* pass : m_activePasses) {
            if (pass->GetFlag() == CRenderPass::RPF_SECOND_SWEEP) {
                if (keepGoing) {
                    keepGoing = pass->Draw(m_secondSweepFinished);
                    previousDrew = keepGoing;
                } else {
                    previousDrew = false;
                }
            } else if (pass->GetFlag() == CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP && previousDrew) {
                // This pass already drew in the first sweep and repeats its draw now that the
                // second-sweep pass before it has finished. previousDrew keeps its value here, so
                // several such passes in a row are all repeated.
                pass->Draw(newFrame);
            }
        }
        m_secondSweepFinished = keepGoing;
    }
    if (m_secondSweepFinished) {
        // The hold is released first, so listeners told of the finished frame run without the
        // chain's own share of it.
        EndChainFrame();
        NotifyFrameFinished();
    }
}

void CRenderPassChain::RenderAllPasses()
{
    for (const auto& [name, pass] : m_passes)
        pass->SetActiveRender(true);
}

void CRenderPassChain::SetOnlyRenderOverlays()
{
    for (const auto& [name, pass] : m_passes)
        pass->SetActiveRender(name == L"kbe_post_overlay_pass");
}

// ---- Settings -----------------------------------------------------------------------------

void CRenderPassChain::SetDirty()
{
    m_dirty = true;
    for (const std::unique_ptr<CRenderPassGroup>& group : m_groups)
        for (CRenderPass* pass : group->GetRenderPasses())
            pass->SetDirty();
}

void CRenderPassChain::SetMultiSamplesEnable(bool on)
{
    if (on == m_multiSamples)
        return;
    m_multiSamples = on;
    for (const std::unique_ptr<CRenderPassGroup>& group : m_groups)
        for (CRenderPass* pass : group->GetRenderPasses())
            if (pass->IsRenderPassEnabled() && pass->GetFlag() == CRenderPass::RPF_INPUT && pass->GetRenderTarget())
                pass->GetRenderTarget()->SetIsEnableMultiSamples(on);
}

void CRenderPassChain::SetLightingScheme(CLightingScheme* scheme)
{
    // Must come before the reset below: the chain owns the scheme, and resetting to the same
    // pointer would delete the one in use.
    if (scheme == m_lightingScheme.get())
        return;
    if (m_lightingScheme) {
        // Shadow passes of the default scene's lights are taken down while the old scheme still
        // exists. A null new scheme is allowed and leaves the chain without one.
        for (const auto& [name, light] : GetDefaultScene()->GetLights())
            if (m_shadowTechManager->GetShadowTechnique(light))
                m_shadowTechManager->DestroyShadowPasses(light);
        m_lightingScheme.reset();
    }
    m_lightingScheme.reset(scheme);
    for (const std::unique_ptr<CRenderPassGroup>& group : m_groups)
        for (CRenderPass* pass : group->GetRenderPasses())
            pass->SetLightingScheme(scheme);
}

CScene* CRenderPassChain::GetDefaultScene()
{
    // Made on first use and watched at once, so its changes request redraws from the start. After
    // SetDefaultScene(nullptr) the next call makes a new scene.
    if (!m_defaultScene) {
        m_defaultScene = new CScene;
        m_sceneObserver->Watch(m_defaultScene.get());
    }
    return m_defaultScene.get();
}

void CRenderPassChain::SetDefaultScene(CScene* scene)
{
    if (scene == m_defaultScene.get())
        return;
    // Held until the end: the old default scene may die when the chain lets it go.
    const CRefPtr<CScene> old = m_defaultScene;
    // Only scene passes that follow the default scene move to the new one. A null scene leaves
    // them with the scene they have.
    if (scene)
        for (const std::unique_ptr<CRenderPassGroup>& group : m_groups)
            for (CRenderPass* pass : group->GetRenderPasses())
                if (auto* scenePass = dynamic_cast<CRenderScenePass*>(pass);
                    scenePass && scenePass->GetUseDefaultScene())
                    scenePass->SetScene(scene);
    // The techniques belong to the old scene's lights, which may go with it.
    m_shadowTechManager->DestroyAllShadowPasses();
    m_sceneObserver->Unwatch(old.get());
    m_defaultScene = scene;
    m_sceneObserver->Watch(scene);
}

CPostProcessManager* CRenderPassChain::GetPostProcessTechManager()
{
    if (!m_postProcessManager)
        m_postProcessManager = std::make_unique<CPostProcessManager>(this);
    return m_postProcessManager.get();
}

CBufferManager* CRenderPassChain::GetGBufferManager()
{
    if (!m_gBufferManager)
        m_gBufferManager = std::make_unique<CBufferManager>(this);
    return m_gBufferManager.get();
}

std::uint64_t CRenderPassChain::GetManageredMemBytes() const
{
    // An estimate: map entries count without their node overhead, targets without their own
    // memory, and passes outside the groups are left out.
    std::uint64_t bytes = sizeof(*this);
    bytes += m_passes.size() * sizeof(decltype(m_passes)::value_type);
    bytes += m_targets.size() * sizeof(decltype(m_targets)::value_type);
    bytes += (m_activePasses.size() + m_groups.capacity()) * sizeof(void*);
    for (const std::unique_ptr<CRenderPassGroup>& group : m_groups)
        for (CRenderPass* pass : group->GetRenderPasses())
            bytes += pass->GetManageredMemBytes();
    return bytes;
}

} // namespace kbe
