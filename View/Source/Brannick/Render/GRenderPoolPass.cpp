/*
 * Draws the render queue of another scene pass, the owner, a second time with this pass's own
 * effect scheme, renderer and target. The queue is shared, not copied: at the start of a frame its
 * entries get new state sets and are sorted again, so the owner must have finished with them. The
 * renderer may run out of time, and later calls then resume the same frame.
 */
#include <Brannick/GRenderPoolPass.h>

#include <Brannick/GCamera.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLightingScheme.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GRenderable.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>

namespace kbe {

CRenderPoolPass::CRenderPoolPass(CRenderPassChain* chain, const std::wstring& name, CRenderScenePass* owner,
                                 EnRenderPassGroup group)
    : CRenderPass(chain, name, group), m_owner(owner), m_renderer(new CRenderQueueRenderer)
{
    SetClearBuffers(FBT_COLOUR | FBT_DEPTH | FBT_STENCIL);
}

CRenderPoolPass::~CRenderPoolPass() = default;

void CRenderPoolPass::SetRenderPoolRenderer(CRenderPoolRenderer* renderer)
{
    if (!renderer)
        KBE_THROW(L"A pool pass needs a renderer to draw with.");
    m_renderer = renderer;
}

CRenderQueue* CRenderPoolPass::OwnerQueue()
{
    // Needs a non-null owner. The refusal is logged once, not on each draw, and may be logged
    // again only after the owner has had a render queue in between.
    if (auto* queue = dynamic_cast<CRenderQueue*>(m_owner->GetRenderPool())) {
        m_refusalLogged = false;
        return queue;
    }
    if (!m_refusalLogged)
        CSingleton<CLogManager>::GetInstance().Log(L"Pool pass " + GetPassName() + L" draws nothing: its owner " +
                                                       m_owner->GetPassName() + L" does not draw from a render queue.",
                                                   LL_FAILED_OPERATION);
    m_refusalLogged = true;
    return nullptr;
}

void CRenderPoolPass::ResolveStateSets(CRenderQueue* queue) const
{
    // The end group is inclusive and capped at the queue's last group. The new state sets
    // overwrite those already stored in the shared entries.
    const int last = std::min(m_renderer->GetEndRenderGroupId(), int(CRenderQueue::c_groupCount) - 1);
    for (int id = 0; id <= last; ++id) {
        CRenderableGroup* group = queue->GetRenderableGroup(id);
        for (int i = 0, count = group->GetQueuedRenderableCount(); i < count; ++i) {
            QueuedRenderable& entry = group->GetQueuedRenderable(i);
            entry.stateSet = entry.renderable->GetRenderingStateSet(0);
        }
    }
}

bool CRenderPoolPass::Draw(bool newFrame)
{
    // A start put off below stays pending: Draw(true) returns false while the owner is busy, and a
    // later Draw(false) begins the frame. A finished frame is not drawn again until the next new
    // one.
    if (newFrame)
        m_frameStartPending = true;
    else if (m_drawFinished)
        return true;
    CRenderQueue* queue = m_owner ? OwnerQueue() : nullptr;
    // Nothing to draw counts as finished, since false would keep the chain from ending its frame.
    if (!queue) {
        m_frameStartPending = false;
        m_drawFinished = true;
        return true;
    }
    if (GetActiveRender() && !m_owner->GetCamera())
        KBE_THROW(L"A pool pass draws only once its owner has a camera.");
    // Resolved and sorted again while the owner still draws it, the queue would give the
    // owner's remaining entries this pass's state sets and another order: the frame of the
    // pass starts once the owner's draw has finished.
    if (m_frameStartPending && GetActiveRender() && m_owner->GetActiveRender() && !m_owner->GetBatchFinished()) {
        m_drawFinished = false;
        return false;
    }
    const bool start = m_frameStartPending;
    m_frameStartPending = false;

    // Set on resumed calls too, because other passes set their own scheme on the same manager in
    // between.
    CEffectManager::GetInstance()->SetActiveScheme(GetEffectScheme());
    if (start) {
        m_drawFinished = true;
        m_owner->SetupRenderPoolRenderer(m_renderer.get());
    }
    if (!GetActiveRender())
        return m_drawFinished;

    CGraphicsDevice* device = GetGraphicsDevice();
    CRenderTarget* target = GetRenderTarget();
    m_owner->PrepareCameraAndDevice(start);
    if (target)
        target->BeginDrawToTarget(device, -1);
    m_owner->SetViewportToDevice();
    // Only the first call of a frame clears; a resumed call would otherwise wipe what is already
    // drawn. State sets are replaced before the sort, so that the order is worked out from this
    // pass's own.
    if (start) {
        if (CLightingScheme* scheme = Owner()->GetLightingScheme())
            scheme->Apply(m_owner->GetScene(), m_owner->GetCamera());
        device->ClearFrameBuffer(GetClearBuffers(), &GetClearColor(), GetClearDepth(), 0);
        ResolveStateSets(queue);
        queue->Sort(m_owner->GetCamera());
    }
    m_drawFinished = m_renderer->Render(queue);
    if (target)
        target->EndDrawToTarget(device);
    return m_drawFinished;
}

std::uint64_t CRenderPoolPass::GetManageredMemBytes() const
{
    return sizeof(*this) + m_renderer->GetManageredMemBytes();
}

} // namespace kbe
