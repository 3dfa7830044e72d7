#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>

namespace kbe {

/// Growable plain arrays in which geometry is gathered before it becomes a renderable: points,
/// line vertices, triangle vertices, 32-bit indices, normals, tangents and any number of
/// texture-coordinate groups. A stream renderable builder appends to its triangle vertices,
/// indices, normals, tangents and groups while it is the builder's current buffer, and turns
/// them into one primitive record per flush.
///
/// A full list doubles its capacity until the append fits; a list without storage starts at
/// the size the append needs. An add that cannot get storage (or would pass 2^32 - 1
/// elements) answers false and leaves the list as it was. The buffer owns its storage alone;
/// not copied. No locking: one thread at a time.
class BRANNICK_API CRenderableBuffer
{
public:
    CRenderableBuffer() = default;
    ~CRenderableBuffer();
    CRenderableBuffer(const CRenderableBuffer&) = delete;
    CRenderableBuffer& operator=(const CRenderableBuffer&) = delete;

    /// Gives each list without storage that capacity (the vector lists zero-filled), and a
    /// group table without storage groupCount groups of coordinatesPerGroup zero-filled
    /// coordinates, none in use. Lists that have storage are left alone; sizes do not change.
    void AllocateMemory(unsigned int points, unsigned int lineVertices, unsigned int triangleVertices,
                        unsigned int indices, unsigned int normals, unsigned int groupCount,
                        unsigned int coordinatesPerGroup, unsigned int tangents);

    bool AddToPointList(const CVec3<float>* values, unsigned int count);
    bool AddToLineList(const CVec3<float>* values, unsigned int count);
    bool AddToTriList(const CVec3<float>* values, unsigned int count);
    bool AddToNormalList(const CVec3<float>* values, unsigned int count);
    bool AddToTangentList(const CVec3<float>* values, unsigned int count);
    bool AddToIndexList(unsigned int index);
    bool AddToIndexList(const unsigned int* indices, unsigned int count);
    /// Appends to texture-coordinate group `group`, growing the group table to reach it; a
    /// group without storage starts with 16 coordinates. A group that was empty counts as in
    /// use from its first coordinate on.
    bool AddDataToTexList(const CVec2<float>* coordinates, unsigned int count, unsigned int group);

    /// Every size and the groups in use become 0; the storage stays.
    void Reset();
    /// Every group's size and the groups in use become 0.
    void ResetTexData();
    /// The triangle vertices' size becomes 0.
    void ClearVertexList() { m_triangles.size = 0; }

    const CVec3<float>* GetPointList() const { return m_points.data; }
    unsigned int GetPointListSize() const { return m_points.size; }
    const CVec3<float>* GetLineList() const { return m_lines.data; }
    unsigned int GetLineListSize() const { return m_lines.size; }
    const CVec3<float>* GetTriVertexList() const { return m_triangles.data; }
    unsigned int GetTriVertexListSize() const { return m_triangles.size; }
    const unsigned int* GetTriIndexList() const { return m_indices.data; }
    unsigned int GetTriVertexIndexSize() const { return m_indices.size; }
    const CVec3<float>* GetNormalList() const { return m_normals.data; }
    unsigned int GetNormalListSize() const { return m_normals.size; }
    const CVec3<float>* GetTangentList() const { return m_tangents.data; }
    unsigned int GetTangentListSize() const { return m_tangents.size; }
    /// The group table: one coordinate list per group.
    const CVec2<float>* const* GetTexList() const { return m_groups; }
    unsigned int GetTexGroupCount() const { return m_groupsInUse; }
    const unsigned int* GetTexGroupSizeList() const { return m_groupSizes; }
    /// Capacities, in elements.
    unsigned int GetTriVertexListCapacity() const { return m_triangles.capacity; }
    unsigned int GetTriIndexListCapacity() const { return m_indices.capacity; }
    unsigned int GetTexGroupTableCapacity() const { return m_groupTableCapacity; }
    const unsigned int* GetTexGroupCapacityList() const { return m_groupCapacities; }

private:
    template <class T>
    struct CList
    {
        T* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
    };

    /// Gives a list without storage that capacity; zeroed: whether the storage is zero-filled.
    template <class T>
    static void Allocate(CList<T>& list, unsigned int capacity, bool zeroed);
    /// The growth rule, then the copy.
    template <class T>
    static bool Append(CList<T>& list, const T* values, unsigned int count, bool zeroed);
    /// The group table of at least `groups` entries, existing groups kept.
    bool GrowGroupTable(std::uint32_t groups);
    void FreeGroups();

    CList<CVec3<float>> m_points;
    CList<CVec3<float>> m_lines;
    CList<CVec3<float>> m_triangles;
    CList<unsigned int> m_indices;
    CList<CVec3<float>> m_normals;
    CList<CVec3<float>> m_tangents;
    CVec2<float>** m_groups = nullptr;
    std::uint32_t m_groupsInUse = 0;
    std::uint32_t m_groupTableCapacity = 0;
    std::uint32_t* m_groupSizes = nullptr;
    std::uint32_t* m_groupCapacities = nullptr;
};

} // namespace kbe
