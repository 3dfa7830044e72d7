/*
 * Keeps two maps keyed by object address, one owning a record per object and one listing exempt
 * objects, for callers on several threads. Lookups take the mutex shared and changes take it
 * exclusively, and a change then republishes the map's size in a counter. RemoveNodeOrRend reads
 * both counters without the lock, so it can leave early when both maps are empty.
 */
#include <Brannick/GLargeCoordsGlobalManager.h>

#include <Brannick/GRenderable.h>

#include <mutex>

namespace kbe {

CLargeCoordsGlobalManager::CLargeCoordsGlobalManager() = default;

CLargeCoordsGlobalManager::~CLargeCoordsGlobalManager()
{
    clear();
}

CLargeCoordsNodeInfo* CLargeCoordsGlobalManager::AddLargeCoordsNodeInfo(void* object)
{
    const std::unique_lock lock(m_mutex);
    // Indexing inserts an empty slot for a new key, so a repeated call finds the existing record
    // and returns the same pointer.
    auto& record = m_records[object];
    if (!record)
        record = std::make_unique<CLargeCoordsNodeInfo>();
    m_recordCount = m_records.size();
    return record.get();
}

CLargeCoordsNodeInfo* CLargeCoordsGlobalManager::GetLargeCoordsNodeInfo(void* object) const
{
    const std::shared_lock lock(m_mutex);
    const auto it = m_records.find(object);
    // The map keeps ownership: the pointer outlives the lock but not the removal of its object or
    // a clear.
    return it == m_records.end() ? nullptr : it->second.get();
}

bool CLargeCoordsGlobalManager::IsNodeOrRendMaped(void* object) const
{
    return GetLargeCoordsNodeInfo(object) != nullptr;
}

void CLargeCoordsGlobalManager::Add2ExemptMap(void* object, bool isRenderable)
{
    if (!object)
        return;
    // A void pointer carries no type to check, so isRenderable must be right or this cast reads
    // the wrong kind of object.
    void* associated = isRenderable ? static_cast<void*>(static_cast<CRenderable*>(object)->GetSceneNode()) : object;
    const std::unique_lock lock(m_mutex);
    m_exempt.try_emplace(object, associated);
    m_exemptCount = m_exempt.size();
}

bool CLargeCoordsGlobalManager::IsNodeOrRendExemptMaped(void* object) const
{
    const std::shared_lock lock(m_mutex);
    return m_exempt.count(object) != 0;
}

void CLargeCoordsGlobalManager::RemoveLargeCoordsNodeInfo(void* object)
{
    const std::unique_lock lock(m_mutex);
    m_records.erase(object);
    m_recordCount = m_records.size();
}

void CLargeCoordsGlobalManager::RemoveNodeOrRend(void* object)
{
    // Every node and renderable calls this as it goes, mostly with nothing registered: an
    // object registered on another thread was handed over to the one destroying it, which
    // therefore sees the counts it left.
    if (m_recordCount.load(std::memory_order_acquire) == 0 && m_exemptCount.load(std::memory_order_acquire) == 0)
        return;
    const std::unique_lock lock(m_mutex);
    m_records.erase(object);
    m_recordCount = m_records.size();
    m_exempt.erase(object);
    m_exemptCount = m_exempt.size();
}

void CLargeCoordsGlobalManager::clear()
{
    const std::unique_lock lock(m_mutex);
    m_records.clear();
    m_recordCount = 0;
    m_exempt.clear();
    m_exemptCount = 0;
}

} // namespace kbe
