/*
 * Draws the entries of a render queue group by group and can spread the work over several calls. A
 * cursor of group and index survives between calls: a call that runs out of time returns false and
 * the next one resumes at the following entry, while a finished pass rewinds it. Time is checked
 * only when a minimum frame rate is set, with a vertex budget deciding how strict the limit is.
 */
#include <Brannick/GRenderPoolRenderer.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CErrorException.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kbe {

namespace {

// Budget to begin with when a frame rate is set but no vertex count is known yet.
constexpr std::int64_t c_startVertexBudget = 100000;
// One second, the limit that applies while the budget isn't used up.
constexpr int c_callCeilingMicroseconds = 1000000;

} // namespace

// ---- CRenderPoolRenderer --------------------------------------------------------------------

CRenderPoolRenderer::CRenderPoolRenderer() : m_autoLinker(new CShaderUniformAutoLinker)
{ }

CRenderPoolRenderer::~CRenderPoolRenderer() = default;

void CRenderPoolRenderer::Clear(CRenderPool*)
{
    // A frame rate of 0 also switches off the time checks in Render, so drawing runs to the end.
    m_minRenderVertexCount = 0;
    m_minRenderFPS = 0;
}

void CRenderPoolRenderer::SetGraphicsDevice(CGraphicsDevice* device)
{
    m_device = device;
    m_autoLinker->SetGraphicsDevice(device);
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
    // An empty queue is answered here, before the cursor or a group is looked at.
    return queue->IsEmpty() ? nullptr : GetQueuedRenderable(queue);
}

// Returns the entry under the cursor and moves past it, stepping over empty or used-up groups.
// Null means the groups have run out.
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
    // The index is left alone at the end; Render or Clear sets it back.
    if (IsFinished())
        return false;
    m_currentIndex = 0;
    return true;
}

// The result tells the caller whether a matching EndCanvas is owed.
bool CRenderQueueRenderer::BeginCanvas(CSceneNode* node)
{
    if (!node || !node->HasFlag(SNF_CANVAS))
        return false;
    m_device->BeginCanvas();
    return true;
}

void CRenderQueueRenderer::EndCanvas()
{
    m_device->EndCanvas();
}

void CRenderQueueRenderer::DrawRenderable(CStateSet* stateSet, CRenderable* renderable)
{
    // The linker must know the renderable first, because applying the state set uses the linker.
    m_autoLinker->SetCurrentRenderable(renderable);
    m_device->ApplyStateSet(stateSet, m_autoLinker.get());
    // Caps the mode at the renderer's own, and only for state sets that allow it; a lower mode is
    // kept.
    if (stateSet && stateSet->GetPolygonModeOverrideable() && stateSet->GetPolygonMode() > m_polygonMode)
        m_device->SetPolygonMode(m_polygonMode);
    const bool canvas = BeginCanvas(renderable->GetSceneNode());
    renderable->Render(m_device, m_autoLinker.get());
    if (canvas)
        EndCanvas();
}

// Estimating is allowed only with a frame rate set and no vertex count stored. A stored count is
// used as it stands.
std::int64_t CRenderQueueRenderer::StartVertexBudget(bool& mayReestimate) const
{
    mayReestimate = m_minRenderVertexCount == 0 && m_minRenderFPS != 0;
    return mayReestimate ? c_startVertexBudget : m_minRenderVertexCount;
}

bool CRenderQueueRenderer::IsOutOfTime(int limit, std::uint64_t verticesDrawn, std::int64_t& budget,
                                       bool& mayReestimate)
{
    // Below the budget the frame limit is ignored, so each frame makes some progress even on a
    // slow device.
    if (std::int64_t(verticesDrawn) < budget)
        return m_device->IsCurrentFrameTimeout_Ex(c_callCeilingMicroseconds, nullptr);

    int elapsed = 0;
    if (!m_device->IsCurrentFrameTimeout_Ex(limit, &elapsed))
        return false;
    // An interval of 0 gives no rate to estimate from: the budget stays, and a later time-out
    // may still estimate it.
    if (mayReestimate && elapsed > 0) {
        // Scales the vertices drawn to the time allowed: with a limit of 33000, an interval of
        // 66000 and 100000 vertices, the budget becomes 50000. The result is capped at the largest
        // 32-bit value before conversion.
        const double estimate = double(limit) / double(elapsed) * double(verticesDrawn);
        budget = estimate < double(std::numeric_limits<std::int32_t>::max()) ? std::int64_t(estimate)
                                                                             : std::numeric_limits<std::int32_t>::max();
        // Storing the estimate makes it the starting budget of later calls.
        SetMinRenderVertexCount(std::int32_t(budget));
        mayReestimate = false;
    }
    return true;
}

bool CRenderQueueRenderer::Render(CRenderPool* pool)
{
    auto* queue = dynamic_cast<CRenderQueue*>(pool);
    if (!queue)
        KBE_THROW(L"A render queue renderer draws render queues only.");
    if (queue->IsEmpty())
        return true;

    // The device's count includes earlier drawing, so the budget is measured from this value.
    const std::uint64_t startVertices = m_device->GetStats().vertices;
    bool mayReestimate = false;
    std::int64_t budget = StartVertexBudget(mayReestimate);

    int sinceCheck = 0;
    for (;;) {
        if (QueuedRenderable* entry = RetrieveRenderable(queue)) {
            DrawRenderable(entry->stateSet, entry->renderable);
            ++sinceCheck;
        } else if (IsFinished()) {
            break;
        }
        // Checking once per batch of entries keeps timer queries few; the counter starts again
        // after each check.
        if (m_minRenderFPS != 0 && sinceCheck == c_entriesPerCheck) {
            sinceCheck = 0;
            // Whole milliseconds of one frame, but never none: above 1000 frames a second the
            // device would read a limit of 0 as its much longer default.
            const int frameMilliseconds = std::max(1000 / m_minRenderFPS, 1);
            // At 30 frames a second, 1000 / 30 gives 33 ms, passed as 33000. Returning false
            // leaves the cursor in place for the next call.
            if (IsOutOfTime(frameMilliseconds * 1000, m_device->GetStats().vertices - startVertices, budget,
                            mayReestimate))
                return false;
        }
    }
    // Everything was drawn, so the next call begins again at the first group.
    m_currentGroup = m_beginGroup;
    m_currentIndex = 0;
    return true;
}

} // namespace kbe
