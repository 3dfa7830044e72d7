#include <Brannick/GGlobalLocker.h>

#include <System/ProcessMutex.h>

CGlobalLocker& CGlobalLocker::GetInstance()
{
    static CGlobalLocker instance;
    return instance;
}

CGlobalLocker::CGlobalLocker() : m_hMutex(new kbe::System::CProcessMutex)
{ }

CGlobalLocker::~CGlobalLocker()
{
    delete m_hMutex;
}

CGlobalLocker& CGlobalLocker::operator=(const CGlobalLocker& other)
{
    m_hMutex = other.m_hMutex;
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
