#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFontBase.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

/// The system font families the engine can ask for by name; the index into the family file
/// table ("simhei.ttf", "simsun.ttc", "simkai.ttf", "STXIHEI.TTF", "times.ttf").
enum EnFontFamily : std::int32_t
{
    FONT_FAMILY_SIMHEI = 0,
    FONT_FAMILY_SIMSUN = 1,
    FONT_FAMILY_SIMKAI = 2,
    FONT_FAMILY_STXIHEI = 3,
    FONT_FAMILY_TIMES = 4
};

/// The file names of the five families, in the order of EnFontFamily.
BRANNICK_API extern const wchar_t* const s_fontFamilyFiles[5];

/// The process's registry of fonts. It makes fonts from files (an SHX font for the extension
/// "shx" in any case, a FreeType font for anything else) or from the system font families,
/// owns every font it made or was given, finds them again by full path, family or names,
/// keeps a default font that answers when a requested font cannot be had, and deletes all
/// fonts together. Pointers to fonts and their glyph records stay valid until DeleteAllFonts.
///
/// The system font folder (in place of the Windows font folder) holds the family files; the
/// default font folder is "Share/BrannickResources/Fonts/Default" found walking up from the
/// base utility library's folder or, where there is none (an installed engine), "Fonts/Default/"
/// of the resource folder as CBrannickHelper holds it when the font engine is made. Both can be
/// set.
///
/// A singleton made on first use (thread-safe), deleted when the library unloads. Used on the
/// thread that builds and draws text: it has no lock.
class BRANNICK_API GFontEngine
{
public:
    static GFontEngine* GetInstance();

    GFontEngine(const GFontEngine&) = delete;
    GFontEngine& operator=(const GFontEngine&) = delete;

    /// The font with exactly this full path, made when absent; the default font for a null or
    /// empty path or when no font can be made from it.
    GFontBase* GetFont(const wchar_t* fullPath);
    /// The family's font, made on first request from the system font folder; null (with a log
    /// line on every call) when it cannot be made, or for a value that is no family.
    GFontBase* GetFont(EnFontFamily family);
    /// Takes over a font; null and a font already held are ignored.
    void AddFont(GFontBase* font);
    /// The full path of the first listed font with that name (and style name, for TrueType
    /// fonts); empty when none.
    std::wstring FontFullPath(const wchar_t* fontName, const wchar_t* styleName);
    /// "simhei.ttf" of the system font folder, or "simsun.ttc" there when that cannot be opened.
    std::wstring GetDefaultFontFullPath();
    /// Makes a font of every "*.ttf" (trueType) or "*.shx" file of the folder (UTF-8), in name
    /// order; a file whose font the engine already holds is not made again. SHX fonts are named
    /// after their file.
    void LoadAllFonts(const char* folder, bool trueType);
    /// LoadAllFonts of the system font folder's "*.ttf" files.
    void LoadAllFonts();
    /// The character's glyph from the font of that file (the held one, or one made for the
    /// question and kept only when it has the glyph); null when it has none.
    const wcharFontInfo* SearchWCharInFontFiles(wchar_t character, std::wstring path);
    /// Deletes every font; afterwards there is no default font.
    void DeleteAllFonts();
    /// DeleteAllFonts, then the default font made afresh.
    void DeleteAllFontsExceptDefault();

    /// The folder of the family files, with its closing '/'; "/usr/share/fonts/" until set.
    const std::wstring& SystemFontFolder() const { return m_systemFontFolder; }
    void SetSystemFontFolder(const std::wstring& folder);
    /// The folder the default font is taken from, with its closing '/'.
    const std::wstring& DefaultFontFolder() const { return m_defaultFontFolder; }
    /// Used the next time a default font is made (DeleteAllFontsExceptDefault).
    void SetDefaultFontFolder(const std::wstring& folder);

    /// The fonts held, in the order they came.
    const std::vector<std::unique_ptr<GFontBase>>& Fonts() const { return m_fonts; }
    /// Counts the DeleteAllFonts calls: whoever keeps font or glyph-record pointers compares it
    /// with the count it saw when it took them, and takes them again when it changed.
    std::uint64_t Generation() const { return m_generation; }
    /// The full paths of the "*.ttf" (trueType) or "*.shx" files of a folder (any letter case,
    /// folders left out), in name order; none when it cannot be listed.
    static std::vector<std::wstring> FontFiles(const std::wstring& folder, bool trueType);

private:
    GFontEngine();
    ~GFontEngine();

    GFontBase* GetDefaultFont() { return m_defaultFont; }
    GFontBase* CreateGFont(const std::wstring& fullPath);
    GFontBase* CreateGFont(EnFontFamily family);
    void CreateDefaultFont();
    GFontBase* FindFont(const std::wstring& fullPath) const;

    GFontBase* m_defaultFont = nullptr;
    std::vector<std::unique_ptr<GFontBase>> m_fonts;
    std::map<EnFontFamily, GFontBase*> m_familyFonts;
    std::wstring m_systemFontFolder;
    std::wstring m_defaultFontFolder;
    std::uint64_t m_generation = 0;
};

} // namespace kbe
