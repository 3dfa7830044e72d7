/*
 * Keeps one process-wide list of localised texts and answers them in the current language. Modules
 * merge their tables in by key; lookups scan the list under the mutex and return copies, which
 * stay valid after a later RegisterStrings or SetLanguage.
 */
#include <Orvell/CMultilanguageStrTool.h>

#include <algorithm>

namespace kbe {

CMultilanguageStrTool& CMultilanguageStrTool::GetInstance()
{
    static CMultilanguageStrTool instance;
    return instance;
}

void CMultilanguageStrTool::RegisterStrings(const std::vector<Entry>& entries)
{
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : entries) {
        // Only the key is matched, so entries with different keys may share an id;
        // GetStringValueById then answers the one earlier in the list.
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == entry.key; });
        if (it != m_entries.end())
            *it = entry;
        else
            m_entries.push_back(entry);
    }
}

// Answers a reference into the entry, so callers hold m_mutex until they have copied the text.
const std::wstring& CMultilanguageStrTool::Text(const Entry& entry) const
{
    return m_language == LANG_CHINESE ? entry.chinese : entry.english;
}

std::wstring CMultilanguageStrTool::GetStringValueByKeyName(const std::wstring& key) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries)
        if (entry.key == key)
            return Text(entry);
    return key;
}

std::wstring CMultilanguageStrTool::GetStringValueById(int id) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries)
        if (entry.id == id)
            return Text(entry);
    return {};
}

void CMultilanguageStrTool::SetLanguage(EnLanguage language)
{
    std::lock_guard lock(m_mutex);
    m_language = language;
}

CMultilanguageStrTool::EnLanguage CMultilanguageStrTool::GetLanguage() const
{
    std::lock_guard lock(m_mutex);
    return m_language;
}

} // namespace kbe
