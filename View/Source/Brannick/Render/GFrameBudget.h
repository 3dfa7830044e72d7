#pragma once

#include <cstdint>

namespace kbe {

class CGraphicsDevice;
class CRenderPoolRenderer;

/// The time and vertex budget of one Render call of a queue renderer, the one home of the
/// frame-budget arithmetic. The clock is read every c_entriesPerCheck drawn entries, and only
/// once the vertices drawn in the call reach the vertex budget; below it only a one-second
/// ceiling applies. A renderer without a vertex budget starts from c_startVertexBudget and
/// re-estimates it once, at the first time-out, from the measured rate; the estimate is stored
/// in the renderer and lasts until the scene pass sets the budget again.
///
/// Lives for one Render call on the frame thread; the renderer and its device outlive it.
class CFrameBudget
{
public:
    static constexpr int c_entriesPerCheck = 50;
    static constexpr std::int64_t c_startVertexBudget = 100000;
    static constexpr int c_callCeilingMicroseconds = 1000000;

    /// The queue renderer's limit: whole milliseconds of one frame, in microseconds, but never
    /// none (above 1000 frames a second the device would read a limit of 0 as its much longer
    /// default). 0 for no frame rate.
    static int WholeMillisecondsFrameLimit(int fps);
    /// The multi-thread renderer's limit: the microseconds of one frame. 0 for no frame rate.
    static int MicrosecondsFrameLimit(int fps);

    /// Starts counting from the device's vertex counter; the budget is the renderer's vertex
    /// count and frame rate, the limit one of the two above for that frame rate.
    CFrameBudget(CRenderPoolRenderer& renderer, int limit);

    /// Whether the renderer has a frame rate, and so a time budget at all.
    bool IsTimed() const { return m_timed; }
    int Limit() const { return m_limit; }
    /// Counts one drawn entry; every c_entriesPerCheck entries asks the device whether the
    /// call has used its time.
    bool EntryDrawnAndOutOfTime();

private:
    bool IsOutOfTime();

    CRenderPoolRenderer& m_renderer;
    CGraphicsDevice& m_device;
    const bool m_timed;
    const int m_limit;
    const std::uint64_t m_startVertices;
    std::int64_t m_vertexBudget;
    bool m_mayReestimate;
    int m_sinceCheck = 0;
};

} // namespace kbe
