#pragma once

#include <System/SystemExport.h>

#include <optional>
#include <string>
#include <string_view>

namespace kbe::System {

/// Encodes single characters in a Windows code page (936 Simplified Chinese GBK, 950
/// Traditional Chinese Big5 and the others the C library knows as "CP<number>"), as the
/// Windows conversion to multi-byte text does: a character the code page lacks becomes its
/// default character "?".
///
/// Owned by one thread at a time.
class SYSTEM_API CCodePageEncoder
{
public:
    explicit CCodePageEncoder(int codePage);
    ~CCodePageEncoder();
    CCodePageEncoder(const CCodePageEncoder&) = delete;
    CCodePageEncoder& operator=(const CCodePageEncoder&) = delete;

    int CodePage() const { return m_codePage; }
    /// False for a code page this system cannot convert to.
    bool IsValid() const;
    /// The character's bytes in the code page; nothing when the code page is not valid.
    std::optional<std::string> Encode(wchar_t character);

private:
    int m_codePage;
    void* m_converter;
};

/// Text in a Windows code page (936 GBK, 950 Big5, ...) as wide text, as the Windows
/// conversion from multi-byte text reads it; nothing when this system cannot convert from the
/// code page or the bytes are not text of it (a cut-off or invalid sequence).
SYSTEM_API std::optional<std::wstring> DecodeCodePage(int codePage, std::string_view bytes);

} // namespace kbe::System
