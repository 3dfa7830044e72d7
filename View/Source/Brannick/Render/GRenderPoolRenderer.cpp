#include <Brannick/GRenderPoolRenderer.h>

#include "Core/GPrefetch.h"
#include "Render/GFrameBudget.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CErrorException.h>

#include <cstdint>

namespace kbe {
namespace {

// How many entries ahead of the one drawn the draw loop asks for each entry's memory: the
// renderable first, its node once the renderable is in cache, the node's matrices once the
// node is.
constexpr int c_renderableAhead = 12;
constexpr int c_nodeAhead = 6;
constexpr int c_transformAhead = 3;

/// A queue of many small draws reads each renderable, its node and the node's matrices from
/// far apart in memory: asked for a few draws ahead, their cache misses overlap instead of
/// stalling every draw in turn. `next` is the entry to be drawn after the current one. A render
/// queue's groups read an entry by its index without handing it out, so looking ahead moves
/// nothing.
void PrefetchAhead(CRenderableGroup& group, int next)
{
    const int count = group.GetQueuedRenderableCount();
    if (next + c_renderableAhead < count)
        PrefetchBytes(group.GetQueuedRenderable(next + c_renderableAhead).renderable, sizeof(CRenderable));
    if (next + c_nodeAhead < count)
        if (const CSceneNode* node = group.GetQueuedRenderable(next + c_nodeAhead).renderable->GetSceneNode())
            node->PrefetchFields();
    if (next + c_transformAhead < count)
        if (const CSceneNode* node = group.GetQueuedRenderable(next + c_transformAhead).renderable->GetSceneNode())
            node->PrefetchTransform();
}

} // namespace

// ---- CRenderPoolRenderer --------------------------------------------------------------------

CRenderPoolRenderer::CRenderPoolRenderer() : m_autoLinker(new CShaderUniformAutoLinker)
{ }

CRenderPoolRenderer::~CRenderPoolRenderer() = default;

void CRenderPoolRenderer::Clear(CRenderPool*)
{
    m_minRenderVertexCount = 0;
    m_minRenderFPS = 0;
}

void CRenderPoolRenderer::SetGraphicsDevice(CGraphicsDevice* device)
{
    m_device = device;
    m_autoLinker->SetGraphicsDevice(device);
}

bool CRenderPoolRenderer::BeginCanvas(CSceneNode* node)
{
    if (!node || !node->HasFlag(SNF_CANVAS))
        return false;
    m_device->BeginCanvas();
    return true;
}

void CRenderPoolRenderer::EndCanvas()
{
    m_device->EndCanvas();
}

// ---- CRenderQueueRenderer -------------------------------------------------------------------

void CRenderQueueRenderer::Clear(CRenderPool* pool)
{
    CRenderPoolRenderer::Clear(pool);
    m_currentGroup = m_beginGroup;
    m_currentIndex = 0;
}

std::uint64_t CRenderQueueRenderer::GetManageredMemBytes() const
{
    return sizeof(*this) + sizeof(CShaderUniformAutoLinker);
}

QueuedRenderable* CRenderQueueRenderer::RetrieveRenderable(CRenderQueue* queue)
{
    return queue->IsEmpty() ? nullptr : GetQueuedRenderable(queue);
}

QueuedRenderable* CRenderQueueRenderer::GetQueuedRenderable(CRenderQueue* queue)
{
    if (IsFinished())
        return nullptr;
    CRenderableGroupBase* group = queue->GetRenderableGroup(m_currentGroup);
    // Beyond the count as well as at it: a pool emptied and refilled smaller since the last
    // call leaves the cursor past its entries.
    while (m_currentIndex >= std::uint32_t(group->GetQueuedRenderableCount())) {
        if (!NextGroup())
            return nullptr;
        group = queue->GetRenderableGroup(m_currentGroup);
    }
    return &group->GetQueuedRenderable(int(m_currentIndex++));
}

bool CRenderQueueRenderer::NextGroup()
{
    ++m_currentGroup;
    if (IsFinished())
        return false;
    m_currentIndex = 0;
    return true;
}

void CRenderQueueRenderer::DrawRenderable(CStateSet* stateSet, CRenderable* renderable)
{
    m_autoLinker->SetCurrentRenderable(renderable);
    m_device->ApplyStateSet(stateSet, m_autoLinker.get());
    if (stateSet && stateSet->GetPolygonModeOverrideable() && stateSet->GetPolygonMode() > m_polygonMode)
        m_device->SetPolygonMode(m_polygonMode);
    const bool canvas = BeginCanvas(renderable->GetSceneNode());
    renderable->Render(m_device, m_autoLinker.get());
    if (canvas)
        EndCanvas();
}

bool CRenderQueueRenderer::Render(CRenderPool* pool)
{
    auto* queue = dynamic_cast<CRenderQueue*>(pool);
    if (!queue)
        KBE_THROW(L"A render queue renderer draws render queues only.");
    if (queue->IsEmpty())
        return true;

    CFrameBudget budget(*this, CFrameBudget::WholeMillisecondsFrameLimit(m_minRenderFPS));
    for (;;) {
        if (QueuedRenderable* entry = RetrieveRenderable(queue)) {
            if (!IsFinished())
                PrefetchAhead(*queue->GetRenderableGroup(m_currentGroup), int(m_currentIndex));
            DrawRenderable(entry->stateSet, entry->renderable);
            if (budget.EntryDrawnAndOutOfTime())
                return false;
        } else if (IsFinished()) {
            break;
        }
    }
    m_currentGroup = m_beginGroup;
    m_currentIndex = 0;
    return true;
}

} // namespace kbe
