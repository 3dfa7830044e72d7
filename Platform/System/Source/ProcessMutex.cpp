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
    if (pthread_mutex_lock(&m_mutex) == EOWNERDEAD)
        pthread_mutex_consistent(&m_mutex);
}

void CProcessMutex::Unlock()
{
    // A recursive mutex refuses (EPERM) a release by a thread that does not own it.
    pthread_mutex_unlock(&m_mutex);
}

} // namespace kbe::System
