#include <Brannick/GFirstFrameIndex.h>

#include <Brannick/GGlobalLocker.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneNode.h>

namespace kbe {

namespace {

using namespace std::chrono_literals;

// How often a waiting rebuild thread looks for a change, and how long the scene must stay
// unchanged before it rebuilds.
constexpr std::chrono::milliseconds c_changePoll = 30ms;
constexpr std::chrono::milliseconds c_quietPeriod = 500ms;
// One wait for the scene lock; the enable flag is read between waits.
constexpr unsigned int c_sceneLockWaitMs = 5;

} // namespace

// ---- CRebuildSceneLock -----------------------------------------------------------------------

CFirstFrameIndex::CRebuildSceneLock::CRebuildSceneLock(const std::atomic<bool>& enable)
{
    CGlobalLocker& lock = CGlobalLocker::GetInstance();
    while (enable.load() && !m_owns)
        m_owns = lock.TryLock(c_sceneLockWaitMs);
}

CFirstFrameIndex::CRebuildSceneLock::~CRebuildSceneLock()
{
    if (m_owns)
        CGlobalLocker::GetInstance().Unlock();
}

// ---- CFirstFrameIndex ------------------------------------------------------------------------

CFirstFrameIndex::CFirstFrameIndex() = default;

CFirstFrameIndex::~CFirstFrameIndex()
{
    Destroy();
    Observe(m_parent, static_cast<CGroupNode*>(nullptr));
    Observe(m_root, static_cast<CSceneNode*>(nullptr));
}

template <class Node>
void CFirstFrameIndex::Observe(CRefPtr<Node>& held, Node* node)
{
    if (held.get() == node)
        return;
    if (held)
        held->Detach(this);
    held = node;
    if (node)
        node->Attach(this);
}

void CFirstFrameIndex::AddRootSceneNode(CSceneNode* node)
{
    const CScene::CLocker lock(nullptr);
    Observe(m_root, node);
}

void CFirstFrameIndex::SetParentSceneNode(CGroupNode* group)
{
    const CScene::CLocker lock(nullptr);
    Observe(m_parent, group);
}

void CFirstFrameIndex::Update(unsigned int event, void* data)
{
    CSceneNode* const parent = m_parent.get();
    CSceneNode* const root = m_root.get();
    const bool observed = data && (data == parent || data == root);
    if (!observed)
        return;
    if (event == SNE_BOUNDING_BOX_DIRTY) {
        if (Status() == FFS_BUILDING)
            Destroy();
        SetDirty(FFD_BOUNDING_BOX);
    } else if (event == SNE_REMOVED) {
        // The node left its parent, which is the other observed node: the index lets go of it.
        if (data == parent)
            Observe(m_parent, static_cast<CGroupNode*>(nullptr));
        else
            Observe(m_root, static_cast<CSceneNode*>(nullptr));
    }
}

void CFirstFrameIndex::SetDirtyLocked(int bits)
{
    if (m_status == FFS_BUILDING) {
        m_pending |= bits;
        return;
    }
    if (m_status == FFS_BUILT)
        m_status = FFS_NOT_BUILT;
    m_dirty |= bits;
}

void CFirstFrameIndex::SetDirty(int bits)
{
    const std::lock_guard lock(m_flagsMutex);
    SetDirtyLocked(bits);
}

void CFirstFrameIndex::ClearDirtyLocked()
{
    if (m_status == FFS_BUILDING)
        m_dirty = m_pending.exchange(0);
    else
        m_dirty = 0;
}

void CFirstFrameIndex::ClearDirty()
{
    const std::lock_guard lock(m_flagsMutex);
    ClearDirtyLocked();
}

int CFirstFrameIndex::TakeDirty()
{
    const std::lock_guard lock(m_flagsMutex);
    const int bits = m_dirty;
    ClearDirtyLocked();
    return bits;
}

void CFirstFrameIndex::FinishBuild()
{
    const std::lock_guard lock(m_flagsMutex);
    ClearDirtyLocked();
    m_status = FFS_BUILT;
}

void CFirstFrameIndex::SetStatus(EnFirstFrameStatus status)
{
    const std::lock_guard lock(m_flagsMutex);
    m_status = status;
}

void CFirstFrameIndex::Create()
{
    if (std::this_thread::get_id() == m_threadId.load())
        return;
    const std::lock_guard lock(m_threadMutex);
    if (m_thread.joinable())
        return;
    m_enable = true;
    m_thread = std::thread([this] { CreateFirstFrameThreadFunc(this); });
    m_threadId = m_thread.get_id();
}

void CFirstFrameIndex::Destroy()
{
    const auto stop = [this] {
        {
            const std::lock_guard lock(m_wakeMutex);
            m_enable = false;
        }
        m_wake.notify_all();
    };
    if (std::this_thread::get_id() == m_threadId.load()) {
        stop();
        return;
    }
    const std::lock_guard lock(m_threadMutex);
    if (!m_thread.joinable())
        return;
    stop();
    m_thread.join();
    m_threadId = std::thread::id();
}

bool CFirstFrameIndex::DestroyAndClear()
{
    Destroy();
    m_enable = true;
    return Clear();
}

bool CFirstFrameIndex::SleepWhileEnabled(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_wakeMutex);
    return !m_wake.wait_for(lock, duration, [this] { return !m_enable.load(); });
}

unsigned short CFirstFrameIndex::CreateFirstFrameThreadFunc(void* index)
{
    auto* self = static_cast<CFirstFrameIndex*>(index);
    self->m_working = true;
    self->Rebuild();
    self->m_working = false;
    return 0;
}

void CFirstFrameIndex::Rebuild()
{
    if (!m_enable)
        return;
    while (!IsDirty())
        if (!SleepWhileEnabled(c_changePoll))
            return;
    // Rebuild only after a quiet period; the bits of every change meanwhile are kept, and put
    // back when the thread is stopped, so that the next rebuild sees them.
    int collected = 0;
    do {
        collected |= TakeDirty();
        if (!SleepWhileEnabled(c_quietPeriod)) {
            SetDirty(collected);
            return;
        }
    } while (IsDirty());
    {
        const std::lock_guard lock(m_flagsMutex);
        SetDirtyLocked(collected);
        m_status = FFS_BUILDING;
    }
    // Calculate empties the index itself before it rebuilds the grid; a change of render state
    // alone keeps the grid.
    if (Calculate())
        return;
    // Stopped or failed: what arrived meanwhile stays dirty too, for the next rebuild.
    const std::lock_guard lock(m_flagsMutex);
    m_dirty |= m_pending.exchange(0);
    m_status = FFS_NOT_BUILT;
}

// ---- CFirstFrameIterator ---------------------------------------------------------------------

void CFirstFrameIterator::Init(const CCamera*)
{
    if (!m_index || m_index->Status() == FFS_BUILDING)
        return;
    if (m_index->IsDirty()) {
        m_index->Destroy();
        m_index->Create();
        return;
    }
    if (m_index->Status() == FFS_NOT_BUILT)
        return;
    m_index->Destroy();
}

} // namespace kbe
