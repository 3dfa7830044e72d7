/*
 * Supplies the common state of a font and neutral answers for what a concrete font type has to do
 * itself: glyph requests yield nothing and style settings are ignored. The glyph cache owns its
 * records, which makes copying a font a deep copy.
 */
#include <Brannick/GFontBase.h>

#include <Orvell/GStdStringTrans.h>
#include <System/RegularFile.h>

namespace kbe {

// A null path is stored as an empty one, since building a wstring from null is undefined.
GFontBase::GFontBase(const wchar_t* fullPath) : m_fullPath(fullPath ? fullPath : L"")
{ }

GFontBase::GFontBase(const GFontBase& other)
    : m_charMap(CopyGlyphCache(other.m_charMap)), m_loaded(other.m_loaded), m_error(other.m_error),
      m_defaultFontSize(other.m_defaultFontSize), m_lineTopOffsetRatio(other.m_lineTopOffsetRatio),
      m_undefinedCharacterAspect(other.m_undefinedCharacterAspect), m_encrypted(other.m_encrypted),
      m_fontType(other.m_fontType), m_fullPath(other.m_fullPath), m_fontName(other.m_fontName),
      m_styleName(other.m_styleName)
{ }

// Takes over the path, names and type only; the glyph cache, loaded flag, error and sizes of the
// target stay as they were.
GFontBase& GFontBase::operator=(const GFontBase& other)
{
    m_fullPath = other.m_fullPath;
    m_fontName = other.m_fontName;
    m_fontType = other.m_fontType;
    m_styleName = other.m_styleName;
    return *this;
}

GFontBase::~GFontBase() = default;

GFontBase::GlyphCache GFontBase::CopyGlyphCache(const GlyphCache& cache)
{
    GlyphCache copy;
    // The records sit in unique_ptrs and must be cloned. A null record keeps its key, so the copy
    // has the same characters as the source.
    for (const auto& [character, record] : cache)
        copy.emplace(character, record ? std::make_unique<wcharFontInfo>(*record) : nullptr);
    return copy;
}

bool GFontBase::Load()
{
    return m_loaded;
}

const wcharFontInfo* GFontBase::GenerateGeometries(wchar_t)
{
    return nullptr;
}

const wcharFontInfo* GFontBase::GenerateGeometriesByInnerCode(wchar_t)
{
    return nullptr;
}

float GFontBase::GetDefaultFontSize()
{
    return m_defaultFontSize;
}

bool GFontBase::GetGlyphTexCoords(CVec4<float>&, CRefPtr<CTexture>&, wchar_t, float)
{
    return false;
}

CVec4<float> GFontBase::GetGlyphTexCoords(wchar_t, CStateSet*& stateSet)
{
    // The caller's pointer is cleared too, so that no earlier state set is taken for this glyph's.
    stateSet = nullptr;
    return CVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
}

void GFontBase::SetBoldEnable(bool)
{ }

void GFontBase::SetUnderline(bool)
{ }

void GFontBase::SetTextPrimitiveType(EnTextPrimitiveType)
{ }

void GFontBase::UseAutoCADSize(bool)
{ }

void GFontBase::SetCharacterSpace(float)
{ }

float GFontBase::GetCADSizeRatio()
{
    return 1.0f;
}

void GFontBase::SetLocale(std::string&)
{ }

// Answers yes for any character, so a true result here does not promise a glyph.
bool GFontBase::HasCharacter(wchar_t)
{
    return true;
}

int GFontBase::getGlyphCode(const std::wstring&)
{
    return -1;
}

bool GFontBase::DoesFontFileExists(const wchar_t* path)
{
    // Null and empty paths are turned away before the conversion.
    if (!path || !*path)
        return false;
    System::CRegularFile file;
    // The test opens the file, so one that exists but cannot be opened counts as missing.
    return file.Open(std::filesystem::path(GStdStringTrans::UnicodeToUtf8(path)));
}

} // namespace kbe
