/*
 * Maps stream numbers to vertex buffers and keeps the maps alive through a manager. A slot's
 * position is its stream number, and a slot may be empty, so readers check valid() before using a
 * buffer. The manager comes from the selected render system factory and holds each binding in a
 * unique_ptr keyed by the binding's own address, so callers work with plain pointers that stay
 * good until the binding is destroyed there.
 */
#include <Brannick/GVertexBufferBinding.h>

#include <Brannick/GRenderSystemManager.h>

#include <algorithm>

namespace kbe {

void CVertexBufferBinding::SetBinding(std::uint16_t stream, const CRefPtr<CVertexBuffer>& buffer)
{
    // Growing leaves the streams in between empty: setting stream 3 on an empty binding makes four
    // slots, with 0 to 2 unset.
    if (stream >= m_slots.size())
        m_slots.resize(std::size_t(stream) + 1);
    m_slots[stream] = buffer;
}

void CVertexBufferBinding::AddBinding(const CRefPtr<CVertexBuffer>& buffer)
{
    if (buffer.valid())
        m_slots.push_back(buffer);
}

void CVertexBufferBinding::ModifyBinding(std::uint16_t stream, const CRefPtr<CVertexBuffer>& buffer)
{
    if (buffer.valid() && stream < m_slots.size())
        m_slots[stream] = buffer;
}

// Erasing closes the gap, so the later buffers move down one stream. To empty a stream and keep
// the others in place, call SetBinding with an empty pointer.
void CVertexBufferBinding::RemoveBinding(std::uint16_t stream)
{
    if (stream < m_slots.size())
        m_slots.erase(m_slots.begin() + stream);
}

void CVertexBufferBinding::RemoveAllBindings()
{
    m_slots.clear();
}

CRefPtr<CVertexBuffer> CVertexBufferBinding::GetBuffer(std::uint16_t stream) const
{
    return stream < m_slots.size() ? m_slots[stream] : CRefPtr<CVertexBuffer>();
}

bool CVertexBufferBinding::GetHasInstanceData() const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [](const CRefPtr<CVertexBuffer>& buffer) {
        return buffer.valid() && buffer->GetIsInstanceData();
    });
}

std::uint64_t CVertexBufferBinding::GetManageredMemBytes() const
{
    return sizeof(CVertexBufferBinding) + m_slots.capacity() * sizeof(CVertexBuffer*);
}

CVertexBufferBindingMananger* CVertexBufferBindingMananger::GetInstance()
{
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->GetVertexBufferBindingManager() : nullptr;
}

CVertexBufferBindingMananger::~CVertexBufferBindingMananger()
{
    DestoryAllVertexBufferBindings();
}

CVertexBufferBinding* CVertexBufferBindingMananger::CreateVertexBufferBinding()
{
    std::unique_ptr<CVertexBufferBinding> binding(new CVertexBufferBinding);
    // Read before the move, which leaves the unique_ptr empty.
    CVertexBufferBinding* made = binding.get();
    m_bindings.emplace(made, std::move(binding));
    return made;
}

void CVertexBufferBindingMananger::DestoryVertexBufferBinding(CVertexBufferBinding* binding)
{
    // A binding of another manager, or one already destroyed, is not deleted a second time.
    m_bindings.erase(binding);
}

void CVertexBufferBindingMananger::DestoryAllVertexBufferBindings()
{
    m_bindings.clear();
}

std::uint64_t CVertexBufferBindingMananger::GetManageredMemBytes() const
{
    std::uint64_t bytes = sizeof(CVertexBufferBindingMananger);
    for (const auto& [key, binding] : m_bindings)
        bytes += binding->GetManageredMemBytes();
    return bytes;
}

} // namespace kbe
