#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GStreamRenderableBuilder.h>

#include <Quillon/CBox3.h>

#include <cstdint>
#include <vector>

namespace kbe {

/// The count-list entries that are markers, not counts.
enum EnObjTagMarker : std::uint32_t
{
    /// The next tag of the tag list opens.
    OTM_PUSH = 0xFFFFFFFF,
    /// The innermost open tag closes.
    OTM_POP = 0xFFFFFFFE
};

/// The primitives that n elements (vertices, or indices of an indexed record) make: points,
/// segments or triangles as the GPU assembles them; a strip or fan too short for one makes
/// none, and other types none.
BRANNICK_API std::uint32_t StreamPrimitiveCount(EnPrimitiveType type, std::uint32_t elements);

/// A stream renderable that knows which of the host's objects its primitives belong to: beside
/// the command stream it keeps the tags the host pushed (CStreamRenderableBuilderEx), a count
/// list that says, as running totals of primitives with push and pop markers between them,
/// which primitives each tag encloses, and one box per primitive record. Its ray and frustum
/// picks append to the result the tag path (outermost first) of each primitive hit.
///
/// Primitives are numbered from 1 over all records in record order, as the buffer iterators
/// yield them. The box list lets the picks pass over whole records without reading them.
class BRANNICK_API CStreamRenderableEx : public CStreamRenderable
{
public:
    CStreamRenderableEx() : CStreamRenderable(true) { }
    explicit CStreamRenderableEx(bool gpuBuffers) : CStreamRenderable(gpuBuffers) { }

    using CStreamRenderable::AddPrimitiveData;
    /// Every form of AddPrimitiveData ends here: the record, then its box (the positions its
    /// indices name, or all of them).
    void AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount, const unsigned int* indices,
                          unsigned int indexCount, const CVec3<float>* normals, unsigned int normalCount,
                          const CVec3<float>* tangents, unsigned int tangentCount, const CVec2<float>** texCoordSets,
                          unsigned int setCount, const unsigned int* setSizes) override;
    /// The records go, and with them their boxes, counts and tags.
    void ClearData() override;

    /// Ray pick; the paths of the hits, each nearer than the ones before it, in the order
    /// found (a tagged nearest hit gives the last path).
    bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float baseTolerance,
                              float tolerancePerUnit) override;
    /// Frustum pick of at most 100 primitives; their paths nearest first. With whole, a
    /// primitive reaching outside the frustum in a record the frustum cuts answers false and
    /// reports nothing.
    bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole) override;

    const std::vector<std::uint32_t>& GetVerticesCount() const { return m_counts; }
    const std::vector<std::int64_t>& GetTags() const { return m_tags; }
    const std::vector<CBox3<float>>& GetRecordBoxes() const { return m_boxes; }

protected:
    friend class CStreamRenderableBuilderEx;

    /// Appends counts as running totals (from the last count held) and markers as they are.
    void AppendVerticesCount(const std::vector<std::uint32_t>& counts);
    void AppendTags(const std::vector<std::int64_t>& tags);
    /// Appends the tag path of every hit that lies inside a tag, ordered by its distance
    /// (equal distances in the order given); hits numbers ascending.
    void GetIntersectingPath(std::vector<std::vector<std::int64_t>>& paths, const std::vector<int>& hits,
                             const std::vector<float>& distances) const;

private:
    std::vector<std::uint32_t> m_counts;
    std::vector<std::int64_t> m_tags;
    std::vector<CBox3<float>> m_boxes;
};

/// The stream renderable builder with a tag stack: PushObjTag before the geometry of one of
/// the host's objects, PopObjTag after it; tags nest. Each flush into a CStreamRenderableEx
/// hands it the tags and the primitive counts of the geometry it writes. Into any other stream
/// renderable it builds as the plain builder.
class BRANNICK_API CStreamRenderableBuilderEx : public CStreamRenderableBuilder
{
public:
    CStreamRenderableBuilderEx() = default;
    /// Finishes the current stream renderable, its tags and counts with it.
    ~CStreamRenderableBuilderEx() override;

    void PushObjTag(std::int64_t tag);
    void PopObjTag();

protected:
    /// Nothing without pending geometry (pushes and pops wait for it); else the counts and
    /// tags, then the record.
    void FlushData() override;
    // Every geometry call adds the primitives it completes in the pending record to the
    // pending counts.
    void AddVertexData(const CVec3<float>* vertices, unsigned int count) override;
    void AddVertexData(const std::vector<CVec3<float>>& vertices) override;
    void AddVertexAndIndexData(const CVec3<float>* vertices, unsigned int vertexCount, const unsigned int* indices,
                               unsigned int indexCount) override;
    void AddVertexAndIndexData(const CVec3<float>* vertices, unsigned int vertexCount,
                               const std::vector<unsigned int>& indices) override;
    void AddVertexAndIndexData(const std::vector<CVec3<float>>& vertices,
                               const std::vector<unsigned int>& indices) override;

private:
    /// The primitives the pending record gained since it held `before` elements.
    void CountSince(std::uint32_t before);

    std::vector<std::uint32_t> m_pendingCounts;
    std::vector<std::int64_t> m_pendingTags;
};

} // namespace kbe
