#include "Core/GSceneFrameHold.h"

#include <Brannick/GGlobalLocker.h>

#include <Orvell/CReferenced.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace kbe {

namespace {

// Opened and closed under the scene lock; read without it by Unref, whose objects have no
// holder left: a frame that opens meanwhile cannot have queued them.
std::atomic<int> s_open{0};
std::mutex s_keptMutex;
std::vector<const CReferenced*> s_kept;

} // namespace

void CSceneFrameHold::Open()
{
    CGlobalLocker::GetInstance().Lock();
    const std::lock_guard lock(s_keptMutex);
    s_open.fetch_add(1);
}

void CSceneFrameHold::Close()
{
    std::vector<const CReferenced*> released;
    {
        const std::lock_guard lock(s_keptMutex);
        if (s_open.fetch_sub(1) == 1)
            released.swap(s_kept);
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

} // namespace kbe
