/*
 * Estimates the memory a text Obj model needs without building it. GetFileInfo counts triangles
 * per group and takes the vertex layout from the group's first face; GetApproxMemorySizeInBytes
 * multiplies these, counting three full vertices per triangle with no sharing.
 */
#include <Brannick/GObjHelper.h>

#include <Brannick/GModelFiles.h>
#include <Brannick/GModelStream.h>

#include <Orvell/GStringUtil.h>

#include <algorithm>
#include <limits>

namespace kbe {

namespace {

bool IsSingle(const std::string& token, char lower)
{
    return token.size() == 1 && (token[0] == lower || token[0] == lower - 'a' + 'A');
}

/// The next line up to its line feed (without it); false once nothing is left.
bool NextLine(CModelStream& stream, std::string& line)
{
    line.clear();
    int c = stream.Get();
    // The end counts only if no character came before it: a last line without a line feed is still
    // returned, and a blank line is true with empty text.
    if (c == CModelStream::END)
        return false;
    for (; c != CModelStream::END && c != '\n'; c = stream.Get())
        line += char(c);
    return true;
}

} // namespace

void CObjHelper::GetFileInfo(const std::wstring& path, std::vector<ObjGroup>& groups)
{
    const std::unique_ptr<CModelStream> stream = CModelFiles::Disk().Open(path, CModelStream::MODE_TEXT);
    if (!stream)
        return;
    ObjGroup current;
    bool firstFace = true;
    std::string line;
    while (NextLine(*stream, line)) {
        if (line.empty())
            continue;
        // A line of white space only becomes empty here, which is why emptiness is tested again
        // below.
        if (IsWhiteSpace(line.front()) || IsWhiteSpace(line.back()))
            line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> tokens = Split(line, " \t", false);
        // A comment after the corners is no corner.
        tokens.erase(std::find_if(tokens.begin(), tokens.end(), [](const std::string& t) { return t[0] == '#'; }),
                     tokens.end());
        if (tokens.empty())
            continue;
        if (IsSingle(tokens[0], 'f') && tokens.size() >= 4) {
            // A polygon of n corners makes n - 2 triangles, and the keyword is a token too: a quad
            // has 5 tokens and adds 2.
            current.count += std::uint32_t(tokens.size() - 3);
            if (firstFace) {
                // Empty parts carry meaning: "1//3" has a position and a normal but no texture
                // coordinate.
                const std::vector<std::string> parts = Split(tokens[1], "/", true);
                if (parts.size() <= 3) {
                    current.hasPosition = !parts[0].empty();
                    current.hasTexCoord = parts.size() >= 2 && !parts[1].empty();
                    current.hasNormal = parts.size() == 3 && !parts[2].empty();
                }
                firstFace = false;
            }
        } else if (IsSingle(tokens[0], 'g') || IsSingle(tokens[0], 'o')) {
            // A group without faces leaves no record, so an "o" line directly followed by a "g"
            // line adds none. Faces before the first such line form a record of their own.
            if (current.count > 0)
                groups.push_back(current);
            current = ObjGroup();
            firstFace = true;
        }
    }
    if (current.count >= 1)
        groups.push_back(current);
}

std::int32_t CObjHelper::GetApproxMemorySizeInBytes(const std::wstring& path, std::vector<ObjGroup>* groups)
{
    std::vector<ObjGroup> own;
    std::vector<ObjGroup>& records = groups ? *groups : own;
    // Records are appended and the sum runs over all of them, so the vector must come in empty to
    // get the size of this file alone. A file that cannot be opened adds nothing.
    GetFileInfo(path, records);
    std::uint64_t bytes = 0;
    for (const ObjGroup& group : records) {
        const std::uint64_t vertexBytes =
            (group.hasPosition ? 12 : 0) + (group.hasTexCoord ? 8 : 0) + (group.hasNormal ? 12 : 0);
        // Two triangles with all three attributes take 3 * 2 * 32 = 192 bytes.
        bytes += 3 * std::uint64_t(group.count) * vertexBytes;
    }
    // The sum is kept in 64 bits and capped, so a huge model does not turn negative.
    return std::int32_t(std::min<std::uint64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
}

} // namespace kbe
