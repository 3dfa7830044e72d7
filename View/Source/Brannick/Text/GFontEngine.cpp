/*
 * Loads fonts from files and keeps them for reuse, looked up by full path. The m_fonts list owns
 * each font, while m_defaultFont and the family table hold bare pointers into it. A request by
 * path goes from the held fonts to a new load and then to the default font, so a caller may get
 * another font than it asked for. Deleting the fonts makes all pointers handed out earlier
 * invalid.
 */
#include <Brannick/GBrannickHelper.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GFreeTypeFont.h>
#include <Brannick/GShxFont.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GCoreSystem.h>
#include <Orvell/GStdStringTrans.h>
#include <System/SystemPaths.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>

namespace kbe {

// Indexed directly by EnFontFamily, so the order here must follow that enum.
const wchar_t* const s_fontFamilyFiles[5] = {L"simhei.ttf", L"simsun.ttc", L"simkai.ttf", L"STXIHEI.TTF", L"times.ttf"};

namespace {

constexpr const wchar_t* c_defaultFontFolder = L"Share/BrannickResources/Fonts/Default";
constexpr const wchar_t* c_systemFontFolder = L"/usr/share/fonts/";

std::wstring WithClosingSeparator(std::wstring folder)
{
    // Folder and file name are simply joined later, so the separator has to be there. An empty
    // folder stays empty: a lone slash would mean the root.
    if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\')
        folder += L'/';
    return folder;
}

std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    return text;
}

/// The default font folder above the base library; an installed library sits below none, and
/// then the one of the resource folder the host has set stands in.
std::wstring FindDefaultFontFolder()
{
    std::wstring folder = GCoreSystem::BacktrackFolderOnCommonDLLPath(c_defaultFontFolder);
    if (folder.empty() && !CBrannickHelper::GetResourcesPath().empty())
        folder = CBrannickHelper::GetResourcesPath() + L"Fonts/Default/";
    return folder;
}

/// The regular (or at least not folder) entries of a folder whose names pass the test, in
/// name order; none when it cannot be listed.
template <class TTest>
std::vector<std::string> ListFiles(const std::filesystem::path& folder, TTest test)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms do not throw. An error while stepping ends the loop, and the names
    // found so far are still returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        const std::string name = it->path().filename().string();
        if (test(name))
            names.push_back(name);
    }
    // Directory order is unspecified; sorting makes the choice of the default font repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

GFontEngine* GFontEngine::GetInstance()
{
    // Built on the first call, and the language makes that safe when several threads arrive at
    // once.
    static GFontEngine engine;
    return &engine;
}

GFontEngine::GFontEngine() : m_systemFontFolder(c_systemFontFolder), m_defaultFontFolder(FindDefaultFontFolder())
{
    // Needs both folders, which the initialisers above have set by now.
    CreateDefaultFont();
}

GFontEngine::~GFontEngine()
{
    DeleteAllFonts();
}

void GFontEngine::SetSystemFontFolder(const std::wstring& folder)
{
    m_systemFontFolder = WithClosingSeparator(folder);
}

// Does not swap a default font already held, since CreateDefaultFont returns early in that case.
void GFontEngine::SetDefaultFontFolder(const std::wstring& folder)
{
    m_defaultFontFolder = WithClosingSeparator(folder);
}

// Compares the path text exactly, so another spelling of the same file, in case or separators,
// counts as another font.
GFontBase* GFontEngine::FindFont(const std::wstring& fullPath) const
{
    for (const std::unique_ptr<GFontBase>& font : m_fonts)
        if (font && font->FullPath() == fullPath)
            return font.get();
    return nullptr;
}

// A failed load is not remembered: the next call with that path tries the file again. The result
// can be null when there is no default font either.
GFontBase* GFontEngine::GetFont(const wchar_t* fullPath)
{
    if (!fullPath || !*fullPath)
        return GetDefaultFont();
    if (GFontBase* font = FindFont(fullPath))
        return font;
    if (GFontBase* font = CreateGFont(fullPath))
        return font;
    return GetDefaultFont();
}

GFontBase* GFontEngine::GetFont(EnFontFamily family)
{
    if (family < FONT_FAMILY_SIMHEI || family > FONT_FAMILY_TIMES) {
        CSingleton<CLogManager>::GetInstance().Log(L"Font family " + std::to_wstring(std::int32_t(family)) +
                                                       L" is none of the five font families",
                                                   LL_INVALID_ARGUMENT);
        return nullptr;
    }
    // A reference to the table entry, so the assignment below stores the font. If loading fails
    // the entry stays null, and the next request tries and logs again.
    GFontBase*& entry = m_familyFonts[family];
    if (!entry)
        entry = CreateGFont(family);
    return entry;
}

// Takes ownership of the font. The pointer check is needed because a second unique_ptr to the same
// object would delete it twice. Paths are not compared.
void GFontEngine::AddFont(GFontBase* font)
{
    if (!font)
        return;
    for (const std::unique_ptr<GFontBase>& held : m_fonts)
        if (held.get() == font)
            return;
    m_fonts.emplace_back(font);
}

// Does not look for a held font with this path; GetFont and LoadAllFonts do that first.
GFontBase* GFontEngine::CreateGFont(const std::wstring& fullPath)
{
    if (!GFontBase::DoesFontFileExists(fullPath.c_str()))
        return nullptr;
    const std::size_t dot = fullPath.rfind(L'.');
    // "fonts/txt.SHX" gives "SHX", which is compared in lower case. Without a dot the whole path
    // stands in, and the file normally goes to the FreeType branch.
    const std::wstring extension = dot == std::wstring::npos ? fullPath : fullPath.substr(dot + 1);
    std::unique_ptr<GFontBase> font;
    if (Lower(extension) == L"shx") {
        auto shx = std::make_unique<GShxFont>(fullPath.c_str());
        if (!shx->IsError())
            font = std::move(shx);
    } else {
        auto freeType = std::make_unique<GFreeTypeFont>(fullPath.c_str());
        if (!freeType->IsError())
            font = std::move(freeType);
    }
    if (!font)
        return nullptr;
    // The new font must go to the end, because SearchWCharInFontFiles removes it from there.
    m_fonts.push_back(std::move(font));
    return m_fonts.back().get();
}

GFontBase* GFontEngine::CreateGFont(EnFontFamily family)
{
    const std::wstring path = m_systemFontFolder + s_fontFamilyFiles[family];
    GFontBase* font = CreateGFont(path);
    if (!font)
        CSingleton<CLogManager>::GetInstance().Log(L"Warning: Font File corrupt or not installed:" + path, LL_REPORT);
    return font;
}

void GFontEngine::CreateDefaultFont()
{
    if (m_defaultFont)
        return;
    // Without a folder there is nothing to list (an empty pattern would list the working folder).
    if (!m_defaultFontFolder.empty()) {
        // Names starting with a dot are skipped. Only the first remaining name is tried: if it
        // fails to load, the SimHei family font is next, not the second file.
        const std::vector<std::string> names = ListFiles(System::ToNativePath(m_defaultFontFolder),
                                                         [](const std::string& name) { return name[0] != '.'; });
        if (!names.empty())
            m_defaultFont = CreateGFont(m_defaultFontFolder + GStdStringTrans::AnsiToUnicode(names.front()));
    }
    if (!m_defaultFont)
        m_defaultFont = GetFont(FONT_FAMILY_SIMHEI);
}

std::wstring GFontEngine::FontFullPath(const wchar_t* fontName, const wchar_t* styleName)
{
    const std::wstring name = fontName ? fontName : L"", style = styleName ? styleName : L"";
    for (const std::unique_ptr<GFontBase>& font : m_fonts) {
        if (!font)
            continue;
        if (font->FontType() == GFontBase::FONT_TYPE_TRUETYPE) {
            // TrueType fonts are loaded before their names are compared. Other types match by name
            // alone, without the style.
            font->Load();
            if (font->FontName() == name && font->StyleName() == style)
                return font->FullPath();
        } else if (font->FontName() == name) {
            return font->FullPath();
        }
    }
    return {};
}

// Builds a path only and loads nothing. Just the first candidate is tested; the second is returned
// as it stands.
std::wstring GFontEngine::GetDefaultFontFullPath()
{
    const std::wstring candidate = m_systemFontFolder + L"simhei.ttf";
    if (!GFontBase::DoesFontFileExists(candidate.c_str()))
        return m_systemFontFolder + L"simsun.ttc";
    return candidate;
}

std::vector<std::wstring> GFontEngine::FontFiles(const std::wstring& folder, bool trueType)
{
    const std::wstring wanted = trueType ? L".ttf" : L".shx";
    const std::wstring base = WithClosingSeparator(folder);
    const std::vector<std::string> names = ListFiles(System::ToNativePath(base), [&](const std::string& name) {
        const std::wstring wide = GStdStringTrans::AnsiToUnicode(name);
        // The name must be longer than the ending, so a file called just ".ttf" is left out, while
        // "A.TTF" matches. Collections ending in ".ttc" do not.
        return wide.size() > wanted.size() && Lower(wide.substr(wide.size() - wanted.size())) == wanted;
    });
    std::vector<std::wstring> paths;
    paths.reserve(names.size());
    for (const std::string& name : names)
        paths.push_back(base + GStdStringTrans::AnsiToUnicode(name));
    return paths;
}

void GFontEngine::LoadAllFonts(const char* folder, bool trueType)
{
    if (!folder)
        return;
    for (const std::wstring& path : FontFiles(GStdStringTrans::AnsiToUnicode(folder), trueType)) {
        GFontBase* font = FindFont(path);
        if (!font)
            font = CreateGFont(path);
        // Fonts that are not TrueType get their file name as font name, so FontFullPath can find
        // "/fonts/txt.shx" as "txt.shx". Without a separator, npos + 1 wraps to 0 and the whole
        // path is used.
        if (font && font->FontType() != GFontBase::FONT_TYPE_TRUETYPE)
            font->SetFontName(path.substr(path.find_last_of(L"/\\") + 1).c_str());
    }
}

void GFontEngine::LoadAllFonts()
{
    LoadAllFonts(GStdStringTrans::UnicodeToAnsi(m_systemFontFolder).c_str(), true);
}

// Looks for one character in one file. A font loaded just for this search stays only if it has the
// glyph; one that was held before stays either way.
const wcharFontInfo* GFontEngine::SearchWCharInFontFiles(wchar_t character, std::wstring path)
{
    if (GFontBase* held = FindFont(path))
        return held->GenerateGeometries(character);
    GFontBase* font = CreateGFont(path);
    if (!font)
        return nullptr;
    if (const wcharFontInfo* record = font->GenerateGeometries(character))
        return record;
    // CreateGFont put the font last, so this removes exactly that one.
    m_fonts.pop_back();
    return nullptr;
}

void GFontEngine::DeleteAllFonts()
{
    // Counts each call, even when no font is held.
    ++m_generation;
    // The bare pointers go first, so none is left pointing at a destroyed font.
    m_defaultFont = nullptr;
    m_familyFonts.clear();
    // Each slot turns null as its font dies, and the loops over m_fonts skip such slots.
    for (std::unique_ptr<GFontBase>& font : m_fonts)
        font.reset();
    m_fonts.clear();
}

// The default font is destroyed as well and then created again, so earlier pointers to it are no
// longer valid. This is also how a changed default folder takes effect.
void GFontEngine::DeleteAllFontsExceptDefault()
{
    DeleteAllFonts();
    CreateDefaultFont();
}

} // namespace kbe
