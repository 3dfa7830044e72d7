/*
 * Gives the typed setters empty defaults, so a type that is not handled is ignored, and routes a
 * wrapped CNumericValue to the setter that matches m_type. CNumericValue keeps its payload in a
 * holder that is cloned on copy. Its arithmetic leaves the operands alone and returns a new value
 * built by the holder.
 */
#include <Brannick/GAnimableValue.h>

namespace kbe {

void CAnimableValue::SetValue(const int&)
{ }

void CAnimableValue::SetValue(const float&)
{ }

void CAnimableValue::SetValue(const CVec2<float>&)
{ }

void CAnimableValue::SetValue(const CVec3<float>&)
{ }

void CAnimableValue::SetValue(const CVec4<float>&)
{ }

namespace {

/// Calls the typed setter when the value holds T.
template <CAnimableValueType T>
void SetTyped(CAnimableValue& target, const CNumericValue& value)
{
    // Null when the value holds another type than m_type asks for, so a mismatch is dropped rather
    // than converted.
    if (const T* typed = value.Get<T>())
        target.SetValue(*typed);
}

} // namespace

void CAnimableValue::SetValue(const CNumericValue& value)
{
    switch (m_type) {
    case VT_INT:
        SetTyped<int>(*this, value);
        break;
    case VT_FLOAT:
        SetTyped<float>(*this, value);
        break;
    case VT_VECTOR2:
        SetTyped<CVec2<float>>(*this, value);
        break;
    case VT_VECTOR3:
        SetTyped<CVec3<float>>(*this, value);
        break;
    case VT_VECTOR4:
        SetTyped<CVec4<float>>(*this, value);
        break;
    }
}

CNumericValue::CHolder::~CHolder() = default;

CNumericValue::CNumericValue(const CNumericValue& other) : m_holder(other.m_holder ? other.m_holder->Clone() : nullptr)
{ }

CNumericValue& CNumericValue::operator=(const CNumericValue& other)
{
    if (this != &other)
        m_holder = other.m_holder ? other.m_holder->Clone() : nullptr;
    return *this;
}

CNumericValue::~CNumericValue() = default;

// An empty operand does not count as zero: the sum is then empty too, and the difference follows
// the same rule.
CNumericValue CNumericValue::operator+(const CNumericValue& other) const
{
    return CNumericValue(m_holder && other.m_holder ? m_holder->Add(*other.m_holder) : nullptr);
}

CNumericValue CNumericValue::operator-(const CNumericValue& other) const
{
    return CNumericValue(m_holder && other.m_holder ? m_holder->Subtract(*other.m_holder) : nullptr);
}

CNumericValue CNumericValue::operator*(float factor) const
{
    return CNumericValue(m_holder ? m_holder->Multiply(factor) : nullptr);
}

} // namespace kbe
