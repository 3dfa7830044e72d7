#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>
#include <Orvell/GSubject.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kbe {

class CCamera;
class CGroupNode;
class CSceneNode;
struct QueuedRenderable;

enum EnFirstFrameStatus : std::int32_t
{
    FFS_NOT_BUILT = 0,
    /// A rebuild is running.
    FFS_BUILDING = 1,
    /// Built and usable.
    FFS_BUILT = 2
};

/// Bits of a first-frame index's dirty flag; other bits pass through to Calculate.
enum EnFirstFrameDirty : int
{
    /// Render state of an indexed renderable changed.
    FFD_RENDER_STATE = 1,
    /// The box of an observed node changed: the index is rebuilt from scratch.
    FFD_BOUNDING_BOX = 2
};

/// The base of a spatial index that rebuilds itself in the background while the scene
/// changes, so that a first picture can be drawn from it before the regular cull has run. It
/// observes a root scene node (and optionally a parent group) for box changes and collects
/// dirty bits from the rest of the system. Its rebuild thread, started by Create (usually
/// from a CFirstFrameIterator's Init), waits until changes have stopped arriving for 500 ms,
/// then rebuilds once through the derived index's Clear and Calculate, and ends.
///
/// At most one rebuild thread exists at a time: Destroy stops the held thread and waits for
/// its end (it stops within one step of the rebuild, or at once while it waits), so that no
/// released thread ever runs beside a new one or outlives the index. The rebuild thread takes
/// the scene lock for what it reads and writes of the graph (see CRebuildSceneLock) and never
/// waits for that lock once it has been told to stop, so that a thread holding the scene lock
/// may stop it.
///
/// Reference counted. The dirty, pending, status, enable and working fields are shared by the
/// rebuild thread and every other thread; the budgets belong to the frame thread.
class BRANNICK_API CFirstFrameIndex : public CReferenced, public IObserver
{
public:
    /// Takes the scene lock while it waits for it, as long as the index's enable flag stays
    /// set; the rebuild steps that touch the graph run inside one and give up when OwnsLock()
    /// is false.
    class BRANNICK_API CRebuildSceneLock
    {
    public:
        explicit CRebuildSceneLock(const std::atomic<bool>& enable);
        ~CRebuildSceneLock();
        CRebuildSceneLock(const CRebuildSceneLock&) = delete;
        CRebuildSceneLock& operator=(const CRebuildSceneLock&) = delete;

        bool OwnsLock() const { return m_owns; }

    private:
        bool m_owns = false;
    };

    CFirstFrameIndex();
    CFirstFrameIndex(const CFirstFrameIndex&) = delete;
    CFirstFrameIndex& operator=(const CFirstFrameIndex&) = delete;

    /// Empties the index; false when stopped part-way by the enable flag.
    virtual bool Clear() = 0;
    /// Builds the index for the dirty bits; on success ends with FinishBuild.
    virtual bool Calculate() = 0;

    /// Box changes of the observed nodes (SNE_BOUNDING_BOX_DIRTY) stop a running rebuild and
    /// raise FFD_BOUNDING_BOX; the removal of an observed node (SNE_REMOVED from its parent)
    /// lets go of it.
    void Update(unsigned int event, void* data) override;

    /// Observe this node (taking a reference) instead of the one held; null lets go. Takes the
    /// scene lock.
    void AddRootSceneNode(CSceneNode* node);
    void SetParentSceneNode(CGroupNode* group);

    /// While a rebuild runs the bits wait in the pending flag; otherwise they join the dirty
    /// flag and a built index becomes not built.
    void SetDirty(int bits);
    /// While a rebuild runs the dirty flag takes the pending bits; otherwise it becomes 0.
    void ClearDirty();
    /// The end of a successful build: ClearDirty and status 2 in one step, so that a change
    /// arriving meanwhile is not left in the pending flag of a built index.
    void FinishBuild();
    int DirtyFlag() const { return m_dirty.load(); }
    bool IsDirty() const { return DirtyFlag() != 0; }
    EnFirstFrameStatus Status() const { return m_status.load(); }
    void SetStatus(EnFirstFrameStatus status);

    int TrianglesBudget() const { return m_trianglesBudget; }
    void SetTrianglesBudget(int budget) { m_trianglesBudget = budget; }
    /// Bytes.
    int CacheBudget() const { return m_cacheBudget; }
    void SetCacheBudget(int budget) { m_cacheBudget = budget; }

    /// Starts the rebuild thread with the enable flag set, unless a thread is held (running,
    /// or ended and not yet released by Destroy).
    void Create();
    /// Stops the held rebuild thread (clearing the enable flag) and waits for its end; nothing
    /// without one. Called on the rebuild thread itself (through Update) it only clears the
    /// flag: the thread then stops at its next check and is released by the next Destroy.
    void Destroy();
    /// Destroy(), then Clear() with the enable flag set, so that it runs to its end.
    bool DestroyAndClear();

    /// The rebuild steps stop as soon as they read it false.
    bool IsWorkThreadEnable() const { return m_enable.load(); }
    const std::atomic<bool>& WorkThreadEnableFlag() const { return m_enable; }
    /// True from the rebuild thread's start to its end, or as set from outside.
    bool IsWorking() const { return m_working.load(); }
    void ActivateWorkingThread() { m_working = true; }
    void DeactivateWorkingThread() { m_working = false; }

    /// The rebuild thread's body, one run per start; answers 0.
    static unsigned short CreateFirstFrameThreadFunc(void* index);

protected:
    /// Destroy(): a derived index calls it first in its own destructor, before its part goes.
    ~CFirstFrameIndex() override;

    /// The observed nodes; read them under the scene lock.
    CSceneNode* RootSceneNode() const { return m_root.get(); }
    CGroupNode* ParentSceneNode() const { return m_parent.get(); }

private:
    /// Replaces an observed node: detaches from the old, attaches to the new.
    template <class Node>
    void Observe(CRefPtr<Node>& held, Node* node);
    void Rebuild();
    /// Sleeps that long unless the enable flag is (or becomes) false; whether it is still set.
    bool SleepWhileEnabled(std::chrono::milliseconds duration);
    void SetDirtyLocked(int bits);
    void ClearDirtyLocked();
    /// The dirty bits, cleared as ClearDirty does, in one step.
    int TakeDirty();

    int m_trianglesBudget = 0;
    int m_cacheBudget = 0;
    std::atomic<int> m_dirty{0};
    std::atomic<int> m_pending{0};
    std::atomic<EnFirstFrameStatus> m_status{FFS_NOT_BUILT};
    /// Serialises the changes of dirty, pending and status, so that none is lost between them.
    std::mutex m_flagsMutex;
    CRefPtr<CGroupNode> m_parent;
    CRefPtr<CSceneNode> m_root;

    std::atomic<bool> m_enable{true};
    std::atomic<bool> m_working{false};
    /// Wakes the rebuild thread's sleeps when the enable flag is cleared.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    /// Guards m_thread: Create and Destroy from different threads never start a second thread
    /// before the first has been joined.
    std::mutex m_threadMutex;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};

/// The base of the iterators that hand out what a first-frame index holds. Its Init, called
/// once per frame by the iterator's owner, drives the index's rebuild thread: it starts one
/// after a change and releases it once the index is built. Reference counted; frame thread.
class BRANNICK_API CFirstFrameIterator : public CReferenced
{
public:
    /// Nothing without an index or while it rebuilds; a dirty index gets a new rebuild thread
    /// (Destroy, then Create); a built, clean one has its finished thread released.
    virtual void Init(const CCamera* camera);
    virtual void Rewind() = 0;
    virtual void Clear() = 0;
    /// Null after the last.
    virtual QueuedRenderable* NextRenderable() = 0;
    virtual int GetRenderableCount() = 0;

    /// Not counted: the index's owner (the scene) keeps it.
    void SetIndex(CFirstFrameIndex* index) { m_index = index; }
    CFirstFrameIndex* GetIndex() const { return m_index; }

protected:
    CFirstFrameIndex* m_index = nullptr;
};

} // namespace kbe
