#include <Orvell/GStringUtil.h>

#include <charconv>

namespace kbe {

namespace {
template <class T>
std::string Format(T value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
} // namespace

std::string FormatFloat(float value)
{
    return Format(value);
}
std::string FormatFloat(double value)
{
    return Format(value);
}

} // namespace kbe
