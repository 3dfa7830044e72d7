#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

/// The one place where vertex, index and pixel buffers are made. The manager object comes
/// from the selected render system's backend.
class BRANNICK_API CHardwareBufferManager
{
public:
    /// The selected backend's manager, asked on every call. Throws CErrorException when no
    /// backend is registered for the selected render system.
    static CHardwareBufferManager& GetInstance();
    static CHardwareBufferManager* GetInstancePtr() { return &GetInstance(); }

    CHardwareBufferManager(const CHardwareBufferManager&) = delete;
    CHardwareBufferManager& operator=(const CHardwareBufferManager&) = delete;
    virtual ~CHardwareBufferManager();

protected:
    CHardwareBufferManager();
};

} // namespace kbe
