/*
 * Checks a 3DS file chunk by chunk and splits it into small 3DS files, one for each material, mesh
 * and keyframer node, holding just the chunks the walker knows. WalkChunks empties the layout and
 * runs one CWalker over the bytes; Walk hands the main chunk's children to Editor and Keyframer,
 * and the methods below them check contents and copy them. They share m_out, the file being
 * filled, which is set by BeginPart and cleared by EndPart, so chunks may be written only between
 * the two. Node also notes ids and parents in m_nodes, which CheckHierarchy turns into indices
 * once the whole file has been seen. The first failure ends the walk and leaves its reason in
 * m_error.
 */
#include "ImportExport/GTdsChunkWalker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace kbe::tds {

namespace {

/// The chunk ids the walker knows: what the parser reads of them is checked, and they are the
/// chunks it keeps.
enum EnChunkId : std::uint16_t
{
    CI_MAIN = 0x4D4D,
    CI_EDITOR = 0x3D3D,
    CI_KEYFRAMER = 0xB000,

    CI_MATERIAL = 0xAFFF,
    CI_MATERIAL_NAME = 0xA000,
    CI_AMBIENT = 0xA010,
    CI_DIFFUSE = 0xA020,
    CI_SPECULAR = 0xA030,
    CI_SHININESS = 0xA040,
    CI_SHININESS_STRENGTH = 0xA041,
    CI_TRANSPARENCY = 0xA050,
    CI_TWO_SIDED = 0xA081,
    CI_TEXTURE_MAP = 0xA200,
    CI_OPACITY_MAP = 0xA210,
    CI_BUMP_MAP = 0xA230,
    CI_COLOR_FLOAT = 0x0010,
    CI_COLOR_BYTES = 0x0011,
    CI_LINEAR_COLOR_BYTES = 0x0012,
    CI_LINEAR_COLOR_FLOAT = 0x0013,
    CI_PERCENTAGE = 0x0030,
    CI_MAP_NAME = 0xA300,
    CI_MAP_TILING = 0xA351,
    CI_MAP_U_SCALE = 0xA354,
    CI_MAP_V_SCALE = 0xA356,
    CI_MAP_U_OFFSET = 0xA358,
    CI_MAP_V_OFFSET = 0xA35A,
    CI_MAP_ROTATION = 0xA35C,

    CI_OBJECT = 0x4000,
    CI_MESH = 0x4100,
    CI_POINTS = 0x4110,
    CI_TEXELS = 0x4140,
    CI_MESH_MATRIX = 0x4160,
    CI_FACES = 0x4120,
    CI_MATERIAL_GROUP = 0x4130,
    CI_SMOOTHING_GROUPS = 0x4150,

    // Keyframer accepts nodes by the range from this id to CI_SPOTLIGHT_NODE, so the seven node
    // ids must stay without a gap.
    CI_AMBIENT_NODE = 0xB001,
    CI_MESH_NODE = 0xB002,
    CI_CAMERA_NODE = 0xB003,
    CI_CAMERA_TARGET_NODE = 0xB004,
    CI_LIGHT_NODE = 0xB005,
    CI_SPOTLIGHT_TARGET_NODE = 0xB006,
    CI_SPOTLIGHT_NODE = 0xB007,
    CI_NODE_ID = 0xB030,
    CI_NODE_HEADER = 0xB010,
    CI_PIVOT = 0xB013,
    CI_INSTANCE_NAME = 0xB011,
    CI_POSITION_TRACK = 0xB020,
    CI_ROTATION_TRACK = 0xB021,
    CI_SCALE_TRACK = 0xB022
};

// A word for the id, then four bytes for the size, which counts these six bytes too.
constexpr std::size_t c_headerBytes = 6;
/// A name with its terminating zero, as the parser's buffers hold it.
constexpr std::size_t c_nameBytes = 64;
// Stands for no parent in a node header, and is the id Node writes into each node's own file.
constexpr std::uint16_t c_noParent = 0xFFFF;
/// Node ids are words, 0xFFFF meaning none.
constexpr std::size_t c_maxNodes = 65535;
// The deepest level a node may have, a root being level 1; CheckHierarchy also relies on it to
// stop in a loop.
constexpr int c_maxDepth = 256;
/// The parser inserts each key into a sorted list, a cost that grows with the square of a
/// track's keys.
constexpr std::int32_t c_maxKeys = 1024;
/// Frames beyond this lose whole numbers as floats, where the parser's evaluation of a
/// repeating track then finds no key and fails.
constexpr std::int32_t c_maxFrame = 1 << 24;
/// Key header: frame (4 bytes) and flags (2); each of the flags' five low bits adds a float.
constexpr std::size_t c_keyHeaderBytes = 6;
// The key count is the last four of these bytes, at offset 10; the keys follow directly.
constexpr std::size_t c_trackHeaderBytes = 14;
constexpr std::size_t c_trackKeyCountOffset = 10;
/// Each face: three point indices and a word of flags.
constexpr std::size_t c_faceBytes = 4 * sizeof(std::uint16_t);

// Reads a little-endian word: the bytes 00 B0 give 0xB000. The position is not checked here, so
// callers first make sure that both bytes exist.
std::uint16_t U16(std::string_view bytes, std::size_t at)
{
    // Without the unsigned casts a byte of 0x80 or more could be extended with its sign and set
    // the upper bits of the result.
    return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
}

std::uint32_t U32(std::string_view bytes, std::size_t at)
{
    return std::uint32_t(U16(bytes, at)) | std::uint32_t(U16(bytes, at + 2)) << 16;
}

// Overwrites four bytes that must already be in the string, lowest byte first; it does not make
// the string longer.
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char(value >> (8 * i) & 0xFF);
}

// Writes four digits, enough for a chunk id: 0x10 becomes 0x0010. Higher bits of the value are
// dropped.
std::wstring Hex(std::uint32_t value)
{
    static const wchar_t* const c_digits = L"0123456789ABCDEF";
    std::wstring text = L"0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += c_digits[value >> shift & 0xF];
    return text;
}

// The default stands for CI_MESH_NODE, the one id left over from the range that Keyframer lets
// through.
EnNodeType NodeTypeOf(std::uint16_t tag)
{
    switch (tag) {
    case CI_AMBIENT_NODE:
        return NT_AMBIENT;
    case CI_CAMERA_NODE:
        return NT_CAMERA;
    case CI_CAMERA_TARGET_NODE:
        return NT_CAMERA_TARGET;
    case CI_LIGHT_NODE:
        return NT_LIGHT;
    case CI_SPOTLIGHT_TARGET_NODE:
        return NT_SPOTLIGHT_TARGET;
    case CI_SPOTLIGHT_NODE:
        return NT_SPOTLIGHT;
    default:
        return NT_MESH_INSTANCE;
    }
}

// Serves one walk over one file. It keeps a view of the bytes and a reference to the layout, so
// both must outlive it.
class CWalker
{
public:
    CWalker(std::string_view bytes, ChunkLayout& layout) : m_bytes(bytes), m_layout(layout) { }

    bool Walk(std::wstring& error);

private:
    // The position of a chunk in the input. Offsets count from the start of the file, not of the
    // parent, so they can be used on m_bytes directly and name the place in an error.
    struct Chunk
    {
        std::uint16_t id;
        std::size_t begin; ///< the header's first byte
        std::size_t end; ///< past the last byte
        std::size_t Body() const { return begin + c_headerBytes; }
        // Needs end to be at least Body(), which holds for each chunk ForEachChild passes on;
        // otherwise the unsigned difference would wrap to a huge size.
        std::size_t BodyBytes() const { return end - Body(); }
    };
    // What CheckHierarchy needs of a node: ids as the file states them, and the record whose
    // parent it fills in as an index.
    struct NodeParse
    {
        ChunkLayout::NodeRecord record;
        /// The id the file's parser gives the node: its number among the keyframer's nodes,
        /// unless the file names one.
        std::uint16_t id = 0;
        std::uint16_t parentId = 0; // the parser's value when the file has no header
    };

    // Returns false so that a check can fail and return in one expression. The text has no
    // subject, as in: has a chunk 0x4120 at byte 200 that is shorter than its contents.
    bool Fail(const Chunk& chunk, const std::wstring& reason)
    {
        m_error = L"has a chunk " + Hex(chunk.id) + L" at byte " + std::to_wstring(chunk.begin) + L" that " + reason;
        return false;
    }
    /// Visits the chunks between from and end, each checked to lie within them.
    template <class TVisit>
    bool ForEachChild(const Chunk& parent, std::size_t from, const TVisit& visit);
    /// The zero-terminated name at the position, within the chunk and the parser's buffer;
    /// at moves past its zero.
    bool ReadName(const Chunk& chunk, std::size_t& at, std::string& name);
    // Asks for at least so many bytes; a longer body passes. It has to come before any read of the
    // fields it covers.
    bool RequireBody(const Chunk& chunk, std::size_t bytes)
    {
        return chunk.BodyBytes() >= bytes || Fail(chunk, L"is shorter than its contents");
    }

    // Output: chunks are begun, filled and ended; an ended chunk's size is patched in.
    std::size_t Begin(std::uint16_t id)
    {
        // The start is handed out as an offset, since a pointer into the string would not survive
        // its growth. The size stays zero until End.
        const std::size_t start = m_out->size();
        m_out->push_back(char(id & 0xFF));
        m_out->push_back(char(id >> 8));
        m_out->append(4, '\0');
        return start;
    }
    // The size field lies two bytes after the start, behind the id. A chunk begun at 12 and ended
    // when the file has 40 bytes gets the size 28, header included.
    void End(std::size_t start) { PutU32(*m_out, start + 2, std::uint32_t(m_out->size() - start)); }
    void Copy(std::size_t from, std::size_t to) { m_out->append(m_bytes.substr(from, to - from)); }
    void CopyChunk(const Chunk& chunk) { Copy(chunk.begin, chunk.end); }
    /// Keeps what follows, up to EndPart, in a file of its own, in the section (the editor's or
    /// the keyframer's) its chunks stand in.
    void BeginPart(std::string& file, std::uint16_t section)
    {
        m_out = &file;
        // A braced list is evaluated from left to right, so the main chunk's header is written
        // before the section's.
        m_partStarts = {Begin(CI_MAIN), Begin(section)};
    }
    void EndPart()
    {
        // Nothing follows the section inside the main chunk, so both sizes run to the present end
        // of the file.
        End(m_partStarts[1]);
        End(m_partStarts[0]);
        m_out = nullptr;
    }

    /// Keeps the container with those of its children for which bytes answers the size their
    /// contents need, checked; those it answers 0 for are left out.
    template <class TBytes>
    bool KeepSized(const Chunk& container, const TBytes& bytes);
    bool Editor(const Chunk& chunk);
    bool Material(const Chunk& chunk);
    bool Colour(const Chunk& chunk);
    bool Percentage(const Chunk& chunk);
    bool Map(const Chunk& chunk);
    bool Object(const Chunk& chunk);
    bool Mesh(const Chunk& chunk);
    bool Faces(const Chunk& chunk);
    bool Keyframer(const Chunk& chunk);
    bool Node(const Chunk& chunk, std::uint16_t number);
    bool Track(const Chunk& chunk, std::size_t valueBytes);
    bool CheckHierarchy();

    std::string_view m_bytes;
    ChunkLayout& m_layout;
    /// The file of the part whose chunks are being kept.
    std::string* m_out = nullptr;
    // Where the headers of the main chunk and of its section start in m_out, main first.
    std::array<std::size_t, 2> m_partStarts = {0, 0};
    // In the order of the file over all keyframer chunks; Node adds one entry here for each file
    // it adds to nodeFiles, so an index fits both.
    std::vector<NodeParse> m_nodes;
    std::wstring m_error;
};

// The start is passed separately because some chunks hold a name or a list before their children.
// A parent with nothing after that start succeeds without a visit, and a visit that returns false
// ends the loop.
template <class TVisit>
bool CWalker::ForEachChild(const Chunk& parent, std::size_t from, const TVisit& visit)
{
    for (std::size_t at = from; at < parent.end;) {
        // One to five bytes left over cannot hold a header, and reading one would run past the
        // parent.
        if (parent.end - at < c_headerBytes)
            return Fail(parent, L"ends inside the header of a chunk it holds");
        // The end is still unknown; this value serves only for the error text, which uses the id
        // and the start.
        const Chunk child{U16(m_bytes, at), at, 0};
        const std::uint32_t size = U32(m_bytes, at + 2);
        // The size is compared with the bytes left, so no sum is needed before it is known to fit:
        // at byte 90 of a parent ending at 100, 10 passes and 11 fails. The lower bound makes each
        // step advance by at least a header, so that a size of 0 cannot hold the loop in place.
        if (size < c_headerBytes || size > parent.end - at)
            return Fail(child, L"is longer than the chunk that holds it or shorter than its header");
        const Chunk sized{child.id, at, at + size};
        if (!visit(sized))
            return false;
        at = sized.end;
    }
    return true;
}

bool CWalker::ReadName(const Chunk& chunk, std::size_t& at, std::string& name)
{
    // The limit includes the zero, so a name may have 63 bytes before it. An empty rest of the
    // chunk is never searched and fails like a name without an end. On failure the position and
    // the name stay as they were.
    const std::size_t limit = std::min(chunk.end, at + c_nameBytes);
    const void* zero = at < limit ? std::memchr(m_bytes.data() + at, 0, limit - at) : nullptr;
    if (!zero)
        return Fail(chunk, L"holds a name that is longer than 63 bytes or not ended");
    const std::size_t length = std::size_t(static_cast<const char*>(zero) - (m_bytes.data() + at));
    name.assign(m_bytes.substr(at, length));
    at += length + 1;
    return true;
}

// Sets error only on failure. What was added to the layout before the failing chunk stays there.
bool CWalker::Walk(std::wstring& error)
{
    bool ok = m_bytes.size() >= c_headerBytes;
    if (!ok) {
        m_error = L"is shorter than a chunk header";
    } else if (U16(m_bytes, 0) != CI_MAIN) {
        m_error = L"does not start with the chunk of a 3DS file";
        ok = false;
    } else {
        const std::uint32_t size = U32(m_bytes, 2);
        const Chunk main{CI_MAIN, 0, size};
        // Bytes after the main chunk are allowed and ignored; the children are bounded by its
        // size, not by that of the file.
        if (size < c_headerBytes || size > m_bytes.size()) {
            ok = Fail(main, L"is longer than the file or shorter than its header");
        } else {
            // The hierarchy is checked after all children, because a node may name a parent that
            // comes later or stands in another keyframer chunk.
            ok = ForEachChild(main, main.Body(),
                              [this](const Chunk& chunk) {
                                  if (chunk.id == CI_EDITOR)
                                      return Editor(chunk);
                                  if (chunk.id == CI_KEYFRAMER)
                                      return Keyframer(chunk);
                                  // An unknown chunk is skipped, its contents unread, once its
                                  // size is known to fit.
                                  return true;
                              }) &&
                CheckHierarchy();
        }
    }
    if (!ok)
        error = m_error;
    return ok;
}

bool CWalker::Editor(const Chunk& editor)
{
    return ForEachChild(editor, editor.Body(), [this](const Chunk& chunk) {
        if (chunk.id == CI_MATERIAL)
            return Material(chunk);
        if (chunk.id == CI_OBJECT)
            return Object(chunk);
        return true;
    });
}

// Adds one file and one name to the layout even when a chunk inside fails, so that the two lists
// keep the same length. A material without a name chunk gets an empty name, and of several name
// chunks the last one counts.
bool CWalker::Material(const Chunk& material)
{
    std::string name;
    // m_out points at this new entry until EndPart; nothing below adds another material file in
    // the meantime.
    BeginPart(m_layout.materialFiles.emplace_back(), CI_EDITOR);
    const std::size_t start = Begin(CI_MATERIAL);
    const bool ok = ForEachChild(material, material.Body(), [&](const Chunk& chunk) {
        switch (chunk.id) {
        case CI_MATERIAL_NAME: {
            std::size_t at = chunk.Body();
            if (!ReadName(chunk, at, name))
                return false;
            CopyChunk(chunk);
            return true;
        }
        case CI_AMBIENT:
        case CI_DIFFUSE:
        case CI_SPECULAR:
            return Colour(chunk);
        case CI_SHININESS:
        case CI_SHININESS_STRENGTH:
        case CI_TRANSPARENCY:
            return Percentage(chunk);
        case CI_TWO_SIDED:
            CopyChunk(chunk);
            return true;
        case CI_TEXTURE_MAP:
        case CI_OPACITY_MAP:
        case CI_BUMP_MAP:
            return Map(chunk);
        default:
            return true;
        }
    });
    End(start);
    EndPart();
    m_layout.materialNames.push_back(name);
    return ok;
}

// The callback gets a chunk id and returns the fewest bytes its body must have. The container is
// written anew rather than copied, so its size matches the children that were kept.
template <class TBytes>
bool CWalker::KeepSized(const Chunk& container, const TBytes& bytes)
{
    const std::size_t start = Begin(container.id);
    const bool ok = ForEachChild(container, container.Body(), [&](const Chunk& chunk) {
        const std::size_t needed = bytes(chunk.id);
        if (needed == 0)
            return true;
        if (!RequireBody(chunk, needed))
            return false;
        CopyChunk(chunk);
        return true;
    });
    End(start);
    return ok;
}

bool CWalker::Colour(const Chunk& colour)
{
    // Three floats need 12 bytes, three byte components need 3; other children of a colour are
    // left out.
    return KeepSized(colour, [](std::uint16_t id) -> std::size_t {
        if (id == CI_COLOR_FLOAT || id == CI_LINEAR_COLOR_FLOAT)
            return 3 * sizeof(float);
        return id == CI_COLOR_BYTES || id == CI_LINEAR_COLOR_BYTES ? 3 : 0;
    });
}

bool CWalker::Percentage(const Chunk& percentage)
{
    return KeepSized(percentage,
                     [](std::uint16_t id) -> std::size_t { return id == CI_PERCENTAGE ? sizeof(std::int16_t) : 0; });
}

// Not done with KeepSized because a map's name has no fixed length. In the switch, break leads to
// the copy below, while the default returns first and leaves the chunk out.
bool CWalker::Map(const Chunk& map)
{
    const std::size_t start = Begin(map.id);
    const bool ok = ForEachChild(map, map.Body(), [this](const Chunk& chunk) {
        switch (chunk.id) {
        case CI_MAP_NAME: {
            std::size_t at = chunk.Body();
            std::string name;
            if (!ReadName(chunk, at, name))
                return false;
            break;
        }
        case CI_MAP_TILING:
            if (!RequireBody(chunk, sizeof(std::uint16_t)))
                return false;
            break;
        case CI_MAP_U_SCALE:
        case CI_MAP_V_SCALE:
        case CI_MAP_U_OFFSET:
        case CI_MAP_V_OFFSET:
        case CI_MAP_ROTATION:
            if (!RequireBody(chunk, sizeof(float)))
                return false;
            break;
        default:
            return true;
        }
        CopyChunk(chunk);
        return true;
    });
    End(start);
    return ok;
}

// The object's name stands before its child chunks, so the children are visited from where
// ReadName stopped.
bool CWalker::Object(const Chunk& object)
{
    std::size_t at = object.Body();
    std::string name;
    if (!ReadName(object, at, name))
        return false;
    // An object without a mesh (a camera or a light) gives the model nothing.
    return ForEachChild(object, at, [&](const Chunk& chunk) {
        if (chunk.id != CI_MESH)
            return true;
        // Each mesh chunk gets a file with an object chunk of its own, so an object with two
        // meshes yields two files and its name twice.
        m_layout.meshNames.push_back(name);
        BeginPart(m_layout.meshFiles.emplace_back(), CI_EDITOR);
        const std::size_t start = Begin(CI_OBJECT);
        // The name goes in with its zero: for Box that is four bytes.
        Copy(object.Body(), object.Body() + name.size() + 1);
        const bool ok = Mesh(chunk);
        End(start);
        EndPart();
        return ok;
    });
}

// Points and faces may come in either order, so the point indices are compared with the count only
// after all children were visited.
bool CWalker::Mesh(const Chunk& mesh)
{
    // The parser takes the last point and face lists, and computes the normal of every face
    // from the points its indices name.
    std::uint16_t points = 0;
    std::optional<Chunk> faces;
    const std::size_t start = Begin(CI_MESH);
    const bool ok = ForEachChild(mesh, mesh.Body(), [&](const Chunk& chunk) {
        switch (chunk.id) {
        case CI_POINTS:
        case CI_TEXELS: {
            const std::size_t itemBytes = chunk.id == CI_POINTS ? 3 * sizeof(float) : 2 * sizeof(float);
            // The first check must pass before the count may be read for the second. Ten points
            // need 2 + 10 * 12 = 122 bytes, ten texels 2 + 10 * 8 = 82.
            if (!RequireBody(chunk, sizeof(std::uint16_t)) ||
                !RequireBody(chunk, sizeof(std::uint16_t) + U16(m_bytes, chunk.Body()) * itemBytes))
                return false;
            if (chunk.id == CI_POINTS)
                points = U16(m_bytes, chunk.Body());
            CopyChunk(chunk);
            return true;
        }
        case CI_MESH_MATRIX:
            if (!RequireBody(chunk, 12 * sizeof(float)))
                return false;
            CopyChunk(chunk);
            return true;
        case CI_FACES:
            // A later face list replaces an earlier one here, though both are copied.
            faces = chunk;
            return Faces(chunk);
        default:
            return true;
        }
    });
    End(start);
    if (!ok || !faces)
        return ok;
    // These reads stay within the chunk because Faces has already checked the count and the whole
    // list.
    const std::uint16_t count = U16(m_bytes, faces->Body());
    for (std::size_t face = 0; face < count; ++face) {
        const std::size_t at = faces->Body() + sizeof(std::uint16_t) + face * c_faceBytes;
        for (std::size_t corner = 0; corner < 3; ++corner) {
            // Indices count from 0, so with 8 points 7 is the highest allowed. A mesh without
            // points passes only when its face list is empty. The fourth word of a face holds
            // flags and is not compared.
            if (U16(m_bytes, at + corner * sizeof(std::uint16_t)) >= points)
                return Fail(*faces, L"names a point its mesh does not have");
        }
    }
    return true;
}

bool CWalker::Faces(const Chunk& faces)
{
    if (!RequireBody(faces, sizeof(std::uint16_t)))
        return false;
    const std::uint16_t count = U16(m_bytes, faces.Body());
    // The end of the fixed list, where the child chunks start: 12 faces take 2 + 12 * 8 = 98 bytes
    // of the body.
    const std::size_t listEnd = faces.Body() + sizeof(std::uint16_t) + count * c_faceBytes;
    if (!RequireBody(faces, listEnd - faces.Body()))
        return false;
    const std::size_t start = Begin(CI_FACES);
    Copy(faces.Body(), listEnd);
    const bool ok = ForEachChild(faces, listEnd, [&](const Chunk& chunk) {
        if (chunk.id == CI_MATERIAL_GROUP) {
            std::size_t at = chunk.Body();
            std::string name;
            if (!ReadName(chunk, at, name))
                return false;
            // The name has a variable length, so what is left is measured from the position after
            // it, first for the count and then for the list.
            if (chunk.end - at < sizeof(std::uint16_t))
                return Fail(chunk, L"is shorter than its contents");
            const std::uint16_t listed = U16(m_bytes, at);
            at += sizeof(std::uint16_t);
            if (chunk.end - at < listed * sizeof(std::uint16_t))
                return Fail(chunk, L"lists more faces than it holds");
            for (std::uint16_t i = 0; i < listed; ++i) {
                if (U16(m_bytes, at + i * sizeof(std::uint16_t)) >= count)
                    return Fail(chunk, L"names a face the mesh does not have");
            }
        } else if (chunk.id == CI_SMOOTHING_GROUPS) {
            // One 32-bit value for each face, with no count of its own.
            if (!RequireBody(chunk, count * sizeof(std::uint32_t)))
                return false;
        } else {
            return true;
        }
        CopyChunk(chunk);
        return true;
    });
    End(start);
    return ok;
}

bool CWalker::Keyframer(const Chunk& keyframer)
{
    // The parser numbers the nodes of each keyframer chunk from 0.
    std::uint16_t number = 0;
    return ForEachChild(keyframer, keyframer.Body(), [&](const Chunk& chunk) {
        // Other chunks are skipped and do not take a number.
        if (chunk.id < CI_AMBIENT_NODE || chunk.id > CI_SPOTLIGHT_NODE)
            return true;
        // Counts the nodes of all keyframer chunks together. It also keeps the number given below
        // at 65534 or less, so it neither wraps nor equals the id for none.
        if (m_nodes.size() == c_maxNodes)
            return Fail(chunk, L"is a keyframer node past the 65535th");
        return Node(chunk, number++);
    });
}

bool CWalker::Node(const Chunk& node, std::uint16_t number)
{
    NodeParse parse;
    parse.record.type = NodeTypeOf(node.id);
    parse.id = number;
    const bool meshInstance = parse.record.type == NT_MESH_INSTANCE;
    BeginPart(m_layout.nodeFiles.emplace_back(), CI_KEYFRAMER);
    const std::size_t start = Begin(node.id);
    const bool ok = ForEachChild(node, node.Body(), [&](const Chunk& chunk) {
        switch (chunk.id) {
        case CI_NODE_ID:
            if (!RequireBody(chunk, sizeof(std::uint16_t)))
                return false;
            // Replaces the number given by position. The chunk is not copied, since the node's
            // file gets an id chunk of its own at the end.
            parse.id = U16(m_bytes, chunk.Body());
            return true;
        case CI_NODE_HEADER: {
            std::size_t at = chunk.Body();
            std::string name;
            if (!ReadName(chunk, at, name))
                return false;
            // Two words of flags, then the parent's id.
            if (chunk.end - at < 3 * sizeof(std::uint16_t))
                return Fail(chunk, L"is shorter than its contents");
            parse.parentId = U16(m_bytes, at + 2 * sizeof(std::uint16_t));
            break;
        }
        case CI_PIVOT:
            if (!meshInstance)
                return true;
            if (!RequireBody(chunk, 3 * sizeof(float)))
                return false;
            break;
        case CI_INSTANCE_NAME: {
            if (!meshInstance)
                return true;
            std::size_t at = chunk.Body();
            std::string name;
            if (!ReadName(chunk, at, name))
                return false;
            break;
        }
        case CI_POSITION_TRACK:
            // Returning true without calling Track leaves the chunk out. Track writes the kept
            // chunk itself, so these cases must not reach the copy below the switch.
            return parse.record.type == NT_AMBIENT || Track(chunk, 3 * sizeof(float));
        case CI_ROTATION_TRACK:
            // An angle and an axis.
            return !meshInstance || Track(chunk, 4 * sizeof(float));
        case CI_SCALE_TRACK:
            return !meshInstance || Track(chunk, 3 * sizeof(float));
        default:
            return true;
        }
        CopyChunk(chunk);
        return true;
    });
    // Alone in its file, a node that is its own parent by the parser's ids would have the parser
    // insert it under itself without end: it gets the id that stands for none, which no node
    // can name as its parent. The hierarchy is the walker's.
    const std::size_t id = Begin(CI_NODE_ID);
    m_out->append({char(c_noParent & 0xFF), char(c_noParent >> 8)});
    End(id);
    End(start);
    EndPart();
    // Recorded even after a failure, like the file above, so that the two lists stay in step.
    m_nodes.push_back(parse);
    return ok;
}

// Copies a track up to the first key that breaks a limit. The keys after it are still measured, so
// a track that counts more keys than it holds fails wherever that shows.
bool CWalker::Track(const Chunk& track, std::size_t valueBytes)
{
    if (!RequireBody(track, c_trackHeaderBytes))
        return false;
    // The count is signed: a negative one skips the loop and is written back as 0.
    const std::int32_t keys = std::int32_t(U32(m_bytes, track.Body() + c_trackKeyCountOffset));
    std::size_t at = track.Body() + c_trackHeaderBytes;
    std::size_t keptEnd = at;
    std::int32_t kept = 0;
    bool cut = false;
    std::int32_t lastFrame = 0;
    for (std::int32_t i = 0; i < keys; ++i) {
        if (track.end - at < c_keyHeaderBytes)
            return Fail(track, L"holds fewer keys than it counts");
        const std::int32_t frame = std::int32_t(U32(m_bytes, at));
        const std::uint16_t flags = U16(m_bytes, at + 4);
        // A position key without flags takes 6 + 12 = 18 bytes; with two of the five low bits set
        // it takes 26.
        std::size_t bytes = c_keyHeaderBytes + valueBytes;
        for (int bit = 0; bit < 5; ++bit)
            bytes += (flags >> bit & 1) * sizeof(float);
        if (track.end - at < bytes)
            return Fail(track, L"holds fewer keys than it counts");
        // Frames have to rise strictly. Once set, cut stays set, since the kept keys must form one
        // unbroken run: of the frames 0, 10, 10, 20 the first two stay, and 20 goes with the
        // repeated 10.
        cut = cut || kept == c_maxKeys || frame > c_maxFrame || frame < -c_maxFrame || (kept > 0 && frame <= lastFrame);
        at += bytes;
        if (!cut) {
            lastFrame = frame;
            keptEnd = at;
            ++kept;
        }
    }
    const std::size_t start = Begin(track.id);
    // Header and kept keys are copied in one piece, still with the file's count, which the next
    // statement replaces by the number kept.
    Copy(track.Body(), keptEnd);
    PutU32(*m_out, start + c_headerBytes + c_trackKeyCountOffset, std::uint32_t(kept));
    End(start);
    return true;
}

// Turns parent ids into indices, refuses loops and excessive depth, and only then hands the nodes
// to the layout. It needs the complete m_nodes.
bool CWalker::CheckHierarchy()
{
    std::unordered_map<std::uint16_t, std::int32_t> byId;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        // An id used twice would leave it open which node a child belongs to. Nodes numbered by
        // position can collide as well, with an id the file names or across two keyframer chunks.
        if (!byId.emplace(m_nodes[i].id, std::int32_t(i)).second) {
            m_error = L"holds two keyframer nodes with the id " + std::to_wstring(m_nodes[i].id);
            return false;
        }
    }
    for (NodeParse& node : m_nodes) {
        const auto parent = node.parentId == c_noParent ? byId.end() : byId.find(node.parentId);
        // A parent id that no node has makes the node a root, just as the value for none does.
        node.record.parent = parent == byId.end() ? -1 : parent->second;
    }
    // Depth of each node, -1 while unknown; a chain is followed up to a node of known depth.
    std::vector<int> depth(m_nodes.size(), -1);
    std::vector<std::int32_t> chain;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        chain.clear();
        std::int32_t at = std::int32_t(i);
        // A loop never reaches a known depth: it is cut where it has become too deep.
        while (at >= 0 && depth[std::size_t(at)] < 0 && int(chain.size()) <= c_maxDepth) {
            chain.push_back(at);
            at = m_nodes[std::size_t(at)].record.parent;
        }
        // True when the climb stopped at a node of unknown depth, which means the chain was
        // already longer than the limit.
        const bool cut = at >= 0 && depth[std::size_t(at)] < 0;
        int level = at < 0 || cut ? 0 : depth[std::size_t(at)];
        // Runs from the topmost node down. A chain that ended at a root gives 1, 2, 3 and so on;
        // one that met a node of depth 5 goes on with 6. Depths found once are reused, so no node
        // is climbed through twice.
        for (auto node = chain.rbegin(); node != chain.rend(); ++node)
            depth[std::size_t(*node)] = ++level;
        // The level is tested too, because a short chain below a deep node can pass the limit: 57
        // nodes under one of depth 200 reach 257.
        if (cut || level > c_maxDepth) {
            m_error =
                L"holds a keyframer hierarchy that loops or is deeper than " + std::to_wstring(c_maxDepth) + L" levels";
            return false;
        }
    }
    for (const NodeParse& node : m_nodes)
        m_layout.nodes.push_back(node.record);
    m_layout.parentsFirst.resize(m_nodes.size());
    for (std::uint32_t i = 0; i < m_nodes.size(); ++i)
        m_layout.parentsFirst[i] = i;
    // A parent's depth is one less than its child's, so sorting by depth puts it first. Being
    // stable, the sort keeps the file's order within a level: depths 2, 1, 2 give the indices 1,
    // 0, 2.
    std::stable_sort(m_layout.parentsFirst.begin(), m_layout.parentsFirst.end(),
                     [&depth](std::uint32_t a, std::uint32_t b) { return depth[a] < depth[b]; });
    return true;
}

} // namespace

// Discards whatever the layout held before. After a false result the layout may be partly filled
// and error holds the reason; after a true one error is left as it was.
bool WalkChunks(std::string_view bytes, ChunkLayout& layout, std::wstring& error)
{
    layout = ChunkLayout();
    CWalker walker(bytes, layout);
    return walker.Walk(error);
}

} // namespace kbe::tds
