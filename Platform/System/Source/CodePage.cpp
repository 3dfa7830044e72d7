#include <System/CodePage.h>

#include <iconv.h>

namespace kbe::System {

namespace {
const iconv_t c_noConverter = iconv_t(-1);
}

CCodePageEncoder::CCodePageEncoder(int codePage)
    : m_codePage(codePage),
      m_converter(codePage > 0 ? iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-32LE") : c_noConverter)
{ }

CCodePageEncoder::~CCodePageEncoder()
{
    if (IsValid())
        iconv_close(iconv_t(m_converter));
}

bool CCodePageEncoder::IsValid() const
{
    return iconv_t(m_converter) != c_noConverter;
}

std::optional<std::string> CCodePageEncoder::Encode(wchar_t character)
{
    if (!IsValid())
        return std::nullopt;
    const char32_t code = char32_t(character);
    char in[4] = {char(code & 0xFF), char((code >> 8) & 0xFF), char((code >> 16) & 0xFF), char((code >> 24) & 0xFF)};
    char out[16];
    char* inPointer = in;
    char* outPointer = out;
    std::size_t inLeft = sizeof(in), outLeft = sizeof(out);
    iconv(iconv_t(m_converter), nullptr, nullptr, nullptr, nullptr);
    // The C library refuses what Windows replaces.
    if (iconv(iconv_t(m_converter), &inPointer, &inLeft, &outPointer, &outLeft) == std::size_t(-1) ||
        iconv(iconv_t(m_converter), nullptr, nullptr, &outPointer, &outLeft) == std::size_t(-1))
        return std::string("?");
    return std::string(out, outPointer);
}

std::optional<std::wstring> DecodeCodePage(int codePage, std::string_view bytes)
{
    if (codePage <= 0)
        return std::nullopt;
    const iconv_t converter = iconv_open("UTF-32LE", ("CP" + std::to_string(codePage)).c_str());
    if (converter == c_noConverter)
        return std::nullopt;
    // No code page of these makes more than one character of a byte.
    std::string out(bytes.size() * 4, '\0');
    char* inPointer = const_cast<char*>(bytes.data());
    char* outPointer = out.data();
    std::size_t inLeft = bytes.size(), outLeft = out.size();
    const bool done = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != std::size_t(-1) &&
        iconv(converter, nullptr, nullptr, &outPointer, &outLeft) != std::size_t(-1);
    iconv_close(converter);
    if (!done)
        return std::nullopt;
    std::wstring text;
    const auto* units = reinterpret_cast<const unsigned char*>(out.data());
    for (std::size_t i = 0; i + 4 <= std::size_t(outPointer - out.data()); i += 4)
        text += wchar_t(char32_t(units[i]) | char32_t(units[i + 1]) << 8 | char32_t(units[i + 2]) << 16 |
                        char32_t(units[i + 3]) << 24);
    return text;
}

} // namespace kbe::System
