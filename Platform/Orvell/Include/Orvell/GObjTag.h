#pragma once

#include <cstdint>

namespace kbe {

/// Tags a scene node with the host's 64-bit object id and an opaque pointer.
class GObjTag
{
public:
    constexpr GObjTag() = default;
    constexpr GObjTag(std::int64_t id, void* pointer = nullptr) : m_id(id), m_pointer(pointer) { }

    constexpr std::int64_t GetObjID() const noexcept { return m_id; }
    constexpr void SetObjID(std::int64_t id) noexcept { m_id = id; }
    constexpr void* GetPointer() const noexcept { return m_pointer; }
    constexpr void SetPointer(void* pointer) noexcept { m_pointer = pointer; }

    friend constexpr bool operator==(const GObjTag&, const GObjTag&) = default;

private:
    std::int64_t m_id = 0;
    void* m_pointer = nullptr;
};

} // namespace kbe
