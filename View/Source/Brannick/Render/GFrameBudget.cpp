/*
 * Decides when a Render call has to stop, from the vertices drawn since construction and the
 * device's clock. EntryDrawnAndOutOfTime thins out the checks; IsOutOfTime compares the count with
 * the budget and may replace that budget with a measured one.
 */
#include "Render/GFrameBudget.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderPoolRenderer.h>

#include <algorithm>
#include <limits>

namespace kbe {

int CFrameBudget::WholeMillisecondsFrameLimit(int fps)
{
    // For 60 frames a second, 1000 / 60 is cut to 16 and the limit is 16000; for 2000 the quotient
    // 0 is raised to 1, giving 1000.
    return fps != 0 ? std::max(1000 / fps, 1) * 1000 : 0;
}

int CFrameBudget::MicrosecondsFrameLimit(int fps)
{
    return fps != 0 ? 1000000 / fps : 0;
}

// Initialisation follows the declaration order: m_device must precede m_startVertices, and m_timed
// must precede m_mayReestimate.
CFrameBudget::CFrameBudget(CRenderPoolRenderer& renderer, int limit)
    : m_renderer(renderer), m_device(*renderer.GetGraphicsDevice()), m_timed(renderer.GetMinRenderFPS() != 0),
      m_limit(limit), m_startVertices(m_device.GetStats().vertices),
      m_mayReestimate(renderer.GetMinRenderVertexCount() == 0 && m_timed)
{
    m_vertexBudget = m_mayReestimate ? c_startVertexBudget : renderer.GetMinRenderVertexCount();
}

bool CFrameBudget::EntryDrawnAndOutOfTime()
{
    if (!m_timed || ++m_sinceCheck < c_entriesPerCheck)
        return false;
    m_sinceCheck = 0;
    return IsOutOfTime();
}

bool CFrameBudget::IsOutOfTime()
{
    const std::uint64_t verticesDrawn = m_device.GetStats().vertices - m_startVertices;
    if (std::int64_t(verticesDrawn) < m_vertexBudget)
        return m_device.IsCurrentFrameTimeout_Ex(c_callCeilingMicroseconds, nullptr);

    int elapsed = 0;
    if (!m_device.IsCurrentFrameTimeout_Ex(m_limit, &elapsed))
        return false;
    // An interval of 0 gives no rate to estimate from: the budget stays, and a later time-out
    // may still estimate it.
    if (m_mayReestimate && elapsed > 0) {
        // With a limit of 16000, 20000 elapsed and 150000 vertices drawn, the estimate is 0.8 *
        // 150000 = 120000.
        const double estimate = double(m_limit) / double(elapsed) * double(verticesDrawn);
        m_vertexBudget = estimate < double(std::numeric_limits<std::int32_t>::max())
            ? std::int64_t(estimate)
            : std::numeric_limits<std::int32_t>::max();
        m_renderer.SetMinRenderVertexCount(std::int32_t(m_vertexBudget));
        m_mayReestimate = false;
    }
    return true;
}

} // namespace kbe
