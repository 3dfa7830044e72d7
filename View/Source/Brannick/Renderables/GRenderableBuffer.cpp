/*
 * Collects points, lines, triangles, indices, normals, tangents and grouped texture coordinates in
 * growable arrays. Storage can be reserved once up front, and appending then enlarges it by
 * doubling when it runs out. A reset empties the lists but keeps their memory, so the buffer can
 * be refilled without new allocations. Texture groups live in three parallel tables of pointers,
 * sizes and capacities that share one table capacity and must grow together.
 */
#include <Brannick/GRenderableBuffer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kbe {

namespace {

// Sizes and capacities are stored in 32 bits, so no list may hold more elements than that type can
// count.
constexpr std::uint64_t c_maxElements = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t c_firstGroupCapacity = 16;

// Returns null both for a count of zero and when memory runs out, so callers that need storage ask
// for at least one element.
template <class T>
T* AllocateElements(std::uint64_t count, bool zeroed)
{
    if (count == 0)
        return nullptr;
    return static_cast<T*>(zeroed ? std::calloc(count, sizeof(T)) : std::malloc(count * sizeof(T)));
}

/// The capacity the growth rule gives a list of that capacity that must hold `needed`:
/// doubled until it does, starting from `needed` itself when there is none.
std::uint64_t GrownCapacity(std::uint64_t capacity, std::uint64_t needed)
{
    // A capacity of 16 that must hold 50 becomes 32, then 64; an empty list that needs 5 gets
    // exactly 5. The doubling runs in 64 bits and so cannot wrap before the limit cuts it.
    std::uint64_t grown = capacity == 0 ? needed : capacity;
    while (grown < needed)
        grown *= 2;
    return std::min(grown, c_maxElements);
}

} // namespace

CRenderableBuffer::~CRenderableBuffer()
{
    std::free(m_points.data);
    std::free(m_lines.data);
    std::free(m_triangles.data);
    std::free(m_indices.data);
    std::free(m_normals.data);
    std::free(m_tangents.data);
    FreeGroups();
}

void CRenderableBuffer::FreeGroups()
{
    // Walks the whole table, not just the groups in use, because reserved groups own memory while
    // still empty. Unused slots are null, which free accepts.
    for (std::uint32_t group = 0; group < m_groupTableCapacity; ++group)
        std::free(m_groups[group]);
    std::free(m_groups);
    std::free(m_groupSizes);
    std::free(m_groupCapacities);
    m_groups = nullptr;
    m_groupSizes = m_groupCapacities = nullptr;
    m_groupTableCapacity = m_groupsInUse = 0;
}

template <class T>
void CRenderableBuffer::Allocate(CList<T>& list, unsigned int capacity, bool zeroed)
{
    // Reserves only for a list that has no storage yet, so a second call neither enlarges it nor
    // loses its contents. After a failed allocation the capacity is 0, and Append tries again when
    // data arrives.
    if (list.data)
        return;
    list.data = AllocateElements<T>(capacity, zeroed);
    list.capacity = list.data ? capacity : 0;
}

// Adds all the values or none: when it returns false, the list still has its old storage and size.
// Zero values succeed, even with a null pointer.
template <class T>
bool CRenderableBuffer::Append(CList<T>& list, const T* values, unsigned int count, bool zeroed)
{
    if (count == 0)
        return true;
    if (!values)
        return false;
    // Added in 64 bits, since a 32-bit sum could wrap to a small number and pass both tests.
    const std::uint64_t needed = std::uint64_t(list.size) + count;
    if (needed > c_maxElements)
        return false;
    if (needed > list.capacity) {
        const std::uint64_t capacity = GrownCapacity(list.capacity, needed);
        T* storage = AllocateElements<T>(capacity, zeroed);
        if (!storage)
            return false;
        if (list.size)
            std::memcpy(storage, list.data, std::size_t(list.size) * sizeof(T));
        // Freed only after the new block exists and the old elements have been copied into it.
        std::free(list.data);
        list.data = storage;
        list.capacity = std::uint32_t(capacity);
    }
    std::memcpy(list.data + list.size, values, std::size_t(count) * sizeof(T));
    list.size = std::uint32_t(needed);
    return true;
}

void CRenderableBuffer::AllocateMemory(unsigned int points, unsigned int lineVertices, unsigned int triangleVertices,
                                       unsigned int indices, unsigned int normals, unsigned int groupCount,
                                       unsigned int coordinatesPerGroup, unsigned int tangents)
{
    Allocate(m_points, points, true);
    Allocate(m_lines, lineVertices, true);
    Allocate(m_triangles, triangleVertices, true);
    Allocate(m_indices, indices, false);
    Allocate(m_normals, normals, true);
    Allocate(m_tangents, tangents, true);
    // The group table is set up only if there is none, so repeated calls leave existing groups
    // alone.
    if (m_groups || groupCount == 0 || !GrowGroupTable(groupCount))
        return;
    for (std::uint32_t group = 0; group < groupCount; ++group) {
        m_groups[group] = AllocateElements<CVec2<float>>(coordinatesPerGroup, true);
        m_groupCapacities[group] = m_groups[group] ? coordinatesPerGroup : 0;
    }
    // Reserved groups hold no coordinates yet, and a group counts as in use only from its first
    // one.
    m_groupsInUse = 0;
}

bool CRenderableBuffer::AddToPointList(const CVec3<float>* values, unsigned int count)
{
    return Append(m_points, values, count, true);
}

bool CRenderableBuffer::AddToLineList(const CVec3<float>* values, unsigned int count)
{
    return Append(m_lines, values, count, true);
}

bool CRenderableBuffer::AddToTriList(const CVec3<float>* values, unsigned int count)
{
    return Append(m_triangles, values, count, true);
}

bool CRenderableBuffer::AddToNormalList(const CVec3<float>* values, unsigned int count)
{
    return Append(m_normals, values, count, true);
}

bool CRenderableBuffer::AddToTangentList(const CVec3<float>* values, unsigned int count)
{
    return Append(m_tangents, values, count, true);
}

bool CRenderableBuffer::AddToIndexList(unsigned int index)
{
    return Append(m_indices, &index, 1, false);
}

bool CRenderableBuffer::AddToIndexList(const unsigned int* indices, unsigned int count)
{
    return Append(m_indices, indices, count, false);
}

bool CRenderableBuffer::GrowGroupTable(std::uint32_t groups)
{
    if (groups <= m_groupTableCapacity)
        return true;
    const auto capacity = std::uint32_t(GrownCapacity(m_groupTableCapacity, groups));
    auto* table = AllocateElements<CVec2<float>*>(capacity, true);
    auto* sizes = AllocateElements<std::uint32_t>(capacity, true);
    auto* capacities = AllocateElements<std::uint32_t>(capacity, true);
    // All three tables must be there before any is swapped in; otherwise those obtained are freed,
    // and the old ones stay in force.
    if (!table || !sizes || !capacities) {
        std::free(table);
        std::free(sizes);
        std::free(capacities);
        return false;
    }
    // Only the old entries are copied. The new ones stay zeroed, which marks them as groups
    // without storage, size or capacity.
    if (m_groupTableCapacity) {
        std::memcpy(table, m_groups, m_groupTableCapacity * sizeof *table);
        std::memcpy(sizes, m_groupSizes, m_groupTableCapacity * sizeof *sizes);
        std::memcpy(capacities, m_groupCapacities, m_groupTableCapacity * sizeof *capacities);
    }
    std::free(m_groups);
    std::free(m_groupSizes);
    std::free(m_groupCapacities);
    m_groups = table;
    m_groupSizes = sizes;
    m_groupCapacities = capacities;
    m_groupTableCapacity = capacity;
    return true;
}

bool CRenderableBuffer::AddDataToTexList(const CVec2<float>* coordinates, unsigned int count, unsigned int group)
{
    if (count == 0)
        return true;
    // The highest 32-bit group number is refused, because `group + 1` would wrap to 0 and the
    // table would not grow to include it.
    if (!coordinates || std::uint64_t(group) + 1 > c_maxElements || !GrowGroupTable(group + 1))
        return false;
    // A temporary list over the group's table entries lets Append do the work. Append may replace
    // the storage, so pointer, size and capacity are written back afterwards.
    CList<CVec2<float>> list{m_groups[group], m_groupSizes[group], m_groupCapacities[group]};
    if (!list.data) {
        list.data = AllocateElements<CVec2<float>>(c_firstGroupCapacity, true);
        if (!list.data)
            return false;
        list.capacity = c_firstGroupCapacity;
        // Entered in the table at once, so the block has an owner even if the append below fails.
        m_groups[group] = list.data;
        m_groupCapacities[group] = list.capacity;
    }
    const bool wasEmpty = list.size == 0;
    if (!Append(list, coordinates, count, true))
        return false;
    m_groups[group] = list.data;
    m_groupSizes[group] = list.size;
    m_groupCapacities[group] = list.capacity;
    // Counted only on the change from empty to filled, so further appends to the same group do not
    // count it again.
    if (wasEmpty)
        ++m_groupsInUse;
    return true;
}

void CRenderableBuffer::Reset()
{
    // Only the sizes go back to zero; the old values stay in memory until they are overwritten.
    m_points.size = m_lines.size = m_triangles.size = m_indices.size = m_normals.size = m_tangents.size = 0;
    ResetTexData();
}

void CRenderableBuffer::ResetTexData()
{
    // The size table does not exist until a first group is created or reserved.
    if (m_groupSizes)
        std::fill(m_groupSizes, m_groupSizes + m_groupTableCapacity, 0u);
    m_groupsInUse = 0;
}

} // namespace kbe
