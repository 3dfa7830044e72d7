#pragma once

#include <System/SystemExport.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kbe::System {

/// An INI ("private profile") file read by the Windows rules: UTF-16 (with byte-order
/// mark) or UTF-8 text; "[section]" lines; "key=value" lines with key and value trimmed;
/// lines starting with ';' are comments; section and key names compare without case; the
/// first section and the first key of a name win.
class SYSTEM_API CPrivateProfile
{
public:
    /// Settings files are small: a larger one is not read.
    static constexpr std::uint64_t c_maxFileBytes = std::uint64_t(4) << 20;

    /// Reads the file; nothing when it cannot be opened or read as a regular file
    /// (CRegularFile: a FIFO or a device is refused at once) or is larger than c_maxFileBytes.
    /// Any content parses.
    static std::optional<CPrivateProfile> Load(const std::filesystem::path& path);
    /// Parses file bytes as Load does.
    static CPrivateProfile Parse(const std::string& bytes);

    /// The value of a key with one pair of enclosing quotes removed, cut to bufferChars - 1
    /// characters as a fixed buffer of that size would; the default (cut the same way) when
    /// the section or key is missing.
    std::wstring GetString(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue,
                           std::size_t bufferChars) const;

    /// The integer a value starts with: leading blanks skipped, an optional sign, decimal
    /// digits or a 0x/0o/0b prefix, stopping at the first other character (text that is no
    /// number gives 0). The default when the key is missing or its value is empty.
    std::int32_t GetInt(const std::wstring& section, const std::wstring& key, std::int32_t defaultValue) const;

    /// The integer that a value text yields under the rules of GetInt.
    static std::int32_t ParseInt(const std::wstring& text);

private:
    struct Key
    {
        std::wstring name;
        std::wstring value;
    };
    struct Section
    {
        std::wstring name;
        std::vector<Key> keys;
    };

    const std::wstring* Find(const std::wstring& section, const std::wstring& key) const;

    std::vector<Section> m_sections;
};

} // namespace kbe::System
