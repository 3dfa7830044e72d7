#pragma once

#include <cstdint>

#define NVAPI_LAYER_API __attribute__((visibility("default")))

// The driver-settings interface of the GPU maker's driver API. No such driver exists on
// this platform: every call reports that the library is not there, through the same error
// path a failing driver would take.
namespace kbe::Nvapi {

enum Status : std::int32_t
{
    STATUS_OK = 0,
    STATUS_ERROR = -1,
    STATUS_LIBRARY_NOT_FOUND = -2,
    STATUS_API_NOT_INITIALIZED = -4,
};

using SessionHandle = void*;
using ProfileHandle = void*;

struct Setting
{
    std::uint32_t version = 0;
    std::uint32_t settingId = 0;
    std::uint32_t currentValue = 0;
};

NVAPI_LAYER_API Status Initialize();
NVAPI_LAYER_API Status CreateSession(SessionHandle* session);
NVAPI_LAYER_API Status LoadSettings(SessionHandle session);
NVAPI_LAYER_API Status GetBaseProfile(SessionHandle session, ProfileHandle* profile);
NVAPI_LAYER_API Status GetSetting(SessionHandle session, ProfileHandle profile, std::uint32_t settingId,
                                  Setting* setting);
NVAPI_LAYER_API Status SetSetting(SessionHandle session, ProfileHandle profile, const Setting* setting);
NVAPI_LAYER_API Status SaveSettings(SessionHandle session);
NVAPI_LAYER_API Status DestroySession(SessionHandle session);
/// The text of a status, at most 63 characters.
NVAPI_LAYER_API const char* GetErrorMessage(Status status);

} // namespace kbe::Nvapi
