/*
 * Assembles the bytes of an SHX font in one of three layouts. The constructor fixes the kind and
 * fills in a default header and font information; the chained setters replace these or append
 * shapes, and Build then picks the layout for the kind. Shapes are written in the order they were
 * added, and their codes are neither sorted nor checked for duplicates.
 */
#include "Support/ShxBuilder.h"

#include <Brannick/GCryptoResource.h>

#include <Orvell/GStdStringTrans.h>

#include <stdexcept>

namespace kbe::test {

namespace {

// Low byte first, so 0x1234 becomes 34 12. Higher bits are dropped without notice, which also
// holds for sizes and codes above 0xFFFF.
void Put16(std::string& out, std::uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

} // namespace

// The kind indexes the header table, so it must be 0, 1 or 2. It is set before Info runs, because
// Info reads it.
CShxBuilder::CShxBuilder(int kind) : m_kind(kind)
{
    static const char* const headers[] = {"AutoCAD-86 shapes 1.0", "AutoCAD-86 bigfont 1.0", "AutoCAD-86 unifont 1.0"};
    m_header = headers[kind];
    Info("test font", 8, 2, 0);
}

CShxBuilder& CShxBuilder::Header(const std::string& text)
{
    m_header = text;
    return *this;
}

CShxBuilder& CShxBuilder::Info(const std::string& name, std::uint8_t above, std::uint8_t below, std::uint8_t modes)
{
    // The zero is appended as a character; as a string literal it would add nothing.
    m_info = name + '\0' + char(above) + char(below) + char(modes);
    // A big font's information has five bytes after its name.
    if (m_kind == 1)
        m_info += std::string(2, '\0');
    return *this;
}

CShxBuilder& CShxBuilder::Shape(std::uint32_t code, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    m_shapes.push_back({code, name + '\0' + std::string(bytes.begin(), bytes.end())});
    return *this;
}

std::string CShxBuilder::Build() const
{
    switch (m_kind) {
    case 0:
        return BuildShapes();
    case 1:
        return BuildBigFont();
    default:
        return BuildUnicode();
    }
}

std::string CShxBuilder::BuildShapes() const
{
    std::string out = m_header + "\r\n\x1A";
    // Brings the counts to byte 28 whatever the header. Header text of more than 25 characters
    // would lose its end here.
    out.resize(28, '\0');
    // One more than the shapes, as the font information takes the first entry, under code 0.
    Put16(out, std::uint32_t(m_shapes.size() + 1));
    Put16(out, 0);
    Put16(out, std::uint32_t(m_info.size()));
    for (const CShape& shape : m_shapes) {
        Put16(out, shape.code);
        Put16(out, std::uint32_t(shape.definition.size()));
    }
    out += m_info;
    for (const CShape& shape : m_shapes)
        out += shape.definition;
    return out;
}

std::string CShxBuilder::BuildBigFont() const
{
    std::string out = m_header + "\r\n\x1A";
    Put16(out, 0);
    Put16(out, std::uint32_t(m_shapes.size()));
    Put16(out, 1);
    Put16(out, 0x81);
    Put16(out, 0xFE);
    // Definitions start after the 8-byte entries and the information. With the default header and
    // information, two shapes put the first at 35 + 16 + 15 = 66.
    std::size_t offset = out.size() + 8 * m_shapes.size() + m_info.size();
    for (const CShape& shape : m_shapes) {
        Put16(out, shape.code);
        Put16(out, std::uint32_t(shape.definition.size()));
        Put32(out, std::uint32_t(offset));
        offset += shape.definition.size();
    }
    out += m_info;
    for (const CShape& shape : m_shapes)
        out += shape.definition;
    return out;
}

std::string CShxBuilder::BuildUnicode() const
{
    std::string out = m_header + "\r\n\x1A";
    out.resize(25, '\0');
    Put32(out, std::uint32_t(m_shapes.size() + 1));
    Put16(out, std::uint32_t(m_info.size()));
    out += m_info;
    // Each definition directly follows its own code and size here, with no table in front.
    for (const CShape& shape : m_shapes) {
        Put16(out, shape.code);
        Put16(out, std::uint32_t(shape.definition.size()));
        out += shape.definition;
    }
    // A file shorter than its 32 header bytes is no font at all.
    if (out.size() < 32)
        out.resize(32, '\0');
    return out;
}

void CShxBuilder::WriteScrambled(const std::filesystem::path& path) const
{
    const std::string bytes = Build();
    CryptoResourceWriter writer;
    if (!writer.SetData(bytes.data(), std::uint32_t(bytes.size())) ||
        !writer.Write(GStdStringTrans::Utf8ToUnicode(path.string())))
        throw std::runtime_error("cannot write the scrambled font " + path.string());
}

} // namespace kbe::test
