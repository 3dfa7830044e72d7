#pragma once

#include <Orvell/OrvellExport.h>

#include <mutex>

namespace kbe {

/// A plain (non-recursive) mutex.
class ORVELL_API CMutex
{
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool TryLock() { return m_mutex.try_lock(); }

private:
    std::mutex m_mutex;
};

/// Holds a CMutex for its scope.
class CLock
{
public:
    explicit CLock(CMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~CLock() { m_mutex.Unlock(); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    CMutex& m_mutex;
};

} // namespace kbe
