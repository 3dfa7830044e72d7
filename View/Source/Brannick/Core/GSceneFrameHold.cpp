#include "Core/GSceneFrameHold.h"

#include <Brannick/GGlobalLocker.h>

#include <Orvell/CReferenced.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kbe {

namespace {

// Opened and closed under the scene lock; read without it by Unref, whose objects have no
// holder left: a frame that opens meanwhile cannot have queued them.
std::atomic<int> s_open{0};
std::mutex s_keptMutex;
std::vector<const CReferenced*> s_kept;
// The thread whose holds are open: written by it under the scene lock, read by any thread
// that asks whether it is that thread.
std::atomic<std::thread::id> s_frameThread;
// Touched by the frame thread only, and kept (storage and all) from frame to frame.
std::vector<CSceneFrameHold::Preparation> s_preparations;

} // namespace

void CSceneFrameHold::Open()
{
    CGlobalLocker::GetInstance().Lock();
    const std::lock_guard lock(s_keptMutex);
    if (s_open.fetch_add(1) == 0)
        s_frameThread.store(std::this_thread::get_id());
}

void CSceneFrameHold::Close()
{
    std::vector<const CReferenced*> released;
    {
        const std::lock_guard lock(s_keptMutex);
        if (s_open.fetch_sub(1) == 1) {
            released.swap(s_kept);
            s_frameThread.store(std::thread::id());
        }
    }
    // Deleted under the scene lock, as the host's edit that let go of them would have.
    for (const CReferenced* object : released)
        object->Unref();
    if (released.capacity() != 0) {
        // The storage serves the next frames.
        released.clear();
        const std::lock_guard lock(s_keptMutex);
        if (s_kept.empty())
            s_kept.swap(released);
    }
    CGlobalLocker::GetInstance().Unlock();
}

int CSceneFrameHold::Unref(const CReferenced& object) noexcept
{
    const int count = object.UnrefNoDelete();
    if (count != 0)
        return count;
    if (s_open.load() > 0) {
        const std::lock_guard lock(s_keptMutex);
        if (s_open.load() > 0) {
            object.Ref();
            s_kept.push_back(&object);
            return 0;
        }
    }
    delete &object;
    return 0;
}

void CSceneFrameHold::AddPreparation(const Preparation& preparation)
{
    RemovePreparation(preparation.context);
    s_preparations.push_back(preparation);
}

void CSceneFrameHold::RemovePreparation(void* context)
{
    std::erase_if(s_preparations, [context](const Preparation& listed) { return listed.context == context; });
}

void CSceneFrameHold::SettleForEdit()
{
    if (s_frameThread.load() != std::this_thread::get_id())
        return;
    for (const Preparation& preparation : s_preparations)
        preparation.settle(preparation.context);
}

CEngineSceneLock::CEngineSceneLock()
{
    CGlobalLocker::GetInstance().Lock();
}

CEngineSceneLock::~CEngineSceneLock()
{
    CGlobalLocker::GetInstance().Unlock();
}

} // namespace kbe
