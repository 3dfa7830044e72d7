#pragma once

// Engine-only: the hold a frame keeps on the scene graph, from its preparation until it is
// finished. It is the scene lock, so that a host thread's edit under the lock waits for the
// frame's end instead of meeting a cull, a draw or a walk of the first-frame index; and a
// window in which scene nodes, renderables and state sets whose last reference goes are kept
// until the frame is finished, so that what the frame's queues point to stays alive whichever
// thread lets go of it (the frame thread itself, between the draws of a split frame); and
// the list of preparations that may still read the graph beside the frame thread between the
// draws of a frame (a scene pass's prepare worker), which the host's entry to the scene lock
// lets end before the frame thread edits.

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

    /// A preparation that may read the graph beside the frame thread until its step ends;
    /// settle lets the step run to its end, without waiting for the frame thread, and returns
    /// once it has ended.
    struct Preparation
    {
        void (*settle)(void* context);
        void* context;
    };
    /// Frame thread, while its hold is open: the preparation is settled before any edit the
    /// frame thread makes under the host's scene lock, until it is removed. Adding one twice
    /// lists it once; it must be removed before it goes.
    static void AddPreparation(const Preparation& preparation);
    static void RemovePreparation(void* context);
    /// The host's entry to the scene lock (CScene::CLocker, CScene::Lock) calls it first: on
    /// the thread whose hold is open, every listed preparation settles, so that the edit to
    /// come meets none; on any other thread nothing (its lock waits for the frame's end).
    static void SettleForEdit();
};

/// The scene lock as the engine's own code takes it inside a frame: without settling the
/// frame's preparations, which only the host's edits need.
class CEngineSceneLock
{
public:
    CEngineSceneLock();
    ~CEngineSceneLock();
    CEngineSceneLock(const CEngineSceneLock&) = delete;
    CEngineSceneLock& operator=(const CEngineSceneLock&) = delete;
};

} // namespace kbe
