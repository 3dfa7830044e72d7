/*
 * Answers each driver-settings call with a fixed failure: Initialize reports a missing library,
 * the session calls an uninitialised interface. Output pointers are never written, so callers must
 * check the status before reading a handle or setting.
 */
#include <Nvapi/DriverSettings.h>

namespace kbe::Nvapi {

Status Initialize()
{
    return STATUS_LIBRARY_NOT_FOUND;
}
Status CreateSession(SessionHandle*)
{
    return STATUS_API_NOT_INITIALIZED;
}
Status LoadSettings(SessionHandle)
{
    return STATUS_API_NOT_INITIALIZED;
}
Status GetBaseProfile(SessionHandle, ProfileHandle*)
{
    return STATUS_API_NOT_INITIALIZED;
}
Status GetSetting(SessionHandle, ProfileHandle, std::uint32_t, Setting*)
{
    return STATUS_API_NOT_INITIALIZED;
}
Status SetSetting(SessionHandle, ProfileHandle, const Setting*)
{
    return STATUS_API_NOT_INITIALIZED;
}
Status SaveSettings(SessionHandle)
{
    return STATUS_API_NOT_INITIALIZED;
}
Status DestroySession(SessionHandle)
{
    return STATUS_API_NOT_INITIALIZED;
}

const char* GetErrorMessage(Status status)
{
    switch (status) {
    case STATUS_OK:
        return "NVAPI_OK";
    case STATUS_ERROR:
        return "NVAPI_ERROR";
    case STATUS_LIBRARY_NOT_FOUND:
        return "NVAPI_LIBRARY_NOT_FOUND";
    case STATUS_API_NOT_INITIALIZED:
        return "NVAPI_API_NOT_INITIALIZED";
    }
    // Reached by values outside the enumerators, which the fixed underlying type allows; they read
    // as a general error.
    return "NVAPI_ERROR";
}

} // namespace kbe::Nvapi
