#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <concepts>
#include <cstdint>
#include <memory>

namespace kbe {

class CNumericValue;

/// A value of the host's that numeric animation tracks drive: the host derives from it,
/// overrides the setter of its type and NotifyValueChanged, which a track calls right after it
/// set a new value. Reference counted (the track holds it); frame thread only.
class BRANNICK_API CAnimableValue : public CReferenced
{
public:
    /// The type of a value, and of the setter that receives it.
    enum EnValueType : std::uint32_t
    {
        VT_INT = 0,
        VT_FLOAT = 1,
        VT_VECTOR2 = 2,
        VT_VECTOR3 = 3,
        VT_VECTOR4 = 4
    };

    explicit CAnimableValue(EnValueType type) : m_type(type) { }

    EnValueType GetType() const { return m_type; }

    virtual void NotifyValueChanged() = 0;
    /// The typed setters; each does nothing unless overridden.
    virtual void SetValue(const int& value);
    virtual void SetValue(const float& value);
    virtual void SetValue(const CVec2<float>& value);
    virtual void SetValue(const CVec3<float>& value);
    virtual void SetValue(const CVec4<float>& value);
    /// Hands the numeric value to the setter of this value's type. Nothing for an empty value,
    /// one of another type or a type outside the enumeration.
    void SetValue(const CNumericValue& value);

private:
    EnValueType m_type;
};

/// The types a numeric value may hold.
template <class T>
concept CAnimableValueType = std::same_as<T, int> || std::same_as<T, float> || std::same_as<T, CVec2<float>> ||
    std::same_as<T, CVec3<float>> || std::same_as<T, CVec4<float>>;

/// The type code of T.
template <CAnimableValueType T>
constexpr CAnimableValue::EnValueType AnimableValueTypeOf()
{
    if constexpr (std::same_as<T, int>)
        return CAnimableValue::VT_INT;
    else if constexpr (std::same_as<T, float>)
        return CAnimableValue::VT_FLOAT;
    else if constexpr (std::same_as<T, CVec2<float>>)
        return CAnimableValue::VT_VECTOR2;
    else if constexpr (std::same_as<T, CVec3<float>>)
        return CAnimableValue::VT_VECTOR3;
    else
        return CAnimableValue::VT_VECTOR4;
}

/// A numeric value of one of the five animable types, or none. It owns one holder of a typed
/// value; copies clone the holder. The arithmetic numeric tracks interpolate with answers an
/// empty value whenever an operand is empty or the two hold different types, so that nothing
/// is ever read from a value that is not there.
class BRANNICK_API CNumericValue
{
public:
    /// The polymorphic holder of one value and its operations (destroying is its destructor).
    class BRANNICK_API CHolder
    {
    public:
        virtual ~CHolder();
        virtual CAnimableValue::EnValueType GetType() const = 0;
        virtual std::unique_ptr<CHolder> Clone() const = 0;
        /// Null when the other holds another type.
        virtual std::unique_ptr<CHolder> Add(const CHolder& other) const = 0;
        virtual std::unique_ptr<CHolder> Subtract(const CHolder& other) const = 0;
        virtual std::unique_ptr<CHolder> Multiply(float factor) const = 0;
    };

    /// Empty.
    CNumericValue() = default;
    template <CAnimableValueType T>
    explicit CNumericValue(const T& value);
    CNumericValue(const CNumericValue& other);
    CNumericValue(CNumericValue&& other) noexcept = default;
    /// Clones the other's holder before letting the old one go.
    CNumericValue& operator=(const CNumericValue& other);
    CNumericValue& operator=(CNumericValue&& other) noexcept = default;
    ~CNumericValue();

    bool IsEmpty() const { return !m_holder; }
    /// Whether the value is there and of the type.
    bool Holds(CAnimableValue::EnValueType type) const { return m_holder && m_holder->GetType() == type; }
    /// The held value when it is of type T, else null.
    template <CAnimableValueType T>
    const T* Get() const;

    CNumericValue operator+(const CNumericValue& other) const;
    CNumericValue operator-(const CNumericValue& other) const;
    /// An int value is scaled in float and truncated toward zero.
    CNumericValue operator*(float factor) const;

private:
    template <CAnimableValueType T>
    class CTypedHolder;

    explicit CNumericValue(std::unique_ptr<CHolder> holder) : m_holder(std::move(holder)) { }

    std::unique_ptr<CHolder> m_holder;
};

template <CAnimableValueType T>
class CNumericValue::CTypedHolder final : public CHolder
{
public:
    explicit CTypedHolder(const T& value) : m_value(value) { }

    const T& Value() const { return m_value; }

    CAnimableValue::EnValueType GetType() const override { return AnimableValueTypeOf<T>(); }
    std::unique_ptr<CHolder> Clone() const override { return std::make_unique<CTypedHolder>(m_value); }
    std::unique_ptr<CHolder> Add(const CHolder& other) const override
    {
        const T* value = Of(other);
        return value ? std::make_unique<CTypedHolder>(T(m_value + *value)) : nullptr;
    }
    std::unique_ptr<CHolder> Subtract(const CHolder& other) const override
    {
        const T* value = Of(other);
        return value ? std::make_unique<CTypedHolder>(T(m_value - *value)) : nullptr;
    }
    std::unique_ptr<CHolder> Multiply(float factor) const override
    {
        if constexpr (std::same_as<T, int>)
            return std::make_unique<CTypedHolder>(int(float(m_value) * factor));
        else
            return std::make_unique<CTypedHolder>(T(m_value * factor));
    }

    /// The other's value when it holds this type.
    static const T* Of(const CHolder& holder)
    {
        return holder.GetType() == AnimableValueTypeOf<T>() ? &static_cast<const CTypedHolder&>(holder).m_value
                                                            : nullptr;
    }

private:
    T m_value;
};

template <CAnimableValueType T>
CNumericValue::CNumericValue(const T& value) : m_holder(std::make_unique<CTypedHolder<T>>(value))
{ }

template <CAnimableValueType T>
const T* CNumericValue::Get() const
{
    return m_holder ? CTypedHolder<T>::Of(*m_holder) : nullptr;
}

} // namespace kbe
