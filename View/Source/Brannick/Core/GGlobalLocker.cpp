/*
 * Gives the program one shared lock object, built on the first GetInstance call, whose Lock,
 * TryLock and Unlock all forward to the mutex it owns. Assignment copies nothing, so an object
 * keeps its own mutex.
 */
#include <Brannick/GGlobalLocker.h>

#include <System/ProcessMutex.h>

CGlobalLocker& CGlobalLocker::GetInstance()
{
    static CGlobalLocker instance;
    return instance;
}

CGlobalLocker::CGlobalLocker() : m_hMutex(std::make_unique<kbe::System::CProcessMutex>())
{ }

CGlobalLocker::~CGlobalLocker() = default;

CGlobalLocker& CGlobalLocker::operator=(const CGlobalLocker&)
{
    return *this;
}

void CGlobalLocker::Lock()
{
    m_hMutex->Lock();
}

bool CGlobalLocker::TryLock(unsigned int milliseconds)
{
    return m_hMutex->TryLock(milliseconds);
}

void CGlobalLocker::Unlock()
{
    m_hMutex->Unlock();
}
