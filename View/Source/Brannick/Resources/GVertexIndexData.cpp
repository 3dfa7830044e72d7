/*
 * Pairs a vertex declaration with a buffer binding, holds an index buffer with its range, and
 * makes shallow or deep copies of both. m_sharedBinding decides who destroys a binding: when it is
 * false the object releases the binding through the manager, and a binding passed in unshared is
 * cloned first so that two objects do not own the same one. Declarations are used but not
 * destroyed here. Index data can also be reordered in place so that neighbouring triangles follow
 * each other, by locking the buffer, computing an order and moving whole triangles.
 */
#include <Brannick/GVertexIndexData.h>

#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

namespace kbe {

namespace {

// The copy of a buffer keeps its shape, usage, location and shadow flag, except that memory
// the caller owns cannot be made for it: such a copy lives in main memory, and its data is
// read through the pointer, as that storage may refuse to be locked.
EnBufferType CopyLocation(const CHardwareBuffer& source)
{
    return source.GetType() == BT_REFERENCED_MEMORY ? BT_MAIN_MEMORY : source.GetType();
}

template <class TBuffer>
CRefPtr<TBuffer> FillCopy(CRefPtr<TBuffer> copy, TBuffer& source)
{
    if (!copy.valid())
        return copy;
    if (source.GetType() == BT_REFERENCED_MEMORY)
        copy->WriteData(0, source.GetBufferSize(), source.GetDataPtr(), true);
    else
        copy->CopyData(source);
    return copy;
}

CRefPtr<CVertexBuffer> CopyBuffer(CVertexBuffer& source)
{
    return FillCopy(CHardwareBufferManager::GetInstance().CreateVertexBuffer(
                        source.GetElementSize(), source.GetElementNum(), source.GetUsage(), CopyLocation(source),
                        source.HasShadowBuffer()),
                    source);
}

CRefPtr<CIndexBuffer> CopyBuffer(CIndexBuffer& source)
{
    return FillCopy(CHardwareBufferManager::GetInstance().CreateIndexBuffer(
                        source.GetIndexBit(), source.GetElementNum(), source.GetUsage(), CopyLocation(source),
                        source.HasShadowBuffer()),
                    source);
}

// One directed edge a→b of triangle t, ordered so that the triangles with a given edge lie
// together by ascending triangle number.
struct CDirectedEdge
{
    std::uint32_t a, b, triangle;

    friend bool operator<(const CDirectedEdge& l, const CDirectedEdge& r)
    {
        return std::tie(l.a, l.b, l.triangle) < std::tie(r.a, r.b, r.triangle);
    }
};

// The order in which the triangles of the list follow each other: starting from the first
// unused triangle, each is followed by the first unused triangle from the cursor on that has
// one of its edges reversed. The edges are sorted once, so that each search looks only at the
// triangles sharing an edge instead of at every triangle left.
std::vector<std::uint32_t> NeighbourOrder(const std::uint32_t* indices, std::uint32_t triangles)
{
    // Neighbours with the same winding run along their shared edge in opposite directions.
    // Triangles (0,1,2), (5,6,7), (2,1,3) give the order 0, 2, 1, because triangle 0 has the edge
    // 1→2 and triangle 2 has 2→1.
    std::vector<CDirectedEdge> edges;
    edges.reserve(std::size_t(triangles) * 3);
    for (std::uint32_t t = 0; t < triangles; ++t) {
        const std::uint32_t* v = indices + std::size_t(t) * 3;
        edges.push_back({v[0], v[1], t});
        edges.push_back({v[1], v[2], t});
        edges.push_back({v[2], v[0], t});
    }
    std::sort(edges.begin(), edges.end());

    std::vector<bool> used(triangles, false);
    std::vector<std::uint32_t> order;
    order.reserve(triangles);
    std::uint32_t cursor = 0;
    std::uint32_t pending = triangles; // none
    for (std::uint32_t n = 0; n < triangles; ++n) {
        std::uint32_t current = pending;
        if (current == triangles) {
            // The triangles below the cursor are all used, and n < triangles leaves at least one
            // unused, so the loop stops inside the array.
            while (used[cursor])
                ++cursor;
            current = cursor++;
        }
        order.push_back(current);
        used[current] = true;

        pending = triangles;
        const std::uint32_t* v = indices + std::size_t(current) * 3;
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t from = v[(e + 1) % 3], to = v[e];
            // Starting at the cursor skips only used triangles. The test against pending lets a
            // later edge replace the candidate only with a lower number, so the result is the
            // lowest over all three edges.
            for (auto it = std::lower_bound(edges.begin(), edges.end(), CDirectedEdge{from, to, cursor});
                 it != edges.end() && it->a == from && it->b == to && it->triangle < pending; ++it) {
                if (!used[it->triangle]) {
                    pending = it->triangle;
                    break;
                }
            }
        }
    }
    return order;
}

} // namespace

CVertexBufferData::CVertexBufferData() : CVertexBufferData(false, false, false, false, 0, false)
{ }

CVertexBufferData::CVertexBufferData(bool position, bool normal, bool colour, bool tangent, std::uint32_t texCoordCount,
                                     bool singleStream)
{
    // The declaration may be in use by other vertex data with the same layout, so it must not be
    // edited through this object; the binding is made new for each.
    if (CVertexDeclarationMananger* declarations = CVertexDeclarationMananger::GetInstance()) {
        const auto count = std::uint16_t(texCoordCount);
        m_declaration = singleStream
            ? declarations->GetOrCreateDeclarationSingleStream(position, normal, colour, tangent, count)
            : declarations->GetOrCreateDeclarationMutilStream(position, normal, colour, tangent, count);
    }
    if (CVertexBufferBindingMananger* bindings = CVertexBufferBindingMananger::GetInstance())
        m_binding = bindings->CreateVertexBufferBinding();
}

CVertexBufferData::CVertexBufferData(CVertexDeclaration* declaration, CVertexBufferBinding* binding, bool shared)
    : m_declaration(declaration), m_binding(TakeBinding(binding, shared)), m_sharedBinding(shared)
{ }

CVertexBufferData::~CVertexBufferData()
{
    DestroyOwnedBinding();
}

void CVertexBufferData::DestroyOwnedBinding()
{
    if (m_sharedBinding || !m_binding)
        return;
    if (CVertexBufferBindingMananger* bindings = CVertexBufferBindingMananger::GetInstance())
        bindings->DestoryVertexBufferBinding(m_binding);
}

// An unshared binding is cloned with its buffers shared: the object gets stream slots of its own,
// while the vertex memory is still that of the source.
CVertexBufferBinding* CVertexBufferData::TakeBinding(CVertexBufferBinding* binding, bool shared)
{
    return shared || !binding ? binding : CloneVertexBinding(binding, true);
}

CVertexBufferBinding* CVertexBufferData::CloneVertexBinding(const CVertexBufferBinding* binding, bool shareBuffers)
{
    CVertexBufferBindingMananger* bindings = CVertexBufferBindingMananger::GetInstance();
    if (!binding || !bindings)
        return nullptr;
    CVertexBufferBinding* clone = bindings->CreateVertexBufferBinding();
    const auto streams = std::uint16_t(binding->GetBufferCount());
    for (std::uint16_t stream = 0; stream < streams; ++stream) {
        const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(stream);
        // Skipping an empty stream keeps the numbering, as SetBinding fills the gap with empty
        // slots; empty streams at the end are not carried over.
        if (buffer.valid())
            clone->SetBinding(stream, shareBuffers ? buffer : CopyBuffer(*buffer));
    }
    return clone;
}

std::unique_ptr<CVertexBufferData> CVertexBufferData::Clone(bool deep) const
{
    // The fresh clone is passed as shared so that the constructor takes it without cloning again;
    // clearing the flag afterwards makes the new object its owner.
    auto clone = std::make_unique<CVertexBufferData>(m_declaration, CloneVertexBinding(m_binding, !deep), true);
    clone->m_sharedBinding = false;
    clone->m_vertexStart = m_vertexStart;
    clone->m_vertexCount = m_vertexCount;
    return clone;
}

void CVertexBufferData::Copy(const CVertexBufferData& other)
{
    if (&other == this)
        return;
    m_declaration = other.m_declaration;
    m_vertexStart = other.m_vertexStart;
    m_vertexCount = other.m_vertexCount;
    if (m_sharedBinding || !m_binding) {
        // Rewriting a binding somebody else owns would change their draw as well.
        SetVertexBufferBinding(other.m_binding, false);
        return;
    }
    // Assigning into the binding keeps its address, so pointers to it elsewhere stay good. The
    // buffers themselves are not duplicated and are then used by both objects.
    if (other.m_binding)
        *m_binding = *other.m_binding;
    else
        m_binding->RemoveAllBindings();
}

void CVertexBufferData::SetVertexBufferBinding(CVertexBufferBinding* binding, bool shared)
{
    // Taken before the old binding is destroyed, because the argument may be the current binding
    // and has to be read for the clone.
    CVertexBufferBinding* taken = TakeBinding(binding, shared);
    if (taken != m_binding)
        DestroyOwnedBinding();
    m_binding = taken;
    m_sharedBinding = shared;
}

std::unique_ptr<CIndexBufferData> CIndexBufferData::Clone(bool deep) const
{
    auto clone = std::make_unique<CIndexBufferData>(*this);
    if (deep && m_indexBuffer.valid())
        clone->m_indexBuffer = CopyBuffer(*m_indexBuffer);
    return clone;
}

void CIndexBufferData::OptimiseVertexCacheTriList()
{
    // Whole triangles only: with 10 indices, 3 triangles are reordered and the last index stays
    // put.
    const std::uint32_t triangles = m_indexCount / 3;
    if (!m_indexBuffer.valid() || m_indexBuffer->IsLocked() || triangles == 0)
        return;
    CIndexBuffer& buffer = *m_indexBuffer;
    const std::uint64_t indexSize = buffer.GetElementSize();
    const std::uint64_t count = std::uint64_t(triangles) * 3;
    void* data = buffer.Lock(m_startIndex * indexSize, count * indexSize, LO_READ_WRITE, true);
    // The lock state, not the pointer, tells whether the lock succeeded, so Unlock below also runs
    // when a locked buffer gave no data pointer.
    if (!buffer.IsLocked())
        return;
    if (data && buffer.GetIndexBit() == IB_16BIT) {
        auto* indices = static_cast<std::uint16_t*>(data);
        // Widened to 32 bits because NeighbourOrder reads that type; the copy also serves as the
        // untouched source while the triangles are written back.
        const std::vector<std::uint32_t> work(indices, indices + count);
        const std::vector<std::uint32_t> order = NeighbourOrder(work.data(), triangles);
        for (std::uint32_t k = 0; k < triangles; ++k)
            for (int j = 0; j < 3; ++j)
                indices[std::size_t(k) * 3 + j] = std::uint16_t(work[std::size_t(order[k]) * 3 + j]);
    } else if (data && buffer.GetIndexBit() == IB_32BIT) {
        auto* indices = static_cast<std::uint32_t*>(data);
        const std::vector<std::uint32_t> order = NeighbourOrder(indices, triangles);
        // Triangle k takes triangle order[k]: follow each cycle of the permutation once.
        std::vector<bool> placed(triangles, false);
        // With order 0, 2, 1 the cycle at 1 saves triangle 1, copies triangle 2 into place 1, then
        // puts the saved one into place 2. Without the saved copy, triangle 1 would be lost at the
        // first overwrite.
        for (std::uint32_t start = 0; start < triangles; ++start) {
            if (placed[start])
                continue;
            std::uint32_t saved[3];
            std::memcpy(saved, indices + std::size_t(start) * 3, sizeof saved);
            std::uint32_t k = start;
            while (order[k] != start) {
                std::memcpy(indices + std::size_t(k) * 3, indices + std::size_t(order[k]) * 3, sizeof saved);
                placed[k] = true;
                k = order[k];
            }
            std::memcpy(indices + std::size_t(k) * 3, saved, sizeof saved);
            placed[k] = true;
        }
    }
    buffer.Unlock();
}

} // namespace kbe
