#pragma once

#include <Brannick/BrannickExport.h>

#include <memory>

namespace kbe::System {
class CProcessMutex;
}

/// The one process-wide lock around the scene graph (the scene lock). The thread holding it
/// may take it again; every Lock needs its Unlock, and only the owner releases it. Any
/// thread may call it.
class BRANNICK_API CGlobalLocker
{
public:
    /// The instance, built on first use and destroyed when the library unloads.
    static CGlobalLocker& GetInstance();

    /// Waits without a time limit.
    void Lock();
    /// Waits at most that long; whether the lock was taken (then it needs its Unlock).
    /// Background work that must stay stoppable while another thread holds the lock uses it.
    bool TryLock(unsigned int milliseconds);
    /// Releases one level of ownership.
    void Unlock();

    /// Kept for hosts that assign the instance to itself: there is no other instance, so the
    /// handle stays as it is.
    CGlobalLocker& operator=(const CGlobalLocker& other);

private:
    CGlobalLocker();
    ~CGlobalLocker();
    CGlobalLocker(const CGlobalLocker&) = delete;

    std::unique_ptr<kbe::System::CProcessMutex> m_hMutex;
};
