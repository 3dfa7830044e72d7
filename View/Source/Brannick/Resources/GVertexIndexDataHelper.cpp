/*
 * Turns vertex attribute and index lists kept in plain vectors into hardware buffers. In the
 * vertex export the number of positions decides the vertex count, and Fill brings every other list
 * to that length. Each non-empty list gets its own stream, numbered in the order of the addStream
 * calls, and the declaration is chosen from the same emptiness tests; the two must change together
 * or the streams no longer match it. The index export makes a single buffer, 32 or 16 bits wide.
 */
#include <Brannick/GVertexIndexDataHelper.h>

#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

namespace kbe {

namespace {

constexpr EnBufferUsage c_usage = BU_STATIC_WRITE_ONLY;

// Fills the buffer's n elements from the list: a shorter list is completed with default
// values, a longer one is cut.
template <class T>
void Fill(CHardwareBuffer& buffer, const std::vector<T>& list, std::size_t n)
{
    if (n == 0)
        return;
    // WriteData gets no length, so the list must hold at least n elements before its pointer is
    // handed over.
    if (list.size() >= n) {
        buffer.WriteData(list.data());
        return;
    }
    CSingleton<CLogManager>::GetInstance().Log(
        std::wstring(L"An attribute list holds fewer entries than there are positions; the rest takes default values."),
        LL_INVALID_ARGUMENT);
    // With 4 positions and 3 normals, the copy gets one default normal at the end; the const
    // source list stays as it was.
    std::vector<T> completed(list);
    completed.resize(n, T{});
    buffer.WriteData(completed.data());
}

} // namespace

void CVertexBufferDataHelper::Clear()
{
    m_positions.clear();
    m_normals.clear();
    m_texCoords.clear();
    m_colours.clear();
    m_tangents.clear();
}

void CVertexBufferDataHelper::Export(CVertexBufferData* out) const
{
    CVertexBufferBinding* binding = out ? out->GetVertexBufferBinding() : nullptr;
    if (!binding)
        KBE_THROW(L"Vertex data to export into needs a vertex buffer binding.");
    const std::size_t n = m_positions.size();
    out->SetVertexCount(std::uint32_t(n));
    // Streams of an earlier export would otherwise stay bound behind a shorter new set.
    binding->RemoveAllBindings();

    std::uint16_t stream = 0;
    const auto addStream = [&](const auto& list) {
        if (list.empty())
            return;
        using Element = typename std::decay_t<decltype(list)>::value_type;
        // A buffer that cannot be made leaves its slot empty, so that the later streams
        // still match the declaration.
        const CRefPtr<CVertexBuffer> buffer = CHardwareBufferManager::GetInstance().CreateVertexBuffer(
            sizeof(Element), n, c_usage, BT_MAIN_MEMORY, false);
        // The number advances only for a list that is not empty: with positions and texture
        // coordinates alone, these take slots 0 and 1.
        binding->SetBinding(stream++, buffer);
        if (buffer.valid())
            Fill(*buffer, list, n);
    };
    addStream(m_positions);
    addStream(m_normals);
    addStream(m_colours);
    addStream(m_tangents);
    addStream(m_texCoords);

    CVertexDeclarationMananger* declarations = CVertexDeclarationMananger::GetInstance();
    out->SetVertexDeclaration(declarations ? declarations->GetOrCreateDeclarationMutilStream(
                                                 !m_positions.empty(), !m_normals.empty(), !m_colours.empty(),
                                                 !m_tangents.empty(), m_texCoords.empty() ? 0 : 1)
                                           : nullptr);
}

void CIndexBufferDataHelper::Clear()
{
    m_indices32.clear();
    m_indices16.clear();
}

void CIndexBufferDataHelper::Export(CIndexBufferData* out) const
{
    if (!out)
        KBE_THROW(L"Index data to export into is null.");
    // The 32-bit list wins when both are filled; the 16-bit one is then not exported.
    const bool wide = !m_indices32.empty();
    const std::size_t count = wide ? m_indices32.size() : m_indices16.size();
    // With no indices, or when no buffer can be made, out keeps the index buffer, start and count
    // it had.
    if (count == 0)
        return;
    CRefPtr<CIndexBuffer> buffer = CHardwareBufferManager::GetInstance().CreateIndexBuffer(
        wide ? IB_32BIT : IB_16BIT, count, c_usage, BT_MAIN_MEMORY, false);
    if (!buffer.valid())
        return;
    if (wide)
        buffer->WriteData(m_indices32.data());
    else
        buffer->WriteData(m_indices16.data());
    out->SetIndexBuffer(buffer);
    out->SetStartIndex(0);
    out->SetIndexCount(std::uint32_t(count));
}

} // namespace kbe
