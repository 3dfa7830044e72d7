/*
 * Moves a resource through the states created, generated and loaded and back again, and keeps
 * resources in two indexes, by name and by handle. Touch is the on-demand path: it generates and
 * then loads as far as the current state requires. The indexes hold counted references, so an
 * entry keeps its resource alive, and a count equal to the indexes' own share marks a resource
 * nobody else holds. While a probe is live on the thread, Touch reports pending work instead of
 * doing it.
 */
#include <Brannick/GResource.h>

#include <vector>

namespace kbe {

// The copy takes over name, handle and state but is entered in no index. RemoveImpl therefore
// compares pointers, not just keys, to tell a copy from the registered resource.
CResource::CResource(const CResource& other)
    : CReferenced(other), m_manager(other.m_manager), m_name(other.m_name), m_handle(other.m_handle),
      m_state(other.m_state.load()), m_size(other.m_size), m_reloadRequested(other.m_reloadRequested.load())
{ }

CResource& CResource::operator=(const CResource& other)
{
    CReferenced::operator=(other);
    m_manager = other.m_manager;
    m_name = other.m_name;
    m_handle = other.m_handle;
    m_state = other.m_state.load();
    m_size = other.m_size;
    m_reloadRequested = other.m_reloadRequested.load();
    return *this;
}

CResource::CResource(const std::wstring& name) : m_name(name)
{ }

CResource::CResource(CResourceManager* manager, const std::wstring& name) : m_manager(manager), m_name(name)
{ }

CResource::CResource(CResourceManager* manager, const std::wstring& name, std::uint64_t handle)
    : m_manager(manager), m_name(name), m_handle(handle)
{ }

CResource::~CResource() = default;

// GenerateImpl runs only from STATE_CREATED. If it fails the state stays put, so a later Touch
// tries again.
bool CResource::Generate()
{
    if (m_state != STATE_CREATED || !GenerateImpl())
        return false;
    m_state = STATE_GENERATED;
    return true;
}

void CResource::Load()
{
    if (m_state != STATE_GENERATED || !LoadImpl())
        return;
    // The size is taken only after LoadImpl has succeeded, and before the state tells others that
    // the resource is loaded.
    m_size = CalculateSize();
    m_state = STATE_LOADED;
}

// Enters the loaded state from any state without calling LoadImpl, and drops a pending reload, so
// the next Touch finds nothing to do.
void CResource::MarkLoaded()
{
    m_size = CalculateSize();
    m_state = STATE_LOADED;
    m_reloadRequested = false;
}

void CResource::Unload()
{
    if (m_state != STATE_LOADED)
        return;
    UnloadImpl();
    m_state = STATE_GENERATED;
}

// A loaded resource is refused here: Unload has to bring it back to STATE_GENERATED first.
bool CResource::Free()
{
    if (m_state != STATE_GENERATED || !FreeImpl())
        return false;
    m_state = STATE_CREATED;
    return true;
}

namespace {

// One pointer per thread, so a probe affects only the Touch calls made on its own thread.
thread_local CTouchProbe* t_probe = nullptr;

} // namespace

CTouchProbe::CTouchProbe()
{
    t_probe = this;
}

CTouchProbe::~CTouchProbe()
{
    t_probe = nullptr;
}

bool CTouchProbe::RefuseWork()
{
    if (!t_probe)
        return false;
    t_probe->m_missed = true;
    return true;
}

void CResource::Touch()
{
    // A loaded resource with no reload pending never consults the probe, so m_missed is set only
    // when Touch would really have had work.
    const bool work = m_state != STATE_LOADED || m_reloadRequested;
    if (work && CTouchProbe::RefuseWork())
        return;
    if (m_state == STATE_CREATED && !Generate())
        return;
    if (m_reloadRequested) {
        // Cleared before the reload starts. If the load then fails, the state stays
        // STATE_GENERATED, and that alone makes the next Touch load again.
        m_reloadRequested = false;
        // The old data goes through the backend's unload before the new load, so that the
        // GPU copy is released rather than leaked. Only this resource's own step: a derived
        // Unload may also unload what it depends on, which must stay loaded here.
        CResource::Unload();
    }
    if (m_state == STATE_GENERATED)
        Load();
}

// One reference from m_byName and one from m_byHandle.
const int CResourceManager::RESOURCE_SYSTEM_NUM_REFERENCE_COUNTS = 2;

CResourceManager::CResourceManager()
{
    m_byName.max_load_factor(1.0f);
    // At least eight buckets, so at load factor 1 the first eight names go in without a rehash.
    m_byName.rehash(8);
}

CResourceManager::~CResourceManager() = default;

CResource* CResourceManager::Create(const std::wstring& name)
{
    const std::uint64_t handle = GetNextHandle();
    CResource* resource = CreateImpl(name, handle);
    if (!resource) {
        // Gives the handle back, so a failed creation uses up no number.
        --m_nextHandle;
        return nullptr;
    }
    AddImpl(resource);
    return resource;
}

void CResourceManager::AddImpl(CResource* resource)
{
    // try_emplace: a taken key must not even build a temporary reference, which would
    // delete a resource nothing else holds yet.
    m_byName.try_emplace(resource->GetName(), resource);
    // With a taken name the first resource keeps the name entry, and the new one can be found by
    // its handle only.
    m_byHandle.try_emplace(resource->GetHandle(), resource);
}

void CResourceManager::RemoveImpl(CResource* resource)
{
    // Hold the resource until both entries are gone: they may be its last references.
    const CRefPtr<CResource> keep(resource);
    // A second resource of a taken name is not the name entry's: leave the first's alone.
    const auto named = m_byName.find(resource->GetName());
    if (named != m_byName.end() && named->second == resource)
        m_byName.erase(named);
    const auto handled = m_byHandle.find(resource->GetHandle());
    if (handled != m_byHandle.end() && handled->second == resource)
        m_byHandle.erase(handled);
}

void CResourceManager::Remove(std::uint64_t handle)
{
    if (CResource* resource = GetByHandle(handle))
        RemoveImpl(resource);
}

void CResourceManager::Remove(const std::wstring& name)
{
    if (CResource* resource = GetByName(name))
        RemoveImpl(resource);
}

void CResourceManager::Remove(CResource* resource)
{
    if (resource)
        RemoveImpl(resource);
}

void CResourceManager::RemoveAll()
{
    m_byName.clear();
    m_byHandle.clear();
}

void CResourceManager::Unload(std::uint64_t handle)
{
    if (CResource* resource = GetByHandle(handle))
        UnloadImpl(resource);
}

void CResourceManager::Unload(const std::wstring& name)
{
    if (CResource* resource = GetByName(name))
        UnloadImpl(resource);
}

void CResourceManager::UnloadAll()
{
    // Unloading may change the index; walk a snapshot of the handles.
    std::vector<std::uint64_t> handles;
    handles.reserve(m_byHandle.size());
    for (const auto& entry : m_byHandle)
        handles.push_back(entry.first);
    for (std::uint64_t handle : handles) {
        // The resource stays indexed. It is looked up again for Free because unloading may have
        // removed its entry.
        Unload(handle);
        if (CResource* resource = GetByHandle(handle))
            resource->Free();
    }
}

void CResourceManager::RemoveUnreferencedResources()
{
    // Handles are collected first, since Remove erases from m_byName and would invalidate the
    // loop's iterator.
    std::vector<std::uint64_t> unreferenced;
    for (const auto& [name, resource] : m_byName)
        if (resource->GetRefCount() == RESOURCE_SYSTEM_NUM_REFERENCE_COUNTS)
            unreferenced.push_back(resource->GetHandle());
    for (std::uint64_t handle : unreferenced) {
        // Unload comes first: Remove may drop the last references and destroy the resource.
        Unload(handle);
        Remove(handle);
    }
}

CResource* CResourceManager::GetByName(const std::wstring& name) const
{
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second.get();
}

CResource* CResourceManager::GetByHandle(std::uint64_t handle) const
{
    const auto it = m_byHandle.find(handle);
    return it == m_byHandle.end() ? nullptr : it->second.get();
}

bool CResourceManager::ResourceExists(std::uint64_t handle) const
{
    return GetByHandle(handle) == nullptr;
}

bool CResourceManager::ResourceExists(const std::wstring& name) const
{
    return GetByName(name) == nullptr;
}

std::uint64_t CResourceManager::GetManageredMainMemBytes() const
{
    // Depends on the number of handle entries, not on the resources' m_size: five entries give (5
    // + 3) * 48 = 384.
    return (m_byHandle.size() + 3) * 48;
}

std::uint64_t CResourceManager::GetManageredGPUMemBytes() const
{
    return 0;
}

} // namespace kbe
