#pragma once

// Which vertex buffer each stream of a draw reads, and the manager that makes and owns these
// stream maps.

#include <Brannick/BrannickExport.h>
#include <Brannick/GHardwareBuffer.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kbe {

/// Maps stream numbers to vertex buffers; each slot holds a counted reference or nothing.
/// Made and destroyed only by CVertexBufferBindingMananger. Frame thread and
/// geometry-building code; no locks.
class BRANNICK_API CVertexBufferBinding
{
public:
    /// Takes a copy of the other's slots, a counted reference on every bound buffer.
    CVertexBufferBinding& operator=(const CVertexBufferBinding&) = default;
    CVertexBufferBinding(const CVertexBufferBinding&) = delete;

    /// Grows the slots to stream + 1 when needed (new slots empty); null empties the slot.
    void SetBinding(std::uint16_t stream, const CRefPtr<CVertexBuffer>& buffer);
    /// Appends a slot with the buffer; a null buffer is not appended.
    void AddBinding(const CRefPtr<CVertexBuffer>& buffer);
    /// Only for a buffer and a stream below the slot count.
    void ModifyBinding(std::uint16_t stream, const CRefPtr<CVertexBuffer>& buffer);
    /// The later slots move down by one stream number; nothing for a stream beyond the slots.
    void RemoveBinding(std::uint16_t stream);
    void RemoveAllBindings();

    /// Null for an empty slot or a stream beyond the slots.
    CRefPtr<CVertexBuffer> GetBuffer(std::uint16_t stream) const;
    std::uint64_t GetBufferCount() const { return m_slots.size(); }
    /// True for every stream below the slot count, empty slots included.
    bool IsBufferBound(std::uint16_t stream) const { return stream < m_slots.size(); }
    /// Whether some slot holds per-instance data.
    bool GetHasInstanceData() const;

    std::uint64_t GetManageredMemBytes() const;

private:
    // Made and deleted by its manager alone.
    friend class CVertexBufferBindingMananger;
    friend struct std::default_delete<CVertexBufferBinding>;

    CVertexBufferBinding() = default;
    ~CVertexBufferBinding() = default;

    std::vector<CRefPtr<CVertexBuffer>> m_slots;
};

/// Makes and owns bindings. Handed out by the render-system factory
/// (CRenderSystemFactory::GetVertexBufferBindingManager), which owns it. Frame thread and
/// geometry-building code; no locks.
class BRANNICK_API CVertexBufferBindingMananger
{
public:
    /// The selected render system's manager, asked on every call; null without a registry
    /// or a factory for the selected render system.
    static CVertexBufferBindingMananger* GetInstance();

    CVertexBufferBindingMananger() = default;
    CVertexBufferBindingMananger(const CVertexBufferBindingMananger&) = delete;
    CVertexBufferBindingMananger& operator=(const CVertexBufferBindingMananger&) = delete;
    virtual ~CVertexBufferBindingMananger();

    /// A new empty binding, owned by the manager.
    CVertexBufferBinding* CreateVertexBufferBinding();
    /// Releases the binding's buffers and deletes it; nothing for null or for a binding this
    /// manager does not hold.
    void DestoryVertexBufferBinding(CVertexBufferBinding* binding);

    std::uint64_t GetBindingNum() const { return m_bindings.size(); }
    std::uint64_t GetManageredMemBytes() const;

protected:
    void DestoryAllVertexBufferBindings();

private:
    std::unordered_map<const CVertexBufferBinding*, std::unique_ptr<CVertexBufferBinding>> m_bindings;
};

} // namespace kbe
