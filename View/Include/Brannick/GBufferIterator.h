#pragma once

// Walks over the geometry of a render operation as the GPU assembles it (points, segments,
// triangles), and typed access to one vertex element or to the vertex colours. The walks lock
// the buffers they read for their lifetime: a buffer locked by somebody else gives an empty
// walk, and two walks over one buffer at once leave the second one empty.

#include <Brannick/BrannickExport.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GVertexDeclaration.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>

namespace kbe {

class CVertexBufferData;

/// The vertex positions of a render operation in drawing order: through its index data when
/// the operation uses indices (16- or 32-bit, from the index data's start), otherwise from the
/// vertex data's start for its vertex count. Each position is transformed (p × M, divided by
/// w) when a transform other than the exact identity is given. An index beyond the position
/// buffer ends the walk.
///
/// Locks the position buffer and the index buffer read-only until UnLock or destruction; the
/// operation's data and the transform must outlive the iterator. Not copied.
class BRANNICK_API CBufferPointIterator
{
public:
    CBufferPointIterator(const CRenderOperation& operation, const CMatrix4<float>* transform);
    ~CBufferPointIterator();
    CBufferPointIterator(const CBufferPointIterator&) = delete;
    CBufferPointIterator& operator=(const CBufferPointIterator&) = delete;

    /// The next position; false at the end.
    bool Next(CVec3<float>& point) { return (this->*m_step)(point); }
    /// Unlocks what this iterator locked; the walk is over.
    void UnLock();

private:
    bool StepUnindexed(CVec3<float>& point);
    bool StepIndexed(CVec3<float>& point);
    bool Fetch(std::uint64_t index, CVec3<float>& point) const;
    /// Ends the walk: every later step answers false.
    bool End();

    bool (CBufferPointIterator::*m_step)(CVec3<float>&) = &CBufferPointIterator::StepUnindexed;
    CRefPtr<CVertexBuffer> m_vertexBuffer;
    CRefPtr<CIndexBuffer> m_indexBuffer;
    /// The position of vertex 0 of the walk (start already applied), null when none.
    const unsigned char* m_vertices = nullptr;
    const unsigned char* m_indices = nullptr;
    const CMatrix4<float>* m_transform = nullptr;
    std::uint64_t m_counter = 0;
    std::uint64_t m_indexCount = 0;
    std::uint64_t m_vertexCount = 0;
    /// The vertices reachable from the walk's start within the buffer.
    std::uint64_t m_reachableVertices = 0;
    std::uint64_t m_vertexSize = 0;
    EnIndexBit m_indexBit = IB_32BIT;
    bool m_vertexLocked = false;
    bool m_indexLocked = false;
};

/// The segments of a line list (2: vertices 0-1, 2-3, ...) or line strip (3: n vertices give
/// n − 1 segments) of a render operation; other types give none. Locks as CBufferPointIterator.
class BRANNICK_API CBufferLineIterator
{
public:
    CBufferLineIterator(const CRenderOperation& operation, const CMatrix4<float>* transform);
    CBufferLineIterator(const CBufferLineIterator&) = delete;
    CBufferLineIterator& operator=(const CBufferLineIterator&) = delete;

    /// The next segment; false at the end.
    bool Next(CVec3<float>& a, CVec3<float>& b) { return (this->*m_step)(a, b); }

private:
    bool StepList(CVec3<float>& a, CVec3<float>& b);
    bool StepStrip(CVec3<float>& a, CVec3<float>& b);
    bool StepNone(CVec3<float>&, CVec3<float>&) { return false; }

    bool (CBufferLineIterator::*m_step)(CVec3<float>&, CVec3<float>&) = &CBufferLineIterator::StepNone;
    CBufferPointIterator m_points;
    CVec3<float> m_previous;
};

/// The triangles of a triangle list (5), strip (6: vertices 0 to 5 give (0, 1, 2), (2, 1, 3),
/// (2, 3, 4), (4, 3, 5)) or fan (7: around vertex 0) of a render operation; other types give
/// none. Locks as CBufferPointIterator.
class BRANNICK_API CBufferTriangleIterator
{
public:
    CBufferTriangleIterator(const CRenderOperation& operation, const CMatrix4<float>* transform);
    CBufferTriangleIterator(const CBufferTriangleIterator&) = delete;
    CBufferTriangleIterator& operator=(const CBufferTriangleIterator&) = delete;

    /// The next triangle; false at the end.
    bool Next(CVec3<float>& a, CVec3<float>& b, CVec3<float>& c) { return (this->*m_step)(a, b, c); }

private:
    bool StepList(CVec3<float>& a, CVec3<float>& b, CVec3<float>& c);
    bool StepStrip(CVec3<float>& a, CVec3<float>& b, CVec3<float>& c);
    bool StepFan(CVec3<float>& a, CVec3<float>& b, CVec3<float>& c);
    bool StepNone(CVec3<float>&, CVec3<float>&, CVec3<float>&) { return false; }

    bool (CBufferTriangleIterator::*m_step)(CVec3<float>&, CVec3<float>&,
                                            CVec3<float>&) = &CBufferTriangleIterator::StepNone;
    CBufferPointIterator m_points;
    EnPrimitiveType m_type;
    CVec3<float> m_a;
    CVec3<float> m_b;
    /// Strips: whether the next triangle's last corner replaces A (else B).
    bool m_parity = false;
};

/// Typed access to one element (semantic and set) of every vertex of a vertex data's buffer,
/// from element 0 of the buffer. Usable for CVec3<float> and CVec2<float>. The element must
/// hold at least one T; otherwise, without the element or its buffer, or when the buffer is
/// locked by somebody else, the iterator has no elements.
///
/// Locks the buffer read-only or read-write until destruction and holds a reference to it.
template <class T>
class BRANNICK_API CVertexDataIterator
{
public:
    CVertexDataIterator(CVertexBufferData* data, bool readOnly, EnVertexElementSemantic semantic, std::uint16_t set);
    virtual ~CVertexDataIterator();
    CVertexDataIterator(const CVertexDataIterator&) = delete;
    CVertexDataIterator& operator=(const CVertexDataIterator&) = delete;

    /// Moves to the next element (the first one after construction); whether it exists.
    bool Next() { return ++m_index < m_count; }
    /// The current element; only after Next answered true. Write only when not read-only.
    T& Value() const { return *reinterpret_cast<T*>(m_locked + m_index * m_stride); }
    /// The elements of the buffer; 0 without one.
    std::uint64_t GetCount() const { return m_count; }

private:
    CRefPtr<CVertexBuffer> m_buffer;
    /// The element of vertex 0, null when not locked.
    unsigned char* m_locked = nullptr;
    std::uint64_t m_stride = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_index = ~std::uint64_t(0);
    bool m_ownsLock = false;
};

extern template class BRANNICK_API CVertexDataIterator<CVec3<float>>;
extern template class BRANNICK_API CVertexDataIterator<CVec2<float>>;

/// Reads and writes the vertex colours (diffuse, or the second colour) of a vertex data's
/// buffer in the layout of the selected render system (see CColor), from element 0 of the
/// buffer. Locks the buffer until Finish or destruction; a read-only iterator refuses every
/// write, whatever Reset asks. Without a colour element or its buffer, or when the buffer is
/// locked by somebody else, it has no colours.
class BRANNICK_API CVertexColorIterator
{
public:
    CVertexColorIterator(CVertexBufferData* data, bool readOnly, bool diffuse);
    ~CVertexColorIterator();
    CVertexColorIterator(const CVertexColorIterator&) = delete;
    CVertexColorIterator& operator=(const CVertexColorIterator&) = delete;

    /// Moves to the next colour (the first after construction or Reset) and reads it.
    bool ReadNext(CColor& colour);
    /// Moves to colour index and reads it.
    bool ReadElement(unsigned int index, CColor& colour);
    bool WriteNext(const CColor& colour);
    bool WriteElement(unsigned int index, const CColor& colour);
    /// Locks again with the mode given and rewinds.
    void Reset(bool readOnly);
    /// Unlocks; the colours are gone until Reset.
    void Finish();
    /// The colours of the buffer; 0 without one.
    unsigned int GetVertexCount() const;
    unsigned int GetCurrentIndex() const { return m_index; }

private:
    void Lock(bool readOnly);
    /// The stored colour at the current index; null beyond the colours or without a lock.
    unsigned char* Current() const;

    unsigned char* m_locked = nullptr;
    unsigned int m_index = ~0u;
    CRefPtr<CVertexBuffer> m_buffer;
    std::uint64_t m_offset = 0;
    bool m_readOnly;
    bool m_bufferLocked = false;
    bool m_byteColours;
};

} // namespace kbe
