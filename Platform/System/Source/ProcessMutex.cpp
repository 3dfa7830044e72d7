#include <System/ProcessMutex.h>

#include <cerrno>
#include <ctime>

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
    Acquired(pthread_mutex_lock(&m_mutex));
}

bool CProcessMutex::TryLock(unsigned int milliseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const long nanoseconds = deadline.tv_nsec + static_cast<long>(milliseconds % 1000) * 1000000L;
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000) + nanoseconds / 1000000000L;
    deadline.tv_nsec = nanoseconds % 1000000000L;
    return Acquired(pthread_mutex_timedlock(&m_mutex, &deadline));
}

bool CProcessMutex::Acquired(int result)
{
    if (result == EOWNERDEAD) {
        // The owner ended while holding it: the lock is ours now, with its levels reset.
        pthread_mutex_consistent(&m_mutex);
        m_depth = 0;
    } else if (result != 0) {
        return false;
    }
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++m_depth;
    return true;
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
