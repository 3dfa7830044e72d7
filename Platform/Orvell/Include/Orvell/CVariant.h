#pragma once

#include <Orvell/OrvellExport.h>

#include <Quillon/CVec3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kbe {

/// What a CVariant holds.
enum eVXMDataType : std::int32_t
{
    VXM_DT_EMPTY = 0,
    VXM_DT_BOOL = 1,
    VXM_DT_INT32 = 2,
    VXM_DT_UINT64 = 3,
    VXM_DT_FLOAT = 4,
    VXM_DT_DOUBLE = 5,
    VXM_DT_WSTRING = 6,
    VXM_DT_VEC3F = 7
};

/// One value of a few kinds (see eVXMDataType), or none: settings read from files whose
/// values come typed, such as the metadata of imported models. A plain value; copies are
/// independent.
class ORVELL_API CVariant
{
public:
    CVariant() = default;

    void SetValue(bool value) { m_value = value; }
    void SetValue(std::int32_t value) { m_value = value; }
    void SetValue(std::uint64_t value) { m_value = value; }
    void SetValue(float value) { m_value = value; }
    void SetValue(double value) { m_value = value; }
    void SetValue(std::wstring value) { m_value = std::move(value); }
    /// Text, not a pointer turned boolean.
    void SetValue(const wchar_t* value) { m_value = std::wstring(value); }
    /// A copy of the value of the data type that `data` points at; VXM_DT_EMPTY (or a type
    /// no variant holds) empties the variant and reads nothing. VXM_DT_WSTRING reads a
    /// std::wstring, VXM_DT_VEC3F a CVec3<float>.
    void SetValue2(eVXMDataType type, const void* data);
    void Clear() { m_value = std::monostate(); }

    eVXMDataType GetDataType() const { return eVXMDataType(m_value.index()); }
    bool IsEmpty() const { return GetDataType() == VXM_DT_EMPTY; }
    /// The value when the variant holds one of type T; null otherwise.
    template <class T>
    const T* Get() const
    {
        return std::get_if<T>(&m_value);
    }

    /// The data type of a class name as this layer spells the types it holds: "bool",
    /// "int32", "uint64", "float", "double", "wstring" and "CVec3<float>"; VXM_DT_EMPTY for
    /// any other name.
    static eVXMDataType GetDataTypeFromClassName(std::string_view className);

    friend bool operator==(const CVariant&, const CVariant&) = default;

private:
    // In the order of eVXMDataType, which GetDataType reads off the index.
    std::variant<std::monostate, bool, std::int32_t, std::uint64_t, float, double, std::wstring, CVec3<float>> m_value;
};

} // namespace kbe
