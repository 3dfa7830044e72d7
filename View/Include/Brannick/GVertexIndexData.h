#pragma once

// The vertices and indices of a draw: a layout, its stream binding and a vertex range; an
// index buffer and an index range. What a render operation carries.

#include <Brannick/BrannickExport.h>
#include <Brannick/GHardwareBuffer.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <memory>

namespace kbe {

class CVertexBufferBinding;
class CVertexDeclaration;

/// A vertex declaration, a binding and a vertex range. The declaration belongs to the
/// declaration manager; the binding belongs to this object unless it was given as shared, and
/// is then destroyed with it through the binding manager (left as it is when no backend is
/// registered any more). Not copied: use Clone or Copy. Frame thread and geometry-building
/// code; no locks.
class BRANNICK_API CVertexBufferData
{
public:
    /// The shared multi-stream declaration without attributes and a new binding; without a
    /// backend both stay null.
    CVertexBufferData();
    /// The shared standard declaration of the flags (one stream, or one stream per
    /// attribute) and a new binding.
    CVertexBufferData(bool position, bool normal, bool colour, bool tangent, std::uint32_t texCoordCount,
                      bool singleStream);
    /// Shared: the binding as given, owned by somebody else. Not shared: a new binding of
    /// this object's own with the same buffers at the same streams. A null binding stays null.
    CVertexBufferData(CVertexDeclaration* declaration, CVertexBufferBinding* binding, bool shared);
    ~CVertexBufferData();
    CVertexBufferData(const CVertexBufferData&) = delete;
    CVertexBufferData& operator=(const CVertexBufferData&) = delete;

    /// Same declaration and range, with a binding of its own: the same buffers, or (deep)
    /// copies of them. A copy of a buffer in caller-owned memory lives in main memory.
    std::unique_ptr<CVertexBufferData> Clone(bool deep) const;
    /// Takes the other's declaration, buffers (at the same streams) and range. A binding that
    /// is shared is not changed: this object then takes a binding of its own.
    void Copy(const CVertexBufferData& other);

    CVertexDeclaration* GetVertexDeclaration() const { return m_declaration; }
    void SetVertexDeclaration(CVertexDeclaration* declaration) { m_declaration = declaration; }
    CVertexBufferBinding* GetVertexBufferBinding() const { return m_binding; }
    /// Takes the binding as the three-argument constructor does, then destroys the previous
    /// binding when it was owned and is not the one taken.
    void SetVertexBufferBinding(CVertexBufferBinding* binding, bool shared);
    std::uint32_t GetVertexStartIndex() const { return m_vertexStart; }
    void SetVertexStartIndex(std::uint32_t start) { m_vertexStart = start; }
    std::uint32_t GetVertexCount() const { return m_vertexCount; }
    void SetVertexCount(std::uint32_t count) { m_vertexCount = count; }

protected:
    /// A new binding from the binding manager with, at every stream of the source, the same
    /// buffer (shareBuffers) or a copy of it; empty slots stay empty. Null for a null source
    /// or without a binding manager.
    static CVertexBufferBinding* CloneVertexBinding(const CVertexBufferBinding* binding, bool shareBuffers);

private:
    /// The binding as given when shared, else a new one of this object's own.
    static CVertexBufferBinding* TakeBinding(CVertexBufferBinding* binding, bool shared);
    void DestroyOwnedBinding();

    CVertexDeclaration* m_declaration = nullptr;
    CVertexBufferBinding* m_binding = nullptr;
    std::uint32_t m_vertexStart = 0;
    std::uint32_t m_vertexCount = 0;
    bool m_sharedBinding = false;
};

/// An index buffer (counted) and an index range. Copies share the buffer. Frame thread and
/// geometry-building code; no locks.
class BRANNICK_API CIndexBufferData
{
public:
    /// Same range; the same buffer, or (deep) a copy of it. A copy of a buffer in
    /// caller-owned memory lives in main memory.
    std::unique_ptr<CIndexBufferData> Clone(bool deep) const;
    void Copy(const CIndexBufferData& other) { *this = other; }

    const CRefPtr<CIndexBuffer>& GetIndexBuffer() const { return m_indexBuffer; }
    void SetIndexBuffer(const CRefPtr<CIndexBuffer>& buffer) { m_indexBuffer = buffer; }
    std::uint32_t GetStartIndex() const { return m_startIndex; }
    void SetStartIndex(std::uint32_t start) { m_startIndex = start; }
    std::uint32_t GetIndexCount() const { return m_indexCount; }
    void SetIndexCount(std::uint32_t count) { m_indexCount = count; }

    /// Reorders the triangles of the range, a triangle list of index count / 3 triangles
    /// from the start index, so that each is followed where possible by a triangle sharing
    /// one of its edges in the opposite direction; the indices after the last whole triangle
    /// and outside the range stay. Nothing while the buffer is locked; a range beyond the
    /// buffer is refused by the lock.
    void OptimiseVertexCacheTriList();

private:
    CRefPtr<CIndexBuffer> m_indexBuffer;
    std::uint32_t m_startIndex = 0;
    std::uint32_t m_indexCount = 0;
};

} // namespace kbe
