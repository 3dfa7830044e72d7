/*
 * Finds model files by suffix in a list of paths that is read once and then shared by both
 * lookups. A missing list file simply gives no paths, so callers see an empty result rather than
 * an error.
 */
#include "Support/TestModels.h"

#include <algorithm>
#include <fstream>

namespace kbe::test {

namespace {

std::string Lower(std::string text)
{
    // Only ASCII letters are changed, independent of the locale; bytes of UTF-8 names pass
    // through.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

bool EndsWith(const std::string& text, const std::string& ending)
{
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // ending.
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

/// The regular files of the list written at configure time.
const std::vector<std::string>& PackageFiles()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> list;
        std::ifstream in(BRANNICK_TEST_MODELS_LIST);
        std::error_code error;
        for (std::string line; std::getline(in, line);) {
            // The error_code overload keeps a stale or unreadable path from throwing; it is just
            // left out.
            if (std::filesystem::is_regular_file(line, error))
                list.push_back(line);
        }
        return list;
    }();
    return files;
}

} // namespace

std::vector<std::filesystem::path> TestModelFiles(const std::string& extension)
{
    std::vector<std::filesystem::path> found;
    for (const std::string& file : PackageFiles()) {
        if (EndsWith(Lower(file), Lower(extension)))
            found.emplace_back(file);
    }
    return found;
}

std::filesystem::path TestModelFile(const std::string& relative)
{
    for (const std::string& file : PackageFiles()) {
        // The added slash makes the match start at a whole path component: "spider.obj" does not
        // match "bigspider.obj". Case counts here, and the first match in list order wins.
        if (EndsWith(file, "/" + relative))
            return file;
    }
    return {};
}

} // namespace kbe::test
