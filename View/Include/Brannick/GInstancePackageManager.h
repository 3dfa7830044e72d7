#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

class CRenderPool;

/// Turns the opaque instance batches that one frame's cull meets into instanced draws. The
/// render-system backend makes it (CRenderSystemFactory::GetInstancePackageManager) and owns
/// it. The scene pass clears it before culling and lets it add its packages to the pool
/// afterwards. Frame thread.
class BRANNICK_API CInstancePackageManager
{
public:
    /// The selected render system's manager; null while no factory is registered for it or
    /// its backend makes none.
    static CInstancePackageManager* GetInstance();

    CInstancePackageManager() = default;
    CInstancePackageManager(const CInstancePackageManager&) = delete;
    CInstancePackageManager& operator=(const CInstancePackageManager&) = delete;
    virtual ~CInstancePackageManager() = default;

    /// Forgets the batches of the last frame.
    virtual void Clear() = 0;
    /// Files the frame's instanced packages into the pool.
    virtual void AddToRender(CRenderPool* pool) = 0;
};

} // namespace kbe
