/*
 * Reads OBJ models into arrays of positions, normals and texture coordinates, plus points, lines
 * and faces grouped by object, group, material, smoothing group and attribute flags. Read tells
 * binary from text; for text, ReadText hands the lines that ReadLine joins to HandleLine. Lines
 * that name a material or group change the current state, and ReadElement files its element under
 * the key this state makes. Indices are resolved while their line is handled, because relative
 * ones count back from what has been read by then, while IsInRange needs the whole model.
 */
#include <Brannick/GObjReader.h>

#include <Brannick/GModelStream.h>
#include <Brannick/GTextScan.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <tuple>

namespace kbe::obj {

namespace {

// The size counts the closing NUL, so one call of ReadLine yields at most 4095 characters; the
// rest of a longer line comes with the next call.
constexpr int c_lineBytes = 4096;

bool StartsWith(const char* line, std::size_t length, std::string_view prefix)
{
    return length >= prefix.size() && std::memcmp(line, prefix.data(), prefix.size()) == 0;
}

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

// Turns an index that starts at 1, or counts back from the end, into one that starts at 0. With 8
// entries, 3 gives 2, -1 gives 7, and both -9 and 0 give INVALID_INDEX. A positive index is not
// held against count, since it may name an entry that comes later in the file.
std::uint32_t Resolve(std::int32_t index, std::size_t count)
{
    if (index > 0)
        return std::uint32_t(index - 1);
    const std::int64_t fromEnd = std::int64_t(count) + index;
    if (index == 0 || fromEnd < 0 || fromEnd >= std::int64_t(INVALID_INDEX))
        return INVALID_INDEX;
    return std::uint32_t(fromEnd);
}

/// A face token's numbers in the first of the forms "%d/%d/%d", "%d//%d", "%d/%d" and "%d"
/// that yields all of its numbers: how many of position, texture coordinate and normal the
/// form gives (0 when none).
struct CCorner
{
    std::int32_t position = 0, texCoord = 0, normal = 0;
    bool hasTexCoord = false, hasNormal = false;
};

// Fails only when the token has no position number; whatever cannot be read after it merely leaves
// its flag unset. "7/2/5" sets all three, "7//5" position and normal, and "7/x" position alone.
bool ScanCorner(const char* p, const char* end, CCorner& corner)
{
    if (!CTextScan::ScanInt(p, end, corner.position))
        return false;
    if (p == end || *p != '/')
        return true;
    const char* q = p + 1;
    if (q < end && *q == '/') {
        // "%d/%d/%d" and "%d/%d" fail on the second slash; "%d//%d" decides.
        const char* r = q + 1;
        corner.hasNormal = CTextScan::ScanInt(r, end, corner.normal);
        return true;
    }
    if (!CTextScan::ScanInt(q, end, corner.texCoord))
        return true;
    corner.hasTexCoord = true;
    if (q < end && *q == '/') {
        const char* r = q + 1;
        corner.hasNormal = CTextScan::ScanInt(r, end, corner.normal);
    }
    return true;
}

} // namespace

bool GroupKey::operator<(const GroupKey& other) const
{
    return std::tie(materialName, objectName, groupName, attributeFlags, smoothingGroup) <
        std::tie(other.materialName, other.objectName, other.groupName, other.attributeFlags, other.smoothingGroup);
}

CIndexArray::CIndexArray(std::initializer_list<std::uint32_t> indices)
{
    for (const std::uint32_t index : indices)
        push_back(index);
}

CIndexArray::~CIndexArray()
{
    if (!InPlace())
        delete[] m_heap;
}

// Doubles the room and keeps the elements. The copy and the release of the old block come before
// m_heap and m_capacity change, because begin(), end() and InPlace() still have to describe the
// old storage.
void CIndexArray::Grow()
{
    const std::uint32_t capacity = m_capacity * 2;
    auto* grown = new std::uint32_t[capacity];
    std::copy(begin(), end(), grown);
    if (!InPlace())
        delete[] m_heap;
    m_heap = grown;
    m_capacity = capacity;
}

// 1 stands for normals, 2 for texture coordinates, 3 for both. An element without corners would
// give 3, as its empty lists match in length; ReadElement returns before it asks in that case.
std::int32_t CElement::GetAttributeFlags() const
{
    return (normalIndices.size() == positionIndices.size() ? 1 : 0) |
        (texCoordIndices.size() == positionIndices.size() ? 2 : 0);
}

CElement::~CElement() = default;

CObjReader::CObjReader(const CModelFiles& files) : m_files(files)
{ }

CObjReader::~CObjReader()
{
    // In the order the model was made of: groups before the arrays they index.
    m_currentGroup = nullptr;
    m_groups.clear();
}

bool CObjReader::Read(const std::wstring& path)
{
    const std::unique_ptr<CModelStream> stream = m_files.Open(path, CModelStream::MODE_BINARY);
    if (!stream)
        return false;
    // Has to come before the lines are read, because an mtllib line joins its name to this folder.
    SetFolder(path);
    // A file that starts with the magic number is binary, and a damaged one is no text.
    if (IsBinary(*stream))
        return ReadBinary(*stream);
    // A UTF-16 text would read as lines cut at their first NUL byte: an empty model with no
    // word of why.
    if (stream->StartsWith("\xFE\xFF") || stream->StartsWith("\xFF\xFE")) {
        Log(L"Obj file is UTF-16 text, which is not read: #" + path + L"#", LL_FAILED_OPERATION);
        return false;
    }
    stream->SetMode(CModelStream::MODE_TEXT);
    ReadText(*stream);
    return true;
}

void CObjReader::ReadText(CModelStream& stream)
{
    char line[c_lineBytes];
    do {
        ReadLine(stream, line, c_lineBytes);
        HandleLine(line, std::strlen(line));
    } while (!stream.IsEnd());
}

// Collects one line without its break, joining lines whose break follows a backslash: "f 1 2 \"
// and "3 4" become one line with blanks between 2 and 3. It returns false only for a buffer
// without room; the end of the stream gives an empty line and true.
bool CObjReader::ReadLine(CModelStream& stream, char* buffer, int size)
{
    if (size < 1)
        return false;
    const int limit = size - 1;
    int length = 0;
    bool continuation = false;
    while (length < limit && !stream.IsEnd()) {
        // Plain characters are copied in runs as they lie in the stream; a line break, a
        // backslash and the end go one at a time.
        const std::string_view ready = stream.Ready();
        const char* p = ready.data();
        const char* const readyEnd = p + ready.size();
        const char* const end = p + std::min(ready.size(), std::size_t(limit - length));
        // The '\n' branch below leaves the flag set, so it is dropped here as soon as ordinary
        // text follows the joined break.
        if (p < end)
            continuation = continuation && (*p == '\r' || *p == '\n' || *p == '\\');
        if (length == 0) {
            while (p < end && (*p == ' ' || *p == '\t'))
                ++p;
        }
        const char* stop = end;
        for (const char special : {'\n', '\r', '\\'}) {
            if (const void* found = std::memchr(p, special, std::size_t(stop - p)))
                stop = static_cast<const char*>(found);
        }
        std::memcpy(buffer + length, p, std::size_t(stop - p));
        length += int(stop - p);
        stream.Skip(std::size_t(stop - ready.data()));
        // At readyEnd there is no character to look at yet, and a full buffer ends the loop. The
        // last case arises after leading blanks were skipped: the run then stops before the buffer
        // is full, on an ordinary character.
        if (stop == readyEnd || length == limit || (*stop != '\r' && *stop != '\n' && *stop != '\\'))
            continue;
        const int c = stream.Get();
        const int next = stream.Peek();
        if (c == '\r') {
            if (next == '\n')
                stream.Get();
            if (!continuation)
                break;
            buffer[length++] = ' ';
            continuation = false;
        } else if (c == '\n') {
            if (!continuation)
                break;
            buffer[length++] = ' ';
        } else if (next == '\r' || next == '\n') {
            continuation = true;
        } else {
            continuation = false;
            buffer[length++] = '\\';
        }
    }
    // The text ends at a NUL byte, as the line's readers see it.
    if (const void* nul = std::memchr(buffer, '\0', std::size_t(length)))
        length = int(static_cast<const char*>(nul) - buffer);
    while (length > 0 && buffer[length - 1] == ' ')
        --length;
    buffer[length] = '\0';
    // HandleLine's prefixes and ReadElement's token search know no blank but the space.
    if (std::memchr(buffer, '\t', std::size_t(length)))
        std::replace(buffer, buffer + length, '\t', ' ');
    return true;
}

void CObjReader::SetFolder(const std::wstring& path)
{
    m_folder = CModelPath::GetFolder(path);
}

// A repeated value keeps the cached group; a new one drops it, so that AddElement looks up the
// group of the changed key. Setting a key field without this call would leave later elements in
// the old group.
template <class T>
void CObjReader::SetCurrent(T& field, const T& value)
{
    if (field != value) {
        field = value;
        m_currentGroup = nullptr;
    }
}

void CObjReader::HandleLine(const char* line, std::size_t length)
{
    if (length == 0 || line[0] == '#' || line[0] == '$')
        return;
    const char* end = line + length;
    if (StartsWith(line, length, "v ")) {
        ReadVertex(line + 2, end);
    } else if (StartsWith(line, length, "vn ")) {
        float v[3] = {};
        const int n = CTextScan::ScanFloats(std::string_view(line + 3, length - 3), v, 3);
        // Missing numbers count as 0, so "vn 0 1" gives (0, 1, 0). A line without a readable
        // number adds no entry and so takes no index.
        if (n > 0)
            m_normals.emplace_back(v[0], n > 1 ? v[1] : 0.0f, n > 2 ? v[2] : 0.0f);
    } else if (StartsWith(line, length, "vt ")) {
        float v[3] = {};
        const int n = CTextScan::ScanFloats(std::string_view(line + 3, length - 3), v, 3);
        if (n > 0)
            m_texCoords.emplace_back(v[0], n > 1 ? v[1] : 0.0f);
    } else if (StartsWith(line, length, "l ")) {
        ReadElement(ET_LINE, line + 2, end);
    } else if (StartsWith(line, length, "p ")) {
        ReadElement(ET_POINT, line + 2, end);
    } else if (StartsWith(line, length, "f ")) {
        ReadElement(ET_FACE, line + 2, end);
    } else if (StartsWith(line, length, "usemtl ")) {
        SetCurrent(m_materialName, std::string(line + 7, end));
    } else if (StartsWith(line, length, "mtllib ")) {
        ReadMaterialLibrary(TrimBlanks(std::string(line + 7, end)));
    } else if (StartsWith(line, length, "o ") || (length == 1 && line[0] == 'o')) {
        SetCurrent(m_objectName, std::string(line + std::min<std::size_t>(2, length), end));
    } else if (StartsWith(line, length, "g ") || (length == 1 && line[0] == 'g')) {
        SetCurrent(m_groupName, std::string(line + std::min<std::size_t>(2, length), end));
    } else if (StartsWith(line, length, "s ")) {
        std::int32_t group = 0;
        const char* value = line + 2;
        // Zero is the group GenerateNormals shades flat; "off" and an unreadable value both lead
        // there.
        if (!StartsWith(value, std::size_t(end - value), "off") && !CTextScan::ScanInt(value, end, group))
            group = 0;
        SetCurrent(m_smoothingGroup, group);
    } else {
        Log(L"*** line not handled *** :" + GStdStringTrans::StringToWString(std::string(line, end)),
            LL_INVALID_ARGUMENT);
    }
}

void CObjReader::ReadVertex(const char* text, const char* end)
{
    // Up to seven values are scanned because their number decides whether the fourth is a w: "v 2
    // 4 6 2" gives (1, 2, 3), while "v 2 4 6 1 0 0" stays (2, 4, 6).
    float v[7] = {};
    const int n = CTextScan::ScanFloats(std::string_view(text, std::size_t(end - text)), v, 7);
    if (n == 0)
        return;
    CVec3<float> position(v[0], n > 1 ? v[1] : 0.0f, n > 2 ? v[2] : 0.0f);
    // Only a w of its own divides, and only one that gives a position again: six or seven
    // values are the vertex-colour form, whose colours are no w.
    const bool homogeneous = n == 4 || n == 5;
    if (homogeneous && std::isfinite(v[3]) && v[3] != 0)
        position /= v[3];
    m_positions.push_back(position);
}

void CObjReader::ReadElement(EnElementType type, const char* text, const char* end)
{
    const CRefPtr<CElement> element = new CElement(type);
    for (const char* p = text; p < end;) {
        while (p < end && *p == ' ')
            ++p;
        const char* tokenEnd = std::find(p, end, ' ');
        CCorner corner;
        if (p < tokenEnd && ScanCorner(p, tokenEnd, corner)) {
            element->positionIndices.push_back(ResolvePositionIndex(corner.position));
            if (corner.hasTexCoord)
                element->texCoordIndices.push_back(ResolveTexCoordIndex(corner.texCoord));
            if (corner.hasNormal)
                element->normalIndices.push_back(ResolveNormalIndex(corner.normal));
        }
        p = tokenEnd;
    }
    // Normals are matched to corners by place, so an incomplete list cannot be used: "f 1//1 2//1
    // 3" has two for three corners and loses both. The same holds for the texture coordinates
    // below.
    if (!element->normalIndices.empty() && element->normalIndices.size() != element->positionIndices.size())
        element->normalIndices.clear();
    if (!element->texCoordIndices.empty() && element->texCoordIndices.size() != element->positionIndices.size())
        element->texCoordIndices.clear();
    if (element->positionIndices.empty())
        return;
    const std::int32_t flags = element->GetAttributeFlags();
    // Has to precede AddElement: it parts elements with normals or texture coordinates from those
    // without, so that one incomplete face cannot take the attribute from a whole renderable.
    SetCurrent(m_attributeFlags, flags);
    AddElement(element.get());
}

void CObjReader::ReadMaterialLibrary(const std::string& name)
{
    if (name.empty()) {
        Log(L"mtllib in Obj is empty - " + GStdStringTrans::StringToWString(name), LL_FAILED_OPERATION);
        return;
    }
    if (!ReadMtl(CModelPath::Join(m_folder, CModelPath::DecodeName(name))))
        Log(L"Obj unable to read mtllib - " + GStdStringTrans::StringToWString(name), LL_FAILED_OPERATION);
}

ElementArray& CObjReader::FindOrAddGroup()
{
    GroupKey key{m_objectName, m_groupName, m_materialName, m_smoothingGroup, m_attributeFlags};
    return m_groups[std::move(key)];
}

void CObjReader::AddElement(CElement* element)
{
    if (!m_currentGroup)
        m_currentGroup = &FindOrAddGroup();
    m_currentGroup->emplace_back(element);
}

std::uint32_t CObjReader::ResolvePositionIndex(std::int32_t index) const
{
    return Resolve(index, m_positions.size());
}

std::uint32_t CObjReader::ResolveNormalIndex(std::int32_t index) const
{
    return Resolve(index, m_normals.size());
}

std::uint32_t CObjReader::ResolveTexCoordIndex(std::int32_t index) const
{
    return Resolve(index, m_texCoords.size());
}

// Empty lists pass, so an element without normals is not rejected for that. INVALID_INDEX fails
// like any other number beyond the array. Code that indexes the arrays directly, such as
// BuildRenderable, has to ask here first.
bool CObjReader::IsInRange(const CElement& element) const
{
    const auto inside = [](const CIndexArray& indices, std::size_t count) {
        return std::all_of(indices.begin(), indices.end(), [count](std::uint32_t i) { return i < count; });
    };
    return inside(element.positionIndices, m_positions.size()) && inside(element.normalIndices, m_normals.size()) &&
        inside(element.texCoordIndices, m_texCoords.size());
}

} // namespace kbe::obj
