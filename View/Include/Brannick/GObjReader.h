#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GModelFiles.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

class CGroupNode;
class CModelStream;
class CPrimitiveRenderable;
class CStateSet;
class CVisualNode;

namespace obj {

/// What an index of a model file that names no entry (0, or a negative one reaching before
/// the first entry) becomes: it lies outside every array, so the element is dropped when
/// scene nodes are built.
constexpr std::uint32_t INVALID_INDEX = 0xFFFFFFFF;

enum EnElementType : std::uint32_t
{
    ET_POINT = 0, ///< "p"
    ET_LINE = 1, ///< "l"
    ET_FACE = 2 ///< "f"
};

enum EnTextureType : std::uint32_t
{
    TT_DIFFUSE = 0,
    TT_OPACITY = 1,
    TT_AMBIENT = 2,
    TT_SPECULAR = 3,
    TT_SPECULAR_EXPONENT = 4,
    TT_BUMP = 5,
    TT_DISPLACEMENT = 6,
    TT_REFLECTION = 7,
    TT_NONE = 8
};

/// One texture statement of a material library.
struct BRANNICK_API TextureMap
{
    EnTextureType type = TT_NONE;
    /// As written, relative to the folder of the OBJ file.
    std::string fileName;
    float scaleU = 1, scaleV = 1;
    float offsetU = 0, offsetV = 0;
    bool clamp = false;
};

/// One "newmtl" of a material library. Colours are red, green, blue, alpha.
struct BRANNICK_API Material
{
    std::string name;
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    float specular[4] = {0, 0, 0, 1};
    float emission[4] = {0, 0, 0, 1};
    float sharpness = 0;
    std::int32_t illuminationModel = 2;
    float transmissionFilter[4] = {0, 0, 0, 1};
    /// Whole numbers: a written fraction is cut at the decimal point.
    std::int32_t opticalDensity = 0;
    std::int32_t specularExponent = 0;
    std::vector<TextureMap> textures;
};

/// The five current values of the text parse that sort elements into groups. Ordered by
/// material, object and group name (byte by byte, a prefix first), then attribute flags,
/// then smoothing group.
struct BRANNICK_API GroupKey
{
    std::string objectName;
    std::string groupName;
    std::string materialName;
    std::int32_t smoothingGroup = 0;
    std::int32_t attributeFlags = 0;

    bool operator<(const GroupKey& other) const;
    bool operator==(const GroupKey& other) const = default;
};

/// Indices of one element: an array that keeps up to four of them in place, so that the
/// triangles and quadrilaterals of a large model cost no allocation of their own.
class BRANNICK_API CIndexArray
{
public:
    CIndexArray() = default;
    CIndexArray(std::initializer_list<std::uint32_t> indices);
    ~CIndexArray();
    CIndexArray(const CIndexArray&) = delete;
    CIndexArray& operator=(const CIndexArray&) = delete;

    void push_back(std::uint32_t index)
    {
        if (m_size == m_capacity)
            Grow();
        data()[m_size++] = index;
    }
    void clear() { m_size = 0; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint32_t operator[](std::size_t i) const { return data()[i]; }
    std::uint32_t& operator[](std::size_t i) { return data()[i]; }
    const std::uint32_t* begin() const { return data(); }
    const std::uint32_t* end() const { return data() + m_size; }
    std::vector<std::uint32_t> ToVector() const { return {begin(), end()}; }

private:
    static constexpr std::uint32_t c_inPlace = 4;
    bool InPlace() const { return m_capacity == c_inPlace; }
    const std::uint32_t* data() const { return InPlace() ? m_inPlace : m_heap; }
    std::uint32_t* data() { return InPlace() ? m_inPlace : m_heap; }
    void Grow();

    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = c_inPlace;
    union
    {
        std::uint32_t m_inPlace[c_inPlace] = {};
        std::uint32_t* m_heap;
    };
};

/// One point, line or face statement: zero-based indices into the reader's arrays, one per
/// corner; normal and texture-coordinate indices are empty or as many as the positions.
class BRANNICK_API CElement : public CReferenced
{
public:
    explicit CElement(EnElementType elementType) : type(elementType) { }

    /// Bit 0 (1): as many normal indices as positions; bit 1 (2): as many texture
    /// coordinates.
    std::int32_t GetAttributeFlags() const;

    EnElementType type;
    CIndexArray positionIndices;
    CIndexArray normalIndices;
    CIndexArray texCoordIndices;

protected:
    ~CElement() override;
};

using ElementArray = std::vector<CRefPtr<CElement>>;

/// Reads one OBJ model, as text with its MTL material libraries or in the binary variant,
/// into materials, vertex arrays and element groups, and builds scene nodes of it.
///
/// A reader lives for one load: constructed, Read once, built from, destroyed. Its files come
/// from the file system, or from memory for tests and fuzzers. It takes no lock and belongs to
/// the thread that loads; nothing it does touches the process locale.
class BRANNICK_API CObjReader
{
public:
    /// The files must outlive the reader.
    explicit CObjReader(const CModelFiles& files = CModelFiles::Disk());
    ~CObjReader();
    CObjReader(const CObjReader&) = delete;
    CObjReader& operator=(const CObjReader&) = delete;

    // ---- Reading ----------------------------------------------------------------------------
    /// Reads the model: the binary variant when the file starts with its magic number, else
    /// text. False when the file cannot be opened, when the binary model is damaged, and, with
    /// a log entry, for UTF-16 text.
    bool Read(const std::wstring& path);
    /// Reads the binary variant from the file; false, the reader unchanged, when the file
    /// cannot be opened or does not start with the magic number, and also, with a log entry,
    /// when it is damaged: a count beyond what the bytes left can hold, a kind that is none, an
    /// element whose index lists do not match, or a file that ends inside the model.
    bool ReadBinary(const std::wstring& path);
    /// The same from a stream that is at its start.
    bool ReadBinary(CModelStream& stream);
    /// Whether the stream starts with the binary variant's magic number (FF FF 0F 00).
    static bool IsBinary(CModelStream& stream);
    /// Reads the model of a text stream (material libraries relative to the folder).
    void ReadText(CModelStream& stream);
    /// One logical line into buffer: a backslash before a line break joins the next line,
    /// leading blanks and tabs go, trailing blanks go, tabs become blanks, and the line ends
    /// at a NUL byte. At most size - 1 characters; the rest of a longer physical line is the
    /// next line. False only when size is below 1.
    static bool ReadLine(CModelStream& stream, char* buffer, int size);
    /// The folder from a file path (CModelPath::GetFolder).
    void SetFolder(const std::wstring& path);
    /// Appends the element to the current group, finding or creating the group of the current
    /// key first when there is none.
    void AddElement(CElement* element);
    /// A file's index as a zero-based one: 1 and above count from the first entry, negative
    /// ones back from the end of the array as it stands; INVALID_INDEX for 0 and for a
    /// negative index reaching before the first entry.
    std::uint32_t ResolvePositionIndex(std::int32_t index) const;
    std::uint32_t ResolveNormalIndex(std::int32_t index) const;
    std::uint32_t ResolveTexCoordIndex(std::int32_t index) const;

    // ---- Material libraries -----------------------------------------------------------------
    /// Reads a library into the materials; false only when it cannot be opened.
    bool ReadMtl(const std::wstring& path);
    /// Reads a library's text into the materials.
    void ReadMtl(CModelStream& stream);
    /// The options of a texture statement and its file name.
    static TextureMap ParseTextureMap(const std::string& text, EnTextureType type);
    /// The material of the name, inserted with the defaults (and an empty name) when missing.
    Material& GetMaterial(const std::string& name);
    /// Without leading and trailing blanks and tabs; TrimSpaces: blanks only.
    static std::string TrimBlanks(const std::string& text);
    static std::string TrimSpaces(const std::string& text);

    // ---- Face triangulation -----------------------------------------------------------------
    /// Appends the corner numbers (0 for the face's first corner) of the face's triangles,
    /// three per triangle, each in the face's winding. Nothing for fewer than three corners
    /// or an index outside the arrays. Convex faces are fans from their first corner; faces
    /// whose normals point against their outline split a quadrilateral at a reflex corner or
    /// clip ears in a projection of their plane; every other face that is not convex clips
    /// ears too.
    void TriangulateFace(const CElement& face, std::vector<std::uint32_t>& corners) const;
    /// Whether the face's own normals point against the turning of its outline.
    bool IsFaceReversed(const CElement& face) const;
    /// The normalised sum of the cross products of consecutive edges of the open outline;
    /// zero when shorter than the float epsilon or for fewer than three corners.
    CVec3<float> ComputeTurnNormal(const CElement& face) const;
    /// Twice the area vector of the closed polygon (Newell's sum), not normalised.
    static CVec3<float> ComputePolygonNormal(std::size_t count, const float* x, const float* y, const float* z);
    /// Strictly inside the triangle (a point on an edge, and any point of a degenerate
    /// triangle, is outside).
    static bool IsPointInTriangle(const float* a, const float* b, const float* c, const float* p);

    // ---- Scene building -----------------------------------------------------------------------
    // Each material becomes one state set, shared through the state-set manager; each group
    // becomes up to three renderables over main-memory buffers, one for each kind of element
    // it holds (points, lines, faces), with the state set of its material. An element with an
    // index outside its array is left out, and counted in one log entry for its group.
    // Generated normals are appended to the reader's normals.

    /// One visual node per group that yields renderables, under the group node.
    void BuildGroupNode(CGroupNode* group);
    /// Every renderable into the one visual node.
    void BuildVisualNode(CVisualNode* node);
    /// A new state set of the material of the name: its colours, shininess, diffuse textures
    /// (clamped or repeated), the alpha test, and blending when it is not opaque.
    CStateSet* MakeStateSet(const std::string& materialName);
    /// A new renderable of the group's elements of one kind, every corner a vertex of its
    /// own (faces cut into triangles, lines into the segments between consecutive corners),
    /// with normals and texture coordinates when every corner has them; null when the group
    /// has no such element inside the arrays.
    CPrimitiveRenderable* BuildRenderable(const ElementArray& elements, const GroupKey& key, EnElementType kind);

    // ---- The model ----------------------------------------------------------------------------
    const std::wstring& GetFolder() const { return m_folder; }
    const std::map<std::string, Material>& GetMaterials() const { return m_materials; }
    const std::vector<CVec3<float>>& GetPositions() const { return m_positions; }
    const std::vector<CVec3<float>>& GetNormals() const { return m_normals; }
    const std::vector<CVec2<float>>& GetTexCoords() const { return m_texCoords; }
    const std::map<GroupKey, ElementArray>& GetGroups() const { return m_groups; }
    /// Whether every index of the element lies inside its array.
    bool IsInRange(const CElement& element) const;

private:
    void HandleLine(const char* line, std::size_t length);
    void ReadVertex(const char* text, const char* end);
    void ReadElement(EnElementType type, const char* text, const char* end);
    void ReadMaterialLibrary(const std::string& name);
    void HandleMtlLine(const char* line, std::size_t length, Material*& current, bool& opacitySeen);
    /// Takes a new current value, dropping the current group when it differs.
    template <class T>
    void SetCurrent(T& field, const T& value);
    ElementArray& FindOrAddGroup();
    /// TriangulateFace for a face known to lie inside the arrays.
    void TriangulateInRange(const CElement& face, std::vector<std::uint32_t>& corners) const;
    void ClipEars(const CElement& face, std::vector<std::uint32_t>& corners) const;
    void SplitQuadrilateral(const CElement& face, std::vector<std::uint32_t>& corners) const;
    bool IsConvex(const CElement& face) const;
    /// Calls `take` with the renderables of each group that yields any.
    template <class TTake>
    void BuildNodes(const TTake& take);
    void GenerateNormals(const std::vector<CElement*>& faces, std::int32_t smoothingGroup);

    const CModelFiles& m_files;
    std::wstring m_folder;
    std::map<std::string, Material> m_materials;
    std::vector<CVec3<float>> m_positions;
    std::vector<CVec3<float>> m_normals;
    std::vector<CVec2<float>> m_texCoords;
    std::string m_objectName;
    std::string m_groupName;
    std::string m_materialName;
    std::int32_t m_smoothingGroup = 0;
    std::int32_t m_attributeFlags = 0;
    std::map<GroupKey, ElementArray> m_groups;
    ElementArray* m_currentGroup = nullptr;
};

} // namespace obj
} // namespace kbe
