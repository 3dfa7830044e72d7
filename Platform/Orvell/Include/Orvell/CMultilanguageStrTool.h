#pragma once

#include <Orvell/OrvellExport.h>

#include <mutex>
#include <string>
#include <vector>

namespace kbe {

/// Localised texts by key. Modules register their string tables (id, key and the text in
/// each language) when they load; lookups answer the text of the current language.
class ORVELL_API CMultilanguageStrTool
{
public:
    enum EnLanguage
    {
        LANG_ENGLISH = 0,
        LANG_CHINESE = 1
    };

    struct Entry
    {
        int id;
        std::wstring key;
        std::wstring english;
        std::wstring chinese;
    };

    static CMultilanguageStrTool& GetInstance();

    /// Adds or replaces the entries of a string table, matched by key.
    void RegisterStrings(const std::vector<Entry>& entries);

    /// The text for a key in the current language; the key itself when it is unknown.
    std::wstring GetStringValueByKeyName(const std::wstring& key) const;
    /// The text for a string-table id; empty when it is unknown.
    std::wstring GetStringValueById(int id) const;

    void SetLanguage(EnLanguage language);
    EnLanguage GetLanguage() const;

private:
    CMultilanguageStrTool() = default;
    const std::wstring& Text(const Entry& entry) const;

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    EnLanguage m_language = LANG_ENGLISH;
};

} // namespace kbe
