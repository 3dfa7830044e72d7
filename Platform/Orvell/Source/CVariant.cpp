/*
 * Fills a variant from an untyped pointer and a type code, and maps class names to those codes.
 * The result of GetDataTypeFromClassName can go straight to SetValue2: an unknown name gives
 * VXM_DT_EMPTY, which empties the variant.
 */
#include <Orvell/CVariant.h>

#include <array>
#include <utility>

namespace kbe {

namespace {

const std::array<std::pair<std::string_view, eVXMDataType>, 7> c_classNames = {{
    {"bool", VXM_DT_BOOL},
    {"int32", VXM_DT_INT32},
    {"uint64", VXM_DT_UINT64},
    {"float", VXM_DT_FLOAT},
    {"double", VXM_DT_DOUBLE},
    {"wstring", VXM_DT_WSTRING},
    {"CVec3<float>", VXM_DT_VEC3F},
}};

} // namespace

void CVariant::SetValue2(eVXMDataType type, const void* data)
{
    // The type alone decides how data is read, so data must point at an object of exactly that
    // type; it may be null only where nothing is read.
    switch (type) {
    // Leaves the switch to reach Clear, as a value outside the enum does; the other cases return.
    case VXM_DT_EMPTY:
        break;
    case VXM_DT_BOOL:
        m_value = *static_cast<const bool*>(data);
        return;
    case VXM_DT_INT32:
        m_value = *static_cast<const std::int32_t*>(data);
        return;
    case VXM_DT_UINT64:
        m_value = *static_cast<const std::uint64_t*>(data);
        return;
    case VXM_DT_FLOAT:
        m_value = *static_cast<const float*>(data);
        return;
    case VXM_DT_DOUBLE:
        m_value = *static_cast<const double*>(data);
        return;
    case VXM_DT_WSTRING:
        m_value = *static_cast<const std::wstring*>(data);
        return;
    case VXM_DT_VEC3F:
        m_value = *static_cast<const CVec3<float>*>(data);
        return;
    }
    Clear();
}

eVXMDataType CVariant::GetDataTypeFromClassName(std::string_view className)
{
    for (const auto& [name, type] : c_classNames) {
        if (name == className)
            return type;
    }
    return VXM_DT_EMPTY;
}

} // namespace kbe
