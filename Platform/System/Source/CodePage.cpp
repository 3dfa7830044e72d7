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

} // namespace kbe::System
