/*
 * Reads and writes 3DS models through lib3ds, with memory streams in place of disk files. On
 * reading, WalkChunks splits the bytes into small 3DS files of one material, mesh or node each;
 * these are parsed one after another and turned into records, names become indices, and node
 * matrices become absolute at the end. On writing, the records are linked into one Lib3dsFile,
 * materials first, then meshes, then nodes, with node matrices turned back into keys relative to
 * the parent, and that file is saved into a stream. A step that fails sets the error text and ends
 * the work.
 */
#include <Brannick/GTdsFile.h>

#include "ImportExport/GTdsChunkWalker.h"

#include <Quillon/CQuaternion.h>

#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace kbe::tds {

namespace {

// One byte less than the 64 of the name arrays, so that a terminating zero still fits.
constexpr std::size_t c_maxNameBytes = 63;
constexpr std::size_t c_maxCount = 65535;

// ---- Streams -------------------------------------------------------------------------------

/// The bytes the parser reads or writes, with the position its seeks and tells move. A read
/// or seek past the end fails the stream; writes grow it.
struct CMemoryStream
{
    std::string bytes;
    // Stays between 0 and bytes.size(): Seek refuses any other target, and Read and Write stop at
    // or before the end. Read subtracts it from the size without a sign, which would wrap around
    // if it were larger.
    std::size_t position = 0;
    // Stays set once set, since no method clears it. Seek then refuses every move, while Read and
    // Tell go on from the last position.
    bool failed = false;

    static Lib3dsBool Failed(void* self) { return static_cast<CMemoryStream*>(self)->failed; }
    // An origin other than the current position or the end counts from the start. Landing exactly
    // on the end is allowed: in 100 bytes, offset 0 from the end gives position 100, while offset
    // 1 fails, returns -1 and leaves the position where it was.
    static long Seek(void* self, long offset, Lib3dsIoSeek origin)
    {
        auto& stream = *static_cast<CMemoryStream*>(self);
        long from = 0;
        if (origin == LIB3DS_SEEK_CUR)
            from = long(stream.position);
        else if (origin == LIB3DS_SEEK_END)
            from = long(stream.bytes.size());
        const long to = from + offset;
        if (stream.failed || to < 0 || std::size_t(to) > stream.bytes.size()) {
            stream.failed = true;
            return -1;
        }
        stream.position = std::size_t(to);
        return 0;
    }
    static long Tell(void* self) { return long(static_cast<CMemoryStream*>(self)->position); }
    // A short read still delivers what is there: 10 bytes asked for at position 95 of 100 copy 5,
    // move the position to 100, set the failure and return 5.
    static size_t Read(void* self, void* buffer, size_t size)
    {
        auto& stream = *static_cast<CMemoryStream*>(self);
        const std::size_t count = std::min(size, stream.bytes.size() - stream.position);
        std::memcpy(buffer, stream.bytes.data() + stream.position, count);
        stream.position += count;
        stream.failed = stream.failed || count < size;
        return count;
    }
    // Overwrites in place and grows only by what reaches past the end, so a seek back can fill in
    // a value written earlier. With 10 bytes and position 8, writing 4 resizes to 12 and replaces
    // bytes 8 and 9.
    static size_t Write(void* self, const void* buffer, size_t size)
    {
        auto& stream = *static_cast<CMemoryStream*>(self);
        if (stream.bytes.size() < stream.position + size)
            stream.bytes.resize(stream.position + size);
        std::memcpy(stream.bytes.data() + stream.position, buffer, size);
        stream.position += size;
        return size;
    }
};

// Freeing the file also frees the materials, meshes and nodes linked into its lists. An entry
// belongs to the file from the moment it is linked and must not be freed on its own.
struct CFileDeleter
{
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
struct CIoDeleter
{
    void operator()(Lib3dsIo* io) const { lib3ds_io_free(io); }
};
using FilePtr = std::unique_ptr<Lib3dsFile, CFileDeleter>;
using IoPtr = std::unique_ptr<Lib3dsIo, CIoDeleter>;

// The io keeps the address of the stream, so the stream must neither move nor die before it. Both
// callers declare the stream first, which makes the io go first.
IoPtr MakeIo(CMemoryStream& stream)
{
    return IoPtr(lib3ds_io_new(&stream, &CMemoryStream::Failed, &CMemoryStream::Seek, &CMemoryStream::Tell,
                               &CMemoryStream::Read, &CMemoryStream::Write));
}

/// The parse of the bytes of a well-formed 3DS file; null when the parser fails.
FilePtr Parse(std::string bytes)
{
    FilePtr parsed(lib3ds_file_new());
    CMemoryStream stream;
    stream.bytes = std::move(bytes);
    const IoPtr io = MakeIo(stream);
    if (!parsed || !io || !lib3ds_file_read(parsed.get(), io.get()))
        return nullptr;
    return parsed;
}

// ---- Reading -------------------------------------------------------------------------------

std::string NameOf(const char (&name)[64])
{
    // The length is bounded by the array, so a name that fills all 64 bytes without a terminating
    // zero is still read correctly.
    return std::string(name, strnlen(name, sizeof name));
}

// Both sides are indexed row first, so nothing is transposed. WriteMesh copies back with the same
// indices, and WriteKeys relies on the rows when it takes the axes from them.
CMatrix4<float> MatrixOf(const Lib3dsMatrix matrix)
{
    CMatrix4<float> m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m(i, j) = matrix[i][j];
    return m;
}

TextureMap MapOf(const Lib3dsTextureMap& map)
{
    TextureMap out;
    out.name = NameOf(map.name);
    out.flags = map.flags;
    out.scale = {map.scale[0], map.scale[1]};
    out.offset = {map.offset[0], map.offset[1]};
    out.rotation = map.rotation;
    return out;
}

Material MaterialOf(const Lib3dsMaterial& material)
{
    Material out;
    out.name = NameOf(material.name);
    for (int i = 0; i < 3; ++i) {
        out.ambient[std::size_t(i)] = material.ambient[i];
        out.diffuse[std::size_t(i)] = material.diffuse[i];
        out.specular[std::size_t(i)] = material.specular[i];
    }
    out.shininess = material.shininess;
    out.shininessStrength = material.shin_strength;
    out.transparency = material.transparency;
    out.twoSided = material.two_sided != 0;
    out.texture1 = MapOf(material.texture1_map);
    out.opacity = MapOf(material.opacity_map);
    out.bump = MapOf(material.bump_map);
    return out;
}

/// The first index of each name in a list.
std::unordered_map<std::string, std::int32_t> FirstIndices(const std::vector<std::string>& names)
{
    std::unordered_map<std::string, std::int32_t> first;
    // emplace leaves an existing entry alone, so the names a, b, a give a the index 0 and b the
    // index 1. A reference by a repeated name therefore resolves to its first bearer.
    for (std::size_t i = 0; i < names.size(); ++i)
        first.emplace(names[i], std::int32_t(i));
    return first;
}

Mesh MeshOf(const Lib3dsMesh& mesh, const std::unordered_map<std::string, std::int32_t>& materials)
{
    Mesh out;
    out.name = NameOf(mesh.name);
    out.matrix = MatrixOf(mesh.matrix);
    out.points.resize(mesh.points);
    for (std::size_t i = 0; i < out.points.size(); ++i)
        out.points[i] = CVec3<float>(mesh.pointL[i].pos[0], mesh.pointL[i].pos[1], mesh.pointL[i].pos[2]);
    // Coordinates for only some of the points cannot be told apart from garbage.
    if (mesh.texels >= mesh.points) {
        // Cut to the number of points, so texels is either empty or as long as points: 4 points
        // with 6 texels keep 4, and 4 points with 3 texels keep none.
        out.texels.resize(mesh.points);
        for (std::size_t i = 0; i < out.texels.size(); ++i)
            out.texels[i] = CVec2<float>(mesh.texelL[i][0], mesh.texelL[i][1]);
    }
    out.faces.resize(mesh.faces);
    // Points into the face list of the parsed mesh, which outlives the loop. Null marks that no
    // face has been looked at yet, so the first face always does a lookup, even with an empty
    // name.
    const char* lastName = nullptr;
    std::int32_t lastMaterial = -1;
    for (std::size_t i = 0; i < out.faces.size(); ++i) {
        const Lib3dsFace& face = mesh.faceL[i];
        Face& to = out.faces[i];
        to.points = {face.points[0], face.points[1], face.points[2]};
        to.smoothing = face.smoothing;
        // Faces of one material follow each other: the name is looked up once for a run.
        if (!lastName || std::strncmp(lastName, face.material, sizeof face.material) != 0) {
            lastName = face.material;
            // A face without a material name and one whose name is not in the list both end up
            // with -1, the mark for no material.
            const auto found = face.material[0] ? materials.find(NameOf(face.material)) : materials.end();
            lastMaterial = found == materials.end() ? -1 : found->second;
        }
        to.material = lastMaterial;
    }
    return out;
}

/// The node of a file of it alone: its own transform, which the parse of a node without
/// parent evaluates to.
Node NodeOf(const Lib3dsNode& node, const ChunkLayout::NodeRecord& record,
            const std::unordered_map<std::string, std::int32_t>& meshes)
{
    Node out;
    out.type = record.type;
    out.name = NameOf(node.name);
    out.parent = record.parent;
    out.matrix = MatrixOf(node.matrix);
    // The node data is a union by node type, so the object part may only be read for a mesh
    // instance. Other nodes keep the defaults of the record.
    if (record.type == NT_MESH_INSTANCE) {
        const Lib3dsObjectData& object = node.data.object;
        out.instanceName = NameOf(object.instance);
        out.pivot = CVec3<float>(object.pivot[0], object.pivot[1], object.pivot[2]);
        // A node refers to its mesh by carrying the mesh's name; there is no index in the file. A
        // name that no mesh has gives -1, and WriteNodes keeps this link by writing the mesh's
        // name as the node's.
        const auto mesh = meshes.find(out.name);
        out.mesh = mesh == meshes.end() ? -1 : mesh->second;
    }
    return out;
}

// ---- Writing -------------------------------------------------------------------------------

bool CopyName(const std::string& name, char (&into)[64], const wchar_t* what, std::wstring& error)
{
    // 63 bytes pass and 64 fail. The check comes before the target is touched, so a refused name
    // leaves it unchanged.
    if (name.size() > c_maxNameBytes) {
        error = std::wstring(L"the name of a ") + what + L" is longer than 63 bytes";
        return false;
    }
    // Clearing the whole array supplies the terminating zero, since the copy below takes only the
    // name's own bytes. It also keeps leftover memory out of the array, as in the local buffer of
    // WriteMeshes.
    std::memset(into, 0, sizeof into);
    std::memcpy(into, name.data(), name.size());
    return true;
}

bool MapTo(const TextureMap& map, Lib3dsTextureMap& into, std::wstring& error)
{
    if (!CopyName(map.name, into.name, L"texture map", error))
        return false;
    into.flags = map.flags;
    into.scale[0] = map.scale[0];
    into.scale[1] = map.scale[1];
    into.offset[0] = map.offset[0];
    into.offset[1] = map.offset[1];
    into.rotation = map.rotation;
    return true;
}

/// Links the entry at the list's end, which `tail` points to, and moves `tail` behind it: the
/// list keeps the order of appending, at a constant cost an entry (models hold tens of thousands
/// of meshes and nodes).
template <class TEntry>
void Append(TEntry**& tail, TEntry* entry)
{
    *tail = entry;
    tail = &entry->next;
}

bool WriteMaterials(const File& file, Lib3dsFile& out, std::wstring& error)
{
    Lib3dsMaterial** tail = &out.materials;
    for (const Material& material : file.materials) {
        Lib3dsMaterial* to = lib3ds_material_new();
        if (!to) {
            error = L"a material cannot be made";
            return false;
        }
        // Linked at once, so that the file frees it whatever follows.
        Append(tail, to);
        if (!CopyName(material.name, to->name, L"material", error))
            return false;
        for (int i = 0; i < 3; ++i) {
            to->ambient[i] = material.ambient[std::size_t(i)];
            to->diffuse[i] = material.diffuse[std::size_t(i)];
            to->specular[i] = material.specular[std::size_t(i)];
        }
        to->shininess = material.shininess;
        to->shin_strength = material.shininessStrength;
        to->transparency = material.transparency;
        to->two_sided = material.twoSided;
        if (!MapTo(material.texture1, to->texture1_map, error) || !MapTo(material.opacity, to->opacity_map, error) ||
            !MapTo(material.bump, to->bump_map, error))
            return false;
    }
    return true;
}

bool WriteMesh(const File& file, const Mesh& mesh, Lib3dsMesh& to, std::wstring& error)
{
    // The format stores these counts in 16 bits, so 65535 is the largest that can be written;
    // 65536 would come out as 0.
    if (mesh.points.size() > c_maxCount || mesh.texels.size() > c_maxCount || mesh.faces.size() > c_maxCount) {
        error = L"the mesh #" + std::wstring(mesh.name.begin(), mesh.name.end()) +
            L"# has more than 65535 points, "
            L"texels or faces";
        return false;
    }
    if (!lib3ds_mesh_new_point_list(&to, Lib3dsDword(mesh.points.size())) ||
        (!mesh.texels.empty() && !lib3ds_mesh_new_texel_list(&to, Lib3dsDword(mesh.texels.size()))) ||
        !lib3ds_mesh_new_face_list(&to, Lib3dsDword(mesh.faces.size()))) {
        error = L"the lists of a mesh cannot be made";
        return false;
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            to.matrix[i][j] = mesh.matrix(i, j);
    for (std::size_t i = 0; i < mesh.points.size(); ++i) {
        to.pointL[i].pos[0] = mesh.points[i].x;
        to.pointL[i].pos[1] = mesh.points[i].y;
        to.pointL[i].pos[2] = mesh.points[i].z;
    }
    for (std::size_t i = 0; i < mesh.texels.size(); ++i) {
        to.texelL[i][0] = mesh.texels[i].x;
        to.texelL[i][1] = mesh.texels[i].y;
    }
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        const Face& face = mesh.faces[i];
        Lib3dsFace& into = to.faceL[i];
        // The size is cast to a signed type so that -1, no material, compares as smaller and
        // passes. Without the cast it would turn into a huge unsigned number and be refused.
        if (face.material >= std::int32_t(file.materials.size())) {
            error = L"a face of a mesh names a material that does not exist";
            return false;
        }
        // The copy has no bound of its own. It fits because WriteMaterials has run before and
        // refused every material name longer than 63 bytes.
        if (face.material >= 0)
            std::strcpy(into.material, file.materials[std::size_t(face.material)].name.c_str());
        for (int corner = 0; corner < 3; ++corner)
            into.points[corner] = face.points[std::size_t(corner)];
        into.smoothing = face.smoothing;
    }
    return true;
}

bool WriteMeshes(const File& file, Lib3dsFile& out, std::wstring& error)
{
    Lib3dsMesh** tail = &out.meshes;
    for (const Mesh& mesh : file.meshes) {
        char name[64];
        if (!CopyName(mesh.name, name, L"mesh", error))
            return false;
        Lib3dsMesh* to = lib3ds_mesh_new(name);
        if (!to) {
            error = L"a mesh cannot be made";
            return false;
        }
        Append(tail, to);
        if (!WriteMesh(file, mesh, *to, error))
            return false;
    }
    return true;
}

/// One key at frame 0 in each track: the translation, the rotation and the scaling of the
/// node's transform relative to its parent's.
bool WriteKeys(const File& file, const Node& node, Lib3dsObjectData& object, std::wstring& error)
{
    // Records hold absolute transforms while the tracks hold relative ones. Read computes absolute
    // = local * parent, so multiplying by the parent's inverse on the right gives the local one
    // back; a top node's matrix is used as it is.
    CMatrix4<float> local = node.matrix;
    if (node.parent >= 0) {
        bool invertible = false;
        const CMatrix4<float> parent = file.nodes[std::size_t(node.parent)].matrix.GetInverse(&invertible);
        if (!invertible) {
            error = L"the transform of a parent node cannot be inverted";
            return false;
        }
        local = local * parent;
    }
    CVec3<float> scale;
    CMatrix3<float> rotation;
    // The length of each row is the scale of that axis, and the row divided by it belongs to the
    // rotation: (0, 2, 0) in the second row gives scale 2 and (0, 1, 0). A row of length zero
    // takes the identity's row, which avoids a division by zero.
    for (int row = 0; row < 3; ++row) {
        const CVec3<float> axis(local(row, 0), local(row, 1), local(row, 2));
        scale[row] = axis.Length();
        for (int column = 0; column < 3; ++column)
            rotation(row, column) = scale[row] > 0 ? local(row, column) / scale[row] : (row == column ? 1.f : 0.f);
    }
    // A quaternion cannot express a mirroring, so it moves into the x scale. For the diagonal -1,
    // 1, 1 the lengths are 1, 1, 1 and the determinant is -1; flipping the first row leaves the
    // identity and a scale of -1, 1, 1.
    if (rotation.Determinant() < 0) {
        scale.x = -scale.x;
        for (int column = 0; column < 3; ++column)
            rotation(0, column) = -rotation(0, column);
    }
    CQuaternion<float> turn;
    turn.FromRotationMatrix(rotation);
    turn.Normalize();
    // w is the cosine of half the angle: 0.7071 gives about 1.5708, a quarter turn. The clamp
    // keeps a w rounded slightly beyond 1 from making acos return NaN.
    const float angle = 2 * std::acos(std::clamp(turn.w, -1.f, 1.f));
    const float sine = std::sqrt(std::max(0.f, 1 - turn.w * turn.w));
    // The vector part is the axis times the sine of half the angle. With hardly any turn that sine
    // is near zero and the axis undefined, so a fixed unit axis stands in.
    const CVec3<float> axis = sine > 1e-6f ? CVec3<float>(turn.x, turn.y, turn.z) / sine : CVec3<float>(0, 0, 1);

    // Each key that could be made is put into its track before any is checked for null. The node
    // then owns it, and if one of the three is missing the others are freed with the file.
    Lib3dsLin3Key* position = lib3ds_lin3_key_new();
    Lib3dsQuatKey* turning = lib3ds_quat_key_new();
    Lib3dsLin3Key* scaling = lib3ds_lin3_key_new();
    if (position)
        lib3ds_lin3_track_insert(&object.pos_track, position);
    if (turning)
        lib3ds_quat_track_insert(&object.rot_track, turning);
    if (scaling)
        lib3ds_lin3_track_insert(&object.scl_track, scaling);
    if (!position || !turning || !scaling) {
        error = L"the keys of a node cannot be made";
        return false;
    }
    const CVec3<float> translation = local.GetTranslation();
    for (int i = 0; i < 3; ++i) {
        position->value[i] = translation[i];
        scaling->value[i] = scale[i];
        turning->axis[i] = axis[i];
    }
    // The parser turns by the negative angle about the axis it is given.
    turning->angle = -angle;
    return true;
}

bool WriteNodes(const File& file, Lib3dsFile& out, std::wstring& error)
{
    // The index serves as the node's id. With at most 65535 nodes the highest id is 65534, which
    // leaves 65535 free as the mark for no parent.
    if (file.nodes.size() > c_maxCount) {
        error = L"the file has more than 65535 nodes";
        return false;
    }
    std::vector<Lib3dsNode*> written;
    // The end of each written node's list of children, and of the file's top nodes.
    std::vector<Lib3dsNode**> childTails;
    Lib3dsNode** topTail = &out.nodes;
    for (std::size_t i = 0; i < file.nodes.size(); ++i) {
        const Node& node = file.nodes[i];
        // A parent must have a smaller index than its child, because its entry in written and its
        // own matrix are looked up by that index. Node 2 may name 0 or 1, but not 2 or 3; this
        // also rules out loops.
        if (node.type != NT_MESH_INSTANCE || node.parent >= std::int32_t(i) ||
            node.mesh >= std::int32_t(file.meshes.size())) {
            error = L"a node is not a mesh instance, comes before its parent or shows no mesh of the file";
            return false;
        }
        Lib3dsNode* to = lib3ds_node_new_object();
        if (!to) {
            error = L"a node cannot be made";
            return false;
        }
        Lib3dsNode* parent = node.parent >= 0 ? written[std::size_t(node.parent)] : nullptr;
        // Append moves the chosen tail itself, in the vector or in topTail, so the next sibling
        // lands behind this node. The choice must therefore stay a reference to the tail and not
        // become a copy.
        Append(parent ? childTails[std::size_t(node.parent)] : topTail, to);
        to->parent = parent;
        written.push_back(to);
        // The address lies within the lib3ds node and not in the vector, so it stays valid when
        // childTails grows.
        childTails.push_back(&to->childs);
        to->node_id = Lib3dsWord(i);
        to->parent_id = parent ? Lib3dsWord(node.parent) : Lib3dsWord(LIB3DS_NO_PARENT);
        // A node that shows a mesh takes that mesh's name whatever its own is, since the name is
        // what links the two when the file is read.
        const std::string& name = node.mesh >= 0 ? file.meshes[std::size_t(node.mesh)].name : node.name;
        Lib3dsObjectData& object = to->data.object;
        if (!CopyName(name, to->name, L"node", error) ||
            !CopyName(node.instanceName, object.instance, L"node instance", error))
            return false;
        object.pivot[0] = node.pivot.x;
        object.pivot[1] = node.pivot.y;
        object.pivot[2] = node.pivot.z;
        if (!WriteKeys(file, node, object, error))
            return false;
    }
    return true;
}

} // namespace

// Takes the bytes by value so that they can be released early. Returns nothing, with the reason in
// error, when the check or the parse of a single part fails; no partial model is handed out.
std::optional<File> Read(std::string bytes, std::wstring& error)
{
    ChunkLayout layout;
    if (!WalkChunks(bytes, layout, error))
        return std::nullopt;
    // The layout holds its parts as strings of its own, so the input is no longer needed. Swapping
    // gives its memory back before parsing starts, whereas clear may keep the capacity.
    std::string().swap(bytes);

    // Each part's bytes go with its parse, which must hold that part alone.
    File file;
    bool parsed = true;
    const auto materials = FirstIndices(layout.materialNames);
    for (std::string& part : layout.materialFiles) {
        const FilePtr one = Parse(std::move(part));
        // The part must yield exactly one material. Fewer or more would shift the indices of
        // file.materials against those of layout.materialNames, which the faces use.
        parsed = one && one->materials && !one->materials->next;
        if (!parsed)
            break;
        file.materials.push_back(MaterialOf(*one->materials));
    }
    for (std::size_t i = 0; parsed && i < layout.meshFiles.size(); ++i) {
        const FilePtr one = Parse(std::move(layout.meshFiles[i]));
        parsed = one && one->meshes && !one->meshes->next;
        if (parsed)
            file.meshes.push_back(MeshOf(*one->meshes, materials));
    }
    const auto meshes = FirstIndices(layout.meshNames);
    for (std::size_t i = 0; parsed && i < layout.nodeFiles.size(); ++i) {
        const FilePtr one = Parse(std::move(layout.nodeFiles[i]));
        parsed = one && one->nodes && !one->nodes->next && !one->nodes->childs;
        if (parsed) {
            // The matrix of a parsed node is only filled by evaluating its tracks, so this must
            // come before NodeOf copies it.
            lib3ds_file_eval(one.get(), 0.0f);
            file.nodes.push_back(NodeOf(*one->nodes, layout.nodes[i], meshes));
        }
    }
    if (!parsed) {
        error = L"cannot be parsed";
        return std::nullopt;
    }
    // Absolute transforms, as the parser evaluates a node under its parent.
    for (const std::uint32_t i : layout.parentsFirst) {
        // The parent's matrix must already be absolute, which the order of parentsFirst ensures.
        // In a chain 0, 1, 2 node 1 becomes local1 * m0 first, and node 2 then local2 * local1 *
        // m0; the other order would lose m0.
        Node& node = file.nodes[i];
        if (node.parent >= 0)
            node.matrix = node.matrix * file.nodes[std::size_t(node.parent)].matrix;
    }
    return file;
}

std::optional<std::string> Write(const File& file, std::wstring& error)
{
    FilePtr out(lib3ds_file_new());
    if (!out) {
        error = L"the file cannot be made";
        return std::nullopt;
    }
    // The order matters: WriteMeshes copies material names whose length WriteMaterials has
    // checked. The first failure skips the rest, and its error text stays.
    if (!WriteMaterials(file, *out, error) || !WriteMeshes(file, *out, error) || !WriteNodes(file, *out, error))
        return std::nullopt;
    CMemoryStream stream;
    const IoPtr io = MakeIo(stream);
    if (!io || !lib3ds_file_write(out.get(), io.get())) {
        error = L"the file cannot be written";
        return std::nullopt;
    }
    // The bytes are a member of a local, which return would copy into the optional without the
    // move.
    return std::move(stream.bytes);
}

} // namespace kbe::tds
