#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>

#include <cstddef>
#include <cstdint>
#include <list>

namespace kbe {

/// The pool of shared state sets: for any set it answers a pooled set that draws the same, so
/// that equal render state is one object (which the device then applies once in a row). The
/// lookup is a linear scan with CStateSet::EqualTo; sets that only the pool holds are purged
/// once the pool reaches the purge threshold, which doubles while at least half remain.
/// Reached through CSingleton<CStateSetManager>::GetInstance().
///
/// Pooled sets hold textures and programs of the render system: the host calls ClearAll
/// before it destroys the render-system registry. The pool is released again when the
/// library unloads, which is harmless once it is empty. Frame thread only; no lock.
class BRANNICK_API CStateSetManager
{
public:
    /// The reference count of a pooled set that only the pool holds.
    static constexpr int NOT_SHARED_REF_COUNT = 1;

    CStateSetManager(const CStateSetManager&) = delete;
    CStateSetManager& operator=(const CStateSetManager&) = delete;
    /// Releases every pooled set.
    virtual ~CStateSetManager();

    /// The first pooled set equal to the given one, or a pooled copy of it; null for null.
    /// The given set never enters the pool: the caller replaces its own by the answer.
    CRefPtr<CStateSet> GetSharedStateSet(const CStateSet* set);
    /// Releases the pooled sets nobody else holds.
    void ClearNotShared();
    /// Releases every pooled set.
    void ClearAll();

    std::size_t GetPoolSize() const { return m_pool.size(); }
    /// Process-wide: 5000 at load, only ever doubled.
    static std::uint64_t GetPurgeThreshold() { return s_purgeThreshold; }

private:
    friend class CSingleton<CStateSetManager>;
    CStateSetManager() = default;

    static inline std::uint64_t s_purgeThreshold = 5000;
    std::list<CRefPtr<CStateSet>> m_pool;
};

/// Ready-made state sets for renderables without their own: polygons (lit), lines and points
/// (unlit), all with white ambient and diffuse colours, and a depth-only set that writes depth
/// everywhere and no colour. Built once on first use (thread-safe) and kept until the library
/// unloads; callers use the sets as they are. Frame thread only.
class BRANNICK_API CDefaultStateSetManager
{
public:
    static CDefaultStateSetManager* GetInstance();

    CDefaultStateSetManager(const CDefaultStateSetManager&) = delete;
    CDefaultStateSetManager& operator=(const CDefaultStateSetManager&) = delete;

    CStateSet* GetDefaultPolygonStateSet() const { return m_polygon.get(); }
    CStateSet* GetDefaultLineStateSet() const { return m_line.get(); }
    CStateSet* GetDefaultPointStateSet() const { return m_point.get(); }
    CStateSet* GetOnlyDepthAllWriteStateSet() const { return m_depthOnly.get(); }

private:
    CDefaultStateSetManager();
    ~CDefaultStateSetManager() = default;

    // Released in the reverse order: depth-only, point, line, polygon.
    CRefPtr<CStateSet> m_polygon;
    CRefPtr<CStateSet> m_line;
    CRefPtr<CStateSet> m_point;
    CRefPtr<CStateSet> m_depthOnly;
};

} // namespace kbe
