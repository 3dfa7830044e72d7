/*
 * Turns the raw vertex and index buffers of a render operation into points, segments and
 * triangles, and gives element by element access to one vertex attribute or colour. The point
 * iterator locks the buffers, decodes indices, checks bounds and applies the transform; the line
 * and triangle iterators only pull corners from it and arrange them by primitive type. Each
 * constructor of these three picks a step function to match its input, and once the points run out
 * every later step returns false. The data and colour iterators lock their single buffer
 * themselves and release it when destroyed.
 */
#include <Brannick/GBufferIterator.h>

#include "Resources/GBufferAccess.h"
#include "Resources/GVertexColourLayout.h"

#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kbe {

static_assert(sizeof(CVec3<float>) == 12 && sizeof(CVec2<float>) == 8, "elements are read as packed floats");

namespace {

/// The buffer bound for the element of (semantic, set), or null.
CRefPtr<CVertexBuffer> ElementBuffer(const CVertexBufferData* data, EnVertexElementSemantic semantic, std::uint16_t set,
                                     const CVertexElement*& element)
{
    element = nullptr;
    const CVertexDeclaration* declaration = data ? data->GetVertexDeclaration() : nullptr;
    const CVertexBufferBinding* binding = data ? data->GetVertexBufferBinding() : nullptr;
    if (!declaration || !binding)
        return {};
    // The element can be set while the returned buffer is null, so callers test the buffer first;
    // a non-null buffer guarantees a non-null element.
    element = declaration->FindElementBySemantic(semantic, set);
    return element ? binding->GetBuffer(element->GetSource()) : CRefPtr<CVertexBuffer>();
}

/// Whether bytes of the element's size at its offset lie within one vertex of the buffer.
bool FitsVertex(const CVertexElement& element, std::uint64_t size, const CHardwareBuffer& buffer)
{
    // The size is 64-bit, so the sum cannot wrap. Twelve bytes at offset 12 fit a 24-byte vertex
    // (24 <= 24), but at offset 16 they would run into the next one (28 > 24).
    return element.GetSize() >= size && element.GetOffset() + size <= buffer.GetElementSize();
}

} // namespace

// ---- Points ---------------------------------------------------------------------------------

CBufferPointIterator::CBufferPointIterator(const CRenderOperation& operation, const CMatrix4<float>* transform)
{
    // A transform equal to the default matrix is dropped, which spares Fetch a multiplication per
    // point. Any other is kept by pointer, so the caller's matrix must outlive the iterator.
    if (transform && !(*transform == CMatrix4<float>()))
        m_transform = transform;

    const CVertexBufferData* vertices = operation.vertexData;
    const CVertexElement* position = nullptr;
    m_vertexBuffer = ElementBuffer(vertices, VES_POSITION, 0, position);
    if (m_vertexBuffer && FitsVertex(*position, sizeof(CVec3<float>), *m_vertexBuffer)) {
        const std::uint64_t start = vertices->GetVertexStartIndex();
        const std::uint64_t elements = m_vertexBuffer->GetElementNum();
        unsigned char* data = AccessBuffer(*m_vertexBuffer, LO_READ_ONLY, m_vertexLocked);
        if (data && start < elements) {
            m_vertexSize = m_vertexBuffer->GetElementSize();
            // The pointer already includes the start vertex and the position's offset, so Fetch
            // counts from the start vertex. With 100 elements and a start of 40, indices 0 to 59
            // are reachable and 60 is refused.
            m_vertices = data + start * m_vertexSize + position->GetOffset();
            m_reachableVertices = elements - start;
            m_vertexCount = vertices->GetVertexCount();
        }
    }

    const CIndexBufferData* indices = operation.indexData;
    if (!operation.useIndexes || !indices || !indices->GetIndexBuffer() || indices->GetIndexCount() == 0)
        return;
    // Chosen before the checks below, so an index buffer that fails them never falls back to
    // walking the vertices in storage order.
    m_step = &CBufferPointIterator::StepIndexed;
    m_indexBuffer = indices->GetIndexBuffer();
    m_indexBit = m_indexBuffer->GetIndexBit();
    const std::uint64_t width = CIndexBuffer::ToSize(m_indexBit);
    const std::uint64_t start = indices->GetStartIndex();
    const std::uint64_t elements = m_indexBuffer->GetElementNum();
    // The steps advance by the index width and not by the buffer's element size, so the two must
    // agree.
    if (width == 0 || width != m_indexBuffer->GetElementSize() || start >= elements)
        return;
    const unsigned char* data = AccessBuffer(*m_indexBuffer, LO_READ_ONLY, m_indexLocked);
    if (!data)
        return;
    m_indices = data + start * width;
    // The count is cut to what the buffer holds: 30 indices from start 90 of 100 become 10.
    m_indexCount = std::min<std::uint64_t>(indices->GetIndexCount(), elements - start);
}

CBufferPointIterator::~CBufferPointIterator()
{
    UnLock();
}

void CBufferPointIterator::UnLock()
{
    if (m_vertexBuffer)
        ReleaseBuffer(*m_vertexBuffer, m_vertexLocked);
    if (m_indexBuffer)
        ReleaseBuffer(*m_indexBuffer, m_indexLocked);
    // The pointers die with the locks, and ending the walk makes a later step return false instead
    // of reading released memory.
    m_vertices = nullptr;
    m_indices = nullptr;
    End();
}

bool CBufferPointIterator::StepUnindexed(CVec3<float>& point)
{
    if (m_counter >= m_vertexCount)
        return false;
    // The vertex count may promise more than the buffer holds; the walk then ends at the first
    // vertex out of reach.
    if (!Fetch(m_counter, point))
        return End();
    ++m_counter;
    return true;
}

bool CBufferPointIterator::StepIndexed(CVec3<float>& point)
{
    if (m_counter >= m_indexCount)
        return false;
    std::uint64_t index;
    if (m_indexBit == IB_16BIT) {
        // Copied bytewise because the data is only a byte pointer, with no promise of alignment.
        std::uint16_t value;
        std::memcpy(&value, m_indices + m_counter * sizeof value, sizeof value);
        index = value;
    } else {
        std::uint32_t value;
        std::memcpy(&value, m_indices + m_counter * sizeof value, sizeof value);
        index = value;
    }
    ++m_counter;
    // A bad index ends the whole walk. Skipping it would shift the following points into the wrong
    // corners of their segments or triangles.
    if (!Fetch(index, point))
        return End();
    return true;
}

bool CBufferPointIterator::Fetch(std::uint64_t index, CVec3<float>& point) const
{
    // Indices come from outside (files, hosts): one beyond the buffer is never read.
    if (!m_vertices || index >= m_reachableVertices)
        return false;
    float xyz[3];
    std::memcpy(xyz, m_vertices + index * m_vertexSize, sizeof xyz);
    point = CVec3<float>(xyz[0], xyz[1], xyz[2]);
    if (m_transform)
        point = m_transform->TransformPoint(point);
    return true;
}

bool CBufferPointIterator::End()
{
    // The largest counter value fails the range test of both step functions, whatever their
    // counts.
    m_counter = std::numeric_limits<std::uint64_t>::max();
    return false;
}

// ---- Segments -------------------------------------------------------------------------------

CBufferLineIterator::CBufferLineIterator(const CRenderOperation& operation, const CMatrix4<float>* transform)
    : m_points(operation, transform)
{
    if (operation.primitiveType == OT_LINE_LIST)
        m_step = &CBufferLineIterator::StepList;
    else if (operation.primitiveType == OT_LINE_STRIP && m_points.Next(m_previous))
        m_step = &CBufferLineIterator::StepStrip;
}

bool CBufferLineIterator::StepList(CVec3<float>& a, CVec3<float>& b)
{
    // A leftover odd point gives no segment, so five points make two. The first argument may
    // already be overwritten when this returns false.
    return m_points.Next(a) && m_points.Next(b);
}

bool CBufferLineIterator::StepStrip(CVec3<float>& a, CVec3<float>& b)
{
    // Read into a local first, so the caller's points stay untouched at the end of the strip.
    CVec3<float> next;
    if (!m_points.Next(next))
        return false;
    a = m_previous;
    b = next;
    m_previous = next;
    return true;
}

// ---- Triangles ------------------------------------------------------------------------------

CBufferTriangleIterator::CBufferTriangleIterator(const CRenderOperation& operation, const CMatrix4<float>* transform)
    : m_points(operation, transform), m_type(operation.primitiveType)
{
    switch (m_type) {
    case OT_TRIANGLE_LIST:
        m_step = &CBufferTriangleIterator::StepList;
        break;
    case OT_TRIANGLE_STRIP:
        // Strips and fans need two corners in hand before the first step; with fewer points the
        // step function is not set here.
        if (m_points.Next(m_a) && m_points.Next(m_b))
            m_step = &CBufferTriangleIterator::StepStrip;
        m_parity = true;
        break;
    case OT_TRIANGLE_FAN:
        if (m_points.Next(m_a) && m_points.Next(m_b))
            m_step = &CBufferTriangleIterator::StepFan;
        break;
    default:
        break;
    }
}

bool CBufferTriangleIterator::StepList(CVec3<float>& a, CVec3<float>& b, CVec3<float>& c)
{
    return m_points.Next(a) && m_points.Next(b) && m_points.Next(c);
}

bool CBufferTriangleIterator::StepStrip(CVec3<float>& a, CVec3<float>& b, CVec3<float>& c)
{
    CVec3<float> next;
    if (!m_points.Next(next))
        return false;
    // For points 0 to 4 the triangles are (0, 1, 2), (2, 1, 3) and (2, 3, 4): the new point
    // replaces A first, then B, in turn.
    a = m_a;
    b = m_b;
    c = next;
    // Every other triangle keeps the older corner in A, so that all of them wind alike.
    (m_parity ? m_a : m_b) = next;
    m_parity = !m_parity;
    return true;
}

bool CBufferTriangleIterator::StepFan(CVec3<float>& a, CVec3<float>& b, CVec3<float>& c)
{
    CVec3<float> next;
    if (!m_points.Next(next))
        return false;
    a = m_a;
    b = m_b;
    c = next;
    // A stays the hub and B follows the rim: (0, 1, 2), then (0, 2, 3).
    m_b = next;
    return true;
}

// ---- One element ----------------------------------------------------------------------------

template <class T>
CVertexDataIterator<T>::CVertexDataIterator(CVertexBufferData* data, bool readOnly, EnVertexElementSemantic semantic,
                                            std::uint16_t set)
{
    const CVertexElement* element = nullptr;
    m_buffer = ElementBuffer(data, semantic, set, element);
    if (!m_buffer)
        return;
    bool locked = false;
    unsigned char* bytes = nullptr;
    if (FitsVertex(*element, sizeof(T), *m_buffer))
        bytes = AccessBuffer(*m_buffer, readOnly ? LO_READ_ONLY : LO_READ_WRITE, locked);
    if (!bytes) {
        // A lock may be held even though no bytes came back, so it is released before the buffer
        // is let go. The null buffer then tells the destructor that nothing is left to do.
        ReleaseBuffer(*m_buffer, locked);
        m_buffer.reset();
        return;
    }
    m_locked = bytes + element->GetOffset();
    m_stride = m_buffer->GetElementSize();
    // The walk covers the whole buffer, not the start and count of the vertex data.
    m_count = m_buffer->GetElementNum();
    m_ownsLock = locked;
}

template <class T>
CVertexDataIterator<T>::~CVertexDataIterator()
{
    if (m_buffer)
        ReleaseBuffer(*m_buffer, m_ownsLock);
}

// The member definitions live in this source file, so other files can link only against the types
// instantiated here.
template class CVertexDataIterator<CVec3<float>>;
template class CVertexDataIterator<CVec2<float>>;

// ---- Colours --------------------------------------------------------------------------------

CVertexColorIterator::CVertexColorIterator(CVertexBufferData* data, bool readOnly, bool diffuse)
    : m_readOnly(readOnly), m_byteColours(IsByteColourRenderSystem())
{
    const CVertexElement* element = nullptr;
    m_buffer = ElementBuffer(data, diffuse ? VES_DIFFUSE : VES_SECONDARY_COLOUR, 0, element);
    if (!m_buffer)
        return;
    // A colour must be one packed 32-bit value. Otherwise the buffer is dropped, reads and writes
    // return false and the vertex count is 0.
    if (element->GetSize() != sizeof(std::uint32_t) || !FitsVertex(*element, sizeof(std::uint32_t), *m_buffer)) {
        m_buffer.reset();
        return;
    }
    m_offset = element->GetOffset();
    Lock(readOnly);
}

CVertexColorIterator::~CVertexColorIterator()
{
    Finish();
}

void CVertexColorIterator::Lock(bool readOnly)
{
    // The old lock goes first, so the buffer is not locked twice.
    Finish();
    // One before the first vertex: the next read or write adds 1, which wraps to 0.
    m_index = ~0u;
    if (m_buffer)
        m_locked = AccessBuffer(*m_buffer, readOnly ? LO_READ_ONLY : LO_READ_WRITE, m_bufferLocked);
}

unsigned char* CVertexColorIterator::Current() const
{
    if (!m_locked || m_index >= m_buffer->GetElementNum())
        return nullptr;
    return m_locked + std::uint64_t(m_index) * m_buffer->GetElementSize() + m_offset;
}

bool CVertexColorIterator::ReadNext(CColor& colour)
{
    return ReadElement(m_index + 1, colour);
}

bool CVertexColorIterator::ReadElement(unsigned int index, CColor& colour)
{
    // The cursor moves even when the read fails, and writes share it. After reading element 5,
    // ReadNext reads 6, and a WriteNext straight after a ReadNext writes the following vertex, not
    // the one just read.
    m_index = index;
    const unsigned char* stored = Current();
    if (!stored)
        return false;
    std::uint32_t value;
    std::memcpy(&value, stored, sizeof value);
    colour = FromVertexColour(value, m_byteColours);
    return true;
}

bool CVertexColorIterator::WriteNext(const CColor& colour)
{
    return WriteElement(m_index + 1, colour);
}

bool CVertexColorIterator::WriteElement(unsigned int index, const CColor& colour)
{
    m_index = index;
    unsigned char* stored = Current();
    if (m_readOnly || !stored)
        return false;
    const std::uint32_t value = ToVertexColour(colour, m_byteColours);
    std::memcpy(stored, &value, sizeof value);
    return true;
}

void CVertexColorIterator::Reset(bool readOnly)
{
    Lock(readOnly);
}

void CVertexColorIterator::Finish()
{
    if (m_buffer)
        ReleaseBuffer(*m_buffer, m_bufferLocked);
    // The buffer itself is kept, so Reset can lock it again and the vertex count still answers.
    m_locked = nullptr;
}

unsigned int CVertexColorIterator::GetVertexCount() const
{
    return m_buffer ? static_cast<unsigned int>(m_buffer->GetElementNum()) : 0u;
}

} // namespace kbe
