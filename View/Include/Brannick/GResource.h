#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace kbe {

class CResourceManager;

/// A managed resource (texture, shader stage, shader program, effect): a name and a handle
/// given by its manager, and a life cycle whose GPU steps the backend implements.
/// Frame thread only.
/// Keeps resource work off a thread without the graphics context. While a probe lives on a
/// thread, a touch there that would generate, load, reload or compile a resource does
/// nothing and marks the probe missed; touches of resources in use only read, so such
/// threads may share them while the frame thread does not change them. One probe per
/// thread at a time; it belongs to the thread that made it.
class BRANNICK_API CTouchProbe
{
public:
    CTouchProbe();
    ~CTouchProbe();
    CTouchProbe(const CTouchProbe&) = delete;
    CTouchProbe& operator=(const CTouchProbe&) = delete;

    bool Missed() const { return m_missed; }
    /// True, with the probe marked missed, when the calling thread has a probe: the work
    /// must then be left to the frame thread.
    static bool RefuseWork();

private:
    bool m_missed = false;
};

class BRANNICK_API CResource : public CReferenced
{
public:
    enum EnState : std::int32_t
    {
        STATE_CREATED = 0, ///< nothing on the GPU yet
        STATE_GENERATED = 1, ///< the backend object exists, without data
        STATE_LOADED = 2
    };

    explicit CResource(const std::wstring& name);
    CResource(CResourceManager* manager, const std::wstring& name);
    CResource(CResourceManager* manager, const std::wstring& name, std::uint64_t handle);
    ~CResource() override;

    /// 1 -> 2 when LoadImpl succeeds (size then recomputed); nothing in other states.
    virtual void Load();
    /// 2 -> 1.
    virtual void Unload();
    virtual std::uint64_t GetSize() const { return m_size; }
    virtual const std::wstring& GetName() const { return m_name; }
    virtual std::uint64_t GetHandle() const { return m_handle; }
    virtual EnState GetState() const { return m_state; }
    virtual CResourceManager* GetResourceManager() const { return m_manager; }
    /// Brings the resource into use: generates it when needed, reloads it when a parameter
    /// changed, and loads it. Drawing code calls it before every use.
    virtual void Touch();
    /// 0 -> 1; false in any other state or when the backend fails.
    virtual bool Generate();
    /// 1 -> 0; false in any other state (a loaded resource must be unloaded first) or when
    /// the backend fails.
    virtual bool Free();

    bool IsReloadRequested() const { return m_reloadRequested; }

protected:
    CResource() = default;
    CResource(const CResource& other);
    CResource& operator=(const CResource& other);

    /// Derived classes call it when a parameter that the GPU copy depends on changes.
    void RequestReload() { m_reloadRequested = true; }
    /// Stores a parameter the GPU copy depends on, asking for a reload only when it changes.
    template <class T>
    void SetReloading(T& parameter, const T& value)
    {
        if (value != parameter) {
            parameter = value;
            RequestReload();
        }
    }
    /// For a GPU copy the backend filled outside Load (a copy from the back buffer): the
    /// resource counts as loaded at its current size, with no reload pending.
    void MarkLoaded();

    virtual bool GenerateImpl() = 0;
    virtual bool LoadImpl() = 0;
    virtual bool UnloadImpl() = 0;
    virtual bool FreeImpl() = 0;
    virtual std::uint64_t CalculateSize() const = 0;

private:
    CResourceManager* m_manager = nullptr; // not counted: the manager outlives its resources
    std::wstring m_name;
    std::uint64_t m_handle = 0;
    // Read by the touches of cull workers (CTouchProbe) while the frame thread loads.
    std::atomic<EnState> m_state{STATE_CREATED};
    std::uint64_t m_size = 0;
    std::atomic<bool> m_reloadRequested{false};
};

/// Keeps resources by name and by handle, one reference per index. Concrete managers create
/// and unload them. Frame thread only.
class BRANNICK_API CResourceManager
{
public:
    /// The reference count of a resource that only its manager's two indexes hold.
    static const int RESOURCE_SYSTEM_NUM_REFERENCE_COUNTS;

    CResourceManager();
    CResourceManager(const CResourceManager&) = default;
    CResourceManager& operator=(const CResourceManager&) = default;
    virtual ~CResourceManager();

    /// A new resource under the next handle, held by the manager; null (and no handle
    /// used) when the concrete manager cannot make it.
    virtual CResource* Create(const std::wstring& name);
    virtual void Remove(std::uint64_t handle);
    virtual void Remove(const std::wstring& name);
    virtual void Remove(CResource* resource);
    virtual void RemoveAll();
    virtual void Unload(std::uint64_t handle);
    virtual void Unload(const std::wstring& name);
    /// Unloads and frees every resource, in handle order.
    virtual void UnloadAll();
    /// Unloads and removes every resource that nothing but the manager holds.
    virtual void RemoveUnreferencedResources();
    virtual CResource* GetByName(const std::wstring& name) const;
    virtual CResource* GetByHandle(std::uint64_t handle) const;
    /// True when no resource has the handle (the lookup answers null).
    virtual bool ResourceExists(std::uint64_t handle) const;
    /// True when no resource has the name (the lookup answers null).
    virtual bool ResourceExists(const std::wstring& name) const;
    virtual std::uint64_t GetManageredMainMemBytes() const;
    virtual std::uint64_t GetManageredGPUMemBytes() const;
    virtual void DumpMemoryInfo() const { }

    std::size_t GetResourceCount() const { return m_byHandle.size(); }

protected:
    virtual CResource* CreateImpl(const std::wstring& name, std::uint64_t handle) = 0;
    virtual void UnloadImpl(CResource* resource) = 0;
    /// Enters the resource in both indexes; a name already taken keeps its earlier resource.
    virtual void AddImpl(CResource* resource);
    /// Erases the resource's entries from both indexes.
    virtual void RemoveImpl(CResource* resource);

    std::uint64_t GetNextHandle() { return m_nextHandle++; }

    std::map<std::uint64_t, CRefPtr<CResource>> m_byHandle;
    std::unordered_map<std::wstring, CRefPtr<CResource>> m_byName;

private:
    std::uint64_t m_nextHandle = 1;
};

} // namespace kbe
