#pragma once

#include <System/SystemExport.h>

#include <pthread.h>

#include <atomic>
#include <thread>

namespace kbe::System {

/// An unnamed process-wide mutex with the semantics of the Windows one: the owning thread
/// may take it again (each Lock needs its Unlock), only the owner can release it, and a
/// wait that ends because the owner thread ended without releasing counts as acquired.
class SYSTEM_API CProcessMutex
{
public:
    CProcessMutex();
    ~CProcessMutex();
    CProcessMutex(const CProcessMutex&) = delete;
    CProcessMutex& operator=(const CProcessMutex&) = delete;

    void Lock();
    /// Lock() that gives up after the wait; whether the mutex was taken.
    bool TryLock(unsigned int milliseconds);
    /// Releases one level of ownership; a thread that does not own the mutex releases nothing.
    void Unlock();

private:
    /// The bookkeeping of a lock call that answered `result`; whether the mutex is ours.
    bool Acquired(int result);

    pthread_mutex_t m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0; // touched by the owner only
};

} // namespace kbe::System
