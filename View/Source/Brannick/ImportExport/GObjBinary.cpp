/*
 * Loads a binary model: a four-byte mark, materials with their texture maps, positions, normals,
 * texture coordinates, then groups of elements. CBinaryInput decodes the fields in exactly that
 * order and keeps the first failure; after it, numbers read as zero and counts as none, so the
 * nested loops run out by themselves. The results gather in local containers and are merged into
 * the reader's members only when no failure was recorded.
 */
#include <Brannick/GObjReader.h>

#include <Brannick/GModelStream.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <bit>
#include <cstring>

namespace kbe::obj {

namespace {

// The mark itself contains a zero byte, so its length is kept apart; a string length taken up to
// the first zero would be 3.
constexpr char c_magic[] = "\xFF\xFF\x0F\x00";
constexpr std::size_t c_magicBytes = 4;

// The fewest bytes an entry takes, against which every count is bounded by the bytes left.
constexpr std::uint64_t c_stringBytes = 4;
// 25 bytes: the type, the length of an empty name, four floats and the clamp byte.
constexpr std::uint64_t c_textureBytes = 4 + c_stringBytes + 4 * 4 + 1;
// 108 bytes: two empty strings, four colours of 16 bytes, sharpness, illumination model,
// transmission filter, optical density, specular exponent and the texture count.
constexpr std::uint64_t c_materialBytes = 2 * c_stringBytes + 4 * 16 + 4 + 4 + 16 + 4 + 4 + 4;
// 24 bytes: three empty names, the smoothing group, the attribute flags and the element count.
constexpr std::uint64_t c_groupBytes = 3 * c_stringBytes + 4 + 4 + 4;
// 16 bytes: the type and three index counts, each of which may be zero.
constexpr std::uint64_t c_elementBytes = 4 + 3 * 4;

/// Little-endian fields of a stream, whatever the machine's order. The first field that
/// cannot be read, or a count larger than the bytes left could hold, stops it for good.
class CBinaryInput
{
public:
    explicit CBinaryInput(CModelStream& stream) : m_stream(stream) { }

    bool Failed() const { return !m_failure.empty(); }
    const std::wstring& Failure() const { return m_failure; }

    // A failed read gives 0, which looks like a stored zero, so callers have to ask Failed before
    // they trust a result.
    std::int32_t Int()
    {
        unsigned char b[4] = {};
        if (!Bytes(b, 4))
            return 0;
        // Each byte is widened to unsigned before its shift, so a high top byte does not overflow
        // a signed int. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
        return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                            std::uint32_t(b[3]) << 24);
    }
    // Reinterprets the bits and converts no value: 0x3F800000 becomes 1.0.
    float Float() { return std::bit_cast<float>(Int()); }
    std::uint8_t Byte()
    {
        unsigned char b = 0;
        Bytes(&b, 1);
        return b;
    }
    void Floats(float* into, int count)
    {
        for (int i = 0; i < count; ++i)
            into[i] = Float();
    }
    /// A count whose entries take at least entryBytes each; below 1 is none.
    std::uint32_t Count(std::uint64_t entryBytes)
    {
        const std::int32_t count = Int();
        if (Failed() || count < 1)
            return 0;
        // The product is formed in 64 bits and cannot wrap. A count of 1000000 at 12 bytes each
        // needs 12000000 bytes left, so a damaged count is refused before memory is reserved for
        // it.
        if (std::uint64_t(count) * entryBytes > m_stream.Remaining()) {
            Fail(L"a count of " + std::to_wstring(count) + L" needs more bytes than are left");
            return 0;
        }
        return std::uint32_t(count);
    }
    // Stored as a length and then that many bytes, without a terminator. Count has already bounded
    // the length by the bytes left, and a length below 1 gives an empty string.
    std::string String()
    {
        std::string text(Count(1), '\0');
        Bytes(text.data(), text.size());
        return text;
    }
    template <class TVec, int N>
    void Vectors(std::vector<TVec>& into)
    {
        // Components are packed floats, so an entry takes 12 bytes for N = 3 and 8 for N = 2. If a
        // read fails midway, one entry with zeros is still appended; the caller drops the whole
        // array then.
        const std::uint32_t count = Count(4 * N);
        into.reserve(into.size() + count);
        for (std::uint32_t i = 0; i < count && !Failed(); ++i) {
            float v[N];
            Floats(v, N);
            if constexpr (N == 2)
                into.emplace_back(v[0], v[1]);
            else
                into.emplace_back(v[0], v[1], v[2]);
        }
    }
    void Indices(CIndexArray& into)
    {
        const std::uint32_t count = Count(4);
        for (std::uint32_t i = 0; i < count && !Failed(); ++i)
            into.push_back(std::uint32_t(Int()));
    }
    // Later reasons are ignored, as they mostly follow from the first. The reason must not be
    // empty, because Failed tests the text itself.
    void Fail(const std::wstring& reason)
    {
        if (m_failure.empty())
            m_failure = reason;
    }

private:
    bool Bytes(void* into, std::size_t count)
    {
        if (Failed())
            return false;
        if (m_stream.Read(into, count) != count) {
            Fail(L"the file ends inside its model");
            return false;
        }
        return true;
    }

    CModelStream& m_stream;
    std::wstring m_failure;
};

} // namespace

// Only looks ahead and consumes nothing, so it can be asked repeatedly before the model is read.
bool CObjReader::IsBinary(CModelStream& stream)
{
    return stream.StartsWith(std::string_view(c_magic, c_magicBytes));
}

bool CObjReader::ReadBinary(const std::wstring& path)
{
    const std::unique_ptr<CModelStream> stream = m_files.Open(path, CModelStream::MODE_BINARY);
    if (!stream || !IsBinary(*stream))
        return false;
    SetFolder(path);
    return ReadBinary(*stream);
}

bool CObjReader::ReadBinary(CModelStream& stream)
{
    if (!IsBinary(stream))
        return false;
    CBinaryInput in(stream);
    // Steps over the four bytes of the mark, which are still unread after IsBinary.
    in.Int();
    // Read whole before anything is kept: a damaged file leaves the reader as it was.
    std::map<std::string, Material> materials;
    for (std::uint32_t m = 0, count = in.Count(c_materialBytes); m < count && !in.Failed(); ++m) {
        const std::string key = in.String();
        Material material;
        material.name = in.String();
        in.Floats(material.ambient, 4);
        in.Floats(material.diffuse, 4);
        in.Floats(material.specular, 4);
        in.Floats(material.emission, 4);
        material.sharpness = in.Float();
        material.illuminationModel = in.Int();
        in.Floats(material.transmissionFilter, 4);
        material.opticalDensity = in.Int();
        material.specularExponent = in.Int();
        for (std::uint32_t t = 0, textures = in.Count(c_textureBytes); t < textures && !in.Failed(); ++t) {
            TextureMap map;
            const std::int32_t type = in.Int();
            // Fail does not leave the loop body: the remaining fields read as zero, the entry is
            // appended, and the loop ends at its next test. The same holds for the element checks
            // below.
            if (type < 0 || type > std::int32_t(TT_NONE))
                in.Fail(L"texture type " + std::to_wstring(type) + L" is none");
            map.type = EnTextureType(type);
            map.fileName = in.String();
            map.scaleU = in.Float();
            map.scaleV = in.Float();
            map.offsetU = in.Float();
            map.offsetV = in.Float();
            map.clamp = in.Byte() != 0;
            material.textures.push_back(std::move(map));
        }
        // If a key occurs twice in the file, the later material replaces the earlier.
        materials[key] = std::move(material);
    }
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> texCoords;
    in.Vectors<CVec3<float>, 3>(positions);
    in.Vectors<CVec3<float>, 3>(normals);
    in.Vectors<CVec2<float>, 2>(texCoords);
    std::map<GroupKey, ElementArray> groups;
    for (std::uint32_t g = 0, count = in.Count(c_groupBytes); g < count && !in.Failed(); ++g) {
        GroupKey key;
        key.objectName = in.String();
        key.groupName = in.String();
        key.materialName = in.String();
        key.smoothingGroup = in.Int();
        key.attributeFlags = in.Int();
        // Creates the group even if no elements follow; a key that occurs again adds to the same
        // array.
        ElementArray& group = groups[key];
        for (std::uint32_t e = 0, elements = in.Count(c_elementBytes); e < elements && !in.Failed(); ++e) {
            const std::int32_t type = in.Int();
            if (type < 0 || type > std::int32_t(ET_FACE))
                in.Fail(L"element type " + std::to_wstring(type) + L" is none");
            const CRefPtr<CElement> element = new CElement(EnElementType(type));
            in.Indices(element->positionIndices);
            in.Indices(element->normalIndices);
            in.Indices(element->texCoordIndices);
            const std::size_t corners = element->positionIndices.size();
            // Normals and texture coordinates are optional, but if present there is one index per
            // corner: three positions go with zero or three normal indices, while two are refused.
            if ((!element->normalIndices.empty() && element->normalIndices.size() != corners) ||
                (!element->texCoordIndices.empty() && element->texCoordIndices.size() != corners))
                in.Fail(L"an element's normal or texture-coordinate indices do not match its corners");
            group.push_back(element);
        }
    }
    if (in.Failed()) {
        CSingleton<CLogManager>::GetInstance().Log(L"Binary Obj model damaged: " + in.Failure(), LL_FAILED_OPERATION);
        return false;
    }
    // From here on nothing can be refused. A material replaces one of the same key, whereas vertex
    // data and group elements are appended to what the reader already holds.
    for (auto& [key, material] : materials)
        m_materials[key] = std::move(material);
    m_positions.insert(m_positions.end(), positions.begin(), positions.end());
    m_normals.insert(m_normals.end(), normals.begin(), normals.end());
    m_texCoords.insert(m_texCoords.end(), texCoords.begin(), texCoords.end());
    for (auto& [key, elements] : groups) {
        ElementArray& group = m_groups[key];
        group.insert(group.end(), elements.begin(), elements.end());
    }
    return true;
}

} // namespace kbe::obj
