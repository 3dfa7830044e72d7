#include <System/ProcessMutex.h>

#include <cerrno>

namespace kbe::System {

CProcessMutex::CProcessMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // Robust, so that the end of an owner thread does not leave the lock held forever.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CProcessMutex::~CProcessMutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void CProcessMutex::Lock()
{
    if (pthread_mutex_lock(&m_mutex) == EOWNERDEAD) {
        // The owner ended while holding it: the lock is ours now, with its levels reset.
        pthread_mutex_consistent(&m_mutex);
        m_depth = 0;
    }
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++m_depth;
}

void CProcessMutex::Unlock()
{
    if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    if (--m_depth == 0)
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
    pthread_mutex_unlock(&m_mutex);
}

} // namespace kbe::System
