#pragma once

#include <cstdint>
#include <type_traits>

namespace kbe {

class CRenderable;
class CStateSet;

/// The entry of a render group: what to draw and the state set to draw it with. A plain
/// record held by value; it takes no references, so both must outlive the frame.
struct QueuedRenderable
{
    /// May be null.
    CStateSet* stateSet = nullptr;
    CRenderable* renderable = nullptr;
};

static_assert(sizeof(QueuedRenderable) == 2 * sizeof(void*) && std::is_trivially_copyable_v<QueuedRenderable>,
              "render groups hold entries by value");

/// An entry with its renderable's priority read once, so that sorting entries into draw order
/// reads no renderable at each comparison.
struct KeyedQueuedRenderable
{
    std::int32_t priority = 0;
    QueuedRenderable entry;
};

/// The render groups, the same numbers in every render pool; a lower group is drawn earlier.
enum EnRenderableGroupID : std::int32_t
{
    RENDER_QUEUE_SKY = 0,
    RENDER_QUEUE_BACKGROUND = 1,
    RENDER_QUEUE_STATIC = 2,
    /// Opaque, full detail: the default.
    RENDER_QUEUE_OPAQUE = 3,
    RENDER_QUEUE_DELAYDRAW = 4,
    RENDER_QUEUE_BOX_LOD = 5,
    RENDER_QUEUE_LINE_LOD = 6,
    RENDER_QUEUE_POINT_LOD = 7,
    RENDER_QUEUE_TRANSPARENT = 8,
    /// The renderables of overlay nodes.
    RENDER_QUEUE_OVERLAY = 9,
    /// Not a group: a renderable chosen for it is not drawn.
    RENDER_QUEUE_HIDE = 10
};

} // namespace kbe
