#pragma once

// SHX font files built in memory: shape fonts (kind 0), big fonts (kind 1) and unicode fonts
// (kind 2), with the font information and the shapes given, written plain or as a scrambled
// resource container.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kbe::test {

class CShxBuilder
{
public:
    /// The header text of each kind: "AutoCAD-86 shapes 1.0", "... bigfont 1.0", "... unifont 1.0".
    explicit CShxBuilder(int kind);

    /// Replaces the identifying header text (another version, say).
    CShxBuilder& Header(const std::string& text);
    /// The font information: its name, above (the height), below and modes.
    CShxBuilder& Info(const std::string& name, std::uint8_t above, std::uint8_t below = 0, std::uint8_t modes = 0);
    /// A shape: its code, its name and its definition bytes, written as given.
    CShxBuilder& Shape(std::uint32_t code, const std::string& name, const std::vector<std::uint8_t>& bytes);

    /// The file's bytes.
    std::string Build() const;
    /// The file as a scrambled container at the path; throws std::runtime_error when it cannot
    /// be written.
    void WriteScrambled(const std::filesystem::path& path) const;

private:
    struct CShape
    {
        std::uint32_t code;
        std::string definition;
    };

    std::string BuildShapes() const;
    std::string BuildBigFont() const;
    std::string BuildUnicode() const;

    int m_kind;
    std::string m_header;
    std::string m_info;
    std::vector<CShape> m_shapes;
};

} // namespace kbe::test
