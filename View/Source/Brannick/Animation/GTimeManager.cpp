/*
 * Keeps one time source manager and one clock timer manager, each created on the first
 * GetInstance. DestroyInstance frees it, so pointers obtained earlier dangle, and a later
 * GetInstance builds a new one.
 */
#include <Brannick/GTimeManager.h>

namespace kbe {

std::unique_ptr<CTimeSourceManager> CTimeSourceManager::ms_pInstance;
std::unique_ptr<CClockTimerManager> CClockTimerManager::ms_pInstance;

CTimeSourceManager* CTimeSourceManager::GetInstance()
{
    if (!ms_pInstance)
        ms_pInstance.reset(new CTimeSourceManager);
    return ms_pInstance.get();
}

void CTimeSourceManager::DestroyInstance()
{
    ms_pInstance.reset();
}

CClockTimerManager* CClockTimerManager::GetInstance()
{
    if (!ms_pInstance)
        ms_pInstance.reset(new CClockTimerManager);
    return ms_pInstance.get();
}

void CClockTimerManager::DestroyInstance()
{
    ms_pInstance.reset();
}

} // namespace kbe
