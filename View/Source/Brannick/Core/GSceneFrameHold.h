#pragma once

// Engine-only: the hold a frame keeps on the scene graph, from its preparation until it is
// finished. It is the scene lock, so that a host thread's edit under the lock waits for the
// frame's end instead of meeting a cull, a draw or a walk of the first-frame index; and a
// window in which scene nodes, renderables and state sets whose last reference goes are kept
// until the frame is finished, so that what the frame's queues point to stays alive whichever
// thread lets go of it (the frame thread itself, between the draws of a split frame).

namespace kbe {

class CReferenced;

class CSceneFrameHold
{
public:
    /// Takes the scene lock, waiting for host edits under it to end, and opens the window.
    /// Holds nest; each Open needs its Close, on the same thread.
    static void Open();
    /// Closes the window: when it was the last hold, what it kept is let go now, while the
    /// scene lock is still held. Then releases one level of the lock.
    static void Close();

    /// Unref of the kinds the queues point to: an object whose last reference goes while a
    /// hold is open is kept (its reference moves to the hold) until the last hold closes.
    /// Any thread.
    static int Unref(const CReferenced& object) noexcept;
};

} // namespace kbe
