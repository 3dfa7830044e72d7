/*
 * Formats floating-point numbers without regard to the locale, and trims and splits text. Results
 * are copies, so they outlive the viewed text.
 */
#include <Orvell/GStringUtil.h>

#include <charconv>

namespace kbe {

namespace {
template <class T>
std::string Format(T value)
{
    char buffer[64];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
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

std::string Trim(std::string_view text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && IsWhiteSpace(text[first]))
        ++first;
    while (last > first && IsWhiteSpace(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

std::vector<std::string> Split(std::string_view text, std::string_view delimiters, bool keepEmpty)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // "a,,b" split at "," gives "a", "" and "b" with keepEmpty, and "a" and "b" without.
    for (;;) {
        const std::size_t end = text.find_first_of(delimiters, start);
        const std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (keepEmpty || !part.empty())
            parts.emplace_back(part);
        if (end == std::string_view::npos)
            return parts;
        // After a closing delimiter start equals the text's size, which substr accepts, giving the
        // empty last part.
        start = end + 1;
    }
}

} // namespace kbe
