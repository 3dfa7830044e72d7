/*
 * Turns a 3DS model into a scene graph. Load opens the stream, ReadFile reads the first chunk and
 * has it parsed, and BuildScene makes a state set per material before walking the node tree, or
 * the plain mesh list when there are no nodes. Each mesh is split by material and then by
 * smoothing mask, and every group is welded corner by corner into an indexed triangle list. A
 * BuildContext carries the settings, the scaling and use bookkeeping and a reusable
 * point-to-vertex map through the build. Parents must be built before their children, whose local
 * transforms come from the already scaled parent matrix.
 */
#include <Brannick/G3DSLoader.h>

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GModelStream.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/CStopwatch.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace kbe {

namespace {

constexpr std::size_t c_headerBytes = 6;
/// Shorter normals count as none.
constexpr float c_normalEpsilon = 1.1920929e-07f;
/// Flat corners share a vertex whose normal lies closer than this (squared distance).
constexpr float c_sameNormal = 1e-06f;
constexpr float c_shininessScale = 128;

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

std::wstring Wide(const std::string& name)
{
    return CModelPath::DecodeName(name);
}

/// The unit vector, or (0, 0, 0) for one too short to tell a direction.
CVec3<float> Unit(const CVec3<float>& v)
{
    const float length = v.Length();
    return length < c_normalEpsilon ? CVec3<float>() : v / length;
}

/// The identity within the matrix type's own tolerance: every diagonal element within
/// 2^-22 of 1, the squares of the twelve others summing to at most 2^-44.
bool IsIdentity(const CMatrix4<float>& m)
{
    float off = 0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The negated comparison makes a diagonal element that is not a number fail the test,
            // where a plain "greater than" would let it pass.
            if (i == j && !(std::abs(m(i, j) - 1) <= std::ldexp(1.0f, -22)))
                return false;
            if (i != j)
                off += m(i, j) * m(i, j);
        }
    }
    // The limit is about 5.7e-14, so a lone translation of 1e-7 (square 1e-14) still counts as
    // identity and one of 3e-7 (square 9e-14) does not.
    return off <= std::ldexp(1.0f, -44);
}

/// The inverse; the identity, logged, for a matrix that has none (its geometry would be
/// lost to infinities otherwise).
CMatrix4<float> InverseOr(const CMatrix4<float>& m, const std::wstring& what)
{
    bool invertible = false;
    const CMatrix4<float> inverse = m.GetInverse(&invertible);
    if (invertible)
        return inverse;
    Log(what + L" cannot be inverted: the identity is used in its place", LL_REPORT);
    return CMatrix4<float>();
}

void ScaleTranslation(CMatrix4<float>& m, double scale)
{
    m.SetTranslation(m.GetTranslation() * float(scale));
}

/// A colour channel as a byte: clamped to 0 to 1 (a value that is not a number as 0), times
/// 255, truncated.
std::uint8_t ChannelByte(float value)
{
    if (!(value > 0))
        return 0;
    // The range is settled before the cast because converting an out-of-range float to an integer
    // is undefined. A value of 0.5 gives 127.5 and so 127.
    return value >= 1 ? 255 : std::uint8_t(value * 255);
}

/// One node fewer is to show the mesh; with none left, its geometry goes.
void Shown(std::uint32_t& uses, tds::Mesh& mesh)
{
    // Each call must match one use counted in BuildScene: from 0 the unsigned count would wrap
    // round and the geometry would stay.
    if (--uses > 0)
        return;
    // Swapping with an empty vector gives the memory back, which clear() need not do. The mesh's
    // name and matrix stay usable.
    std::vector<CVec3<float>>().swap(mesh.points);
    std::vector<CVec2<float>>().swap(mesh.texels);
    std::vector<tds::Face>().swap(mesh.faces);
}

CColor ColourOf(const std::array<float, 3>& channels, float factor, std::uint8_t alpha)
{
    // The factor applies before the clamp, so 0.5 with factor 0.5 gives 63, and 0.75 with factor 2
    // saturates at 255. Alpha is passed through unscaled.
    return CColor(ChannelByte(channels[0] * factor), ChannelByte(channels[1] * factor),
                  ChannelByte(channels[2] * factor), alpha);
}

} // namespace

/// The vertices of one renderable as they are welded: each mesh point's first output
/// vertex, and for each output vertex the next copy of the same point.
struct C3DSLoader::Welding
{
    Welding(const tds::Mesh& weldedMesh, bool smoothGroup, std::vector<std::int32_t>& map)
        : mesh(weldedMesh), smooth(smoothGroup), texels(!weldedMesh.texels.empty()), vertexMap(map)
    { }

    const tds::Mesh& mesh;
    bool smooth;
    // AddCorner looks texels up by point index, so a mesh that has any must have one for every
    // point.
    bool texels;
    CVec2<float> uvScale{1, 1};
    CVec2<float> uvOffset{0, 0};
    // Maps a mesh point to its first output vertex, -1 for none. It is borrowed from the build
    // context to spare an allocation per renderable, so every entry must be back at -1 before the
    // next welding starts.
    std::vector<std::int32_t>& vertexMap;
    /// The points given an output vertex, whose map entries are reset afterwards.
    std::vector<std::uint16_t> mapped;
    // Runs parallel to positions and holds the next vertex made from the same point, -1 at the
    // end. If point 7 became vertices 3 and 9, vertexMap[7] is 3, copyChain[3] is 9 and
    // copyChain[9] is -1.
    std::vector<std::int32_t> copyChain;
    std::vector<CVec3<float>> positions;
    std::vector<CVec3<float>> normals;
    std::vector<CVec2<float>> textureCoordinates;
};

C3DSLoader::BuildContext::BuildContext(C3DSLoader& reader, std::uint64_t total)
    : folder(reader.m_folder), buildBatch(reader.m_buildBatch), mergeRenderables(reader.m_mergeRenderables),
      progress(reader, std::uint32_t(CImportExportState::GetInstance().load3dsProgressEvent), total),
      scale(reader.m_scale), applyScale(reader.m_applyScale)
{ }

C3DSLoader::C3DSLoader(bool buildBatch, bool mergeRenderables, bool applyScale, double scale, const CModelFiles& files)
    : m_files(files), m_buildBatch(buildBatch), m_mergeRenderables(mergeRenderables), m_applyScale(applyScale),
      m_scale(scale)
{ }

C3DSLoader::~C3DSLoader() = default;

CSceneNode* C3DSLoader::Load(const std::wstring& fileName)
{
    // Name and folder are stored first because the error message in ReadFile and the texture
    // lookups during the build read them.
    m_fileName = fileName;
    m_folder = CModelPath::GetFolder(fileName);
    const std::unique_ptr<CModelStream> stream = m_files.Open(fileName, CModelStream::MODE_BINARY);
    return stream ? ReadFile(*stream) : nullptr;
}

CSceneNode* C3DSLoader::ReadFile(CModelStream& stream)
{
    stream.SetMode(CModelStream::MODE_BINARY);
    CStopwatch watch;
    watch.Start();
    // The bytes of the file's first chunk, which holds the model, when the stream has as many:
    // else only its header, which the checks then refuse.
    std::string bytes(c_headerBytes, '\0');
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    if (bytes.size() == c_headerBytes) {
        // The size is little-endian and includes the header: bytes 10 27 00 00 (hex) mean 10000,
        // so 9994 more are read. The casts to unsigned bytes keep values from 128 up from being
        // sign-extended into the higher bits.
        const std::uint32_t size = std::uint32_t(std::uint8_t(bytes[2])) | std::uint32_t(std::uint8_t(bytes[3])) << 8 |
            std::uint32_t(std::uint8_t(bytes[4])) << 16 | std::uint32_t(std::uint8_t(bytes[5])) << 24;
        // The first test also guards the subtraction, which would wrap for a size below 6.
        // Comparing with what the stream still holds prevents a huge allocation for a false size.
        if (size > c_headerBytes && size - c_headerBytes <= stream.Remaining()) {
            bytes.resize(size);
            bytes.resize(c_headerBytes + stream.Read(bytes.data() + c_headerBytes, size - c_headerBytes));
        }
    }
    std::wstring error;
    std::optional<tds::File> file = tds::Read(std::move(bytes), error);
    watch.Stop();
    Log(L"read file time: " + std::to_wstring(watch.GetElapsedMicroseconds() / 1000), LL_INVALID_ARGUMENT);
    if (!file) {
        Log(L"The 3DS file " + (m_fileName.empty() ? std::wstring() : L"#" + m_fileName + L"# ") + error,
            LL_FAILED_OPERATION);
        return nullptr;
    }
    return BuildScene(*file);
}

CGroupNode* C3DSLoader::BuildScene(tds::File& file)
{
    // The progress total is the number of mesh instances, or of meshes when there are no nodes.
    // Steps can fall short of it, as an instance without a mesh is counted but never built.
    BuildContext context(*this, file.nodes.empty() ? file.meshes.size() : CountMeshNodes(file));
    context.scaledMeshes.assign(file.meshes.size(), false);
    context.meshUses.assign(file.meshes.size(), file.nodes.empty() ? 1 : 0);
    for (const tds::Node& node : file.nodes) {
        if (node.type == tds::NT_MESH_INSTANCE && node.mesh >= 0)
            ++context.meshUses[std::size_t(node.mesh)];
    }
    // The entries keep the order of the file's materials because BuildMesh uses a face's material
    // number as an index into them. They also point into the file, which must outlive the context.
    for (const tds::Material& material : file.materials)
        context.materials.push_back(MakeStateSet(context, &material));

    CRefPtr<CGroupNode> root = new CGroupNode;
    if (file.nodes.empty()) {
        for (std::size_t i = 0; i < file.meshes.size(); ++i) {
            BuildMesh(context, file.meshes[i], root.get());
            Shown(context.meshUses[i], file.meshes[i]);
        }
    } else {
        // Nodes arrive as a flat list with parent numbers. Gathering the child lists once, in file
        // order, saves BuildNode from searching the whole list at every level.
        std::vector<std::vector<std::uint32_t>> children(file.nodes.size());
        std::vector<std::uint32_t> topLevel;
        for (std::uint32_t i = 0; i < file.nodes.size(); ++i) {
            const std::int32_t parent = file.nodes[i].parent;
            (parent < 0 ? topLevel : children[std::size_t(parent)]).push_back(i);
        }
        for (const std::uint32_t node : topLevel) {
            if (const CRefPtr<CSceneNode> built = BuildNode(context, file, node, children))
                root->AddChild(built.get());
        }
    }

    // A root that holds one group takes the group's place.
    while (root->NumChildren() == 1) {
        const CRefPtr<CGroupNode> only = dynamic_cast<CGroupNode*>(root->GetChild(0));
        if (!only)
            break;
        if (const CMatrix4<float>* transform = only->GetTransform()) {
            const CMatrix4<float>* own = root->GetTransform();
            root->SetTransform(own ? *transform * *own : *transform);
        }
        std::vector<CRefPtr<CSceneNode>> moved;
        for (std::uint32_t i = 0; i < only->NumChildren(); ++i)
            moved.emplace_back(only->GetChild(i));
        only->Clear();
        root->RemoveChild(only.get());
        for (const CRefPtr<CSceneNode>& child : moved)
            root->AddChild(child.get());
    }
    context.progress.Finish();
    return root.release();
}

// Builds the subtree under one node and returns its topmost scene node, which the caller attaches.
// The result is null when the node has nothing to contribute: no children, an identity transform
// and no mesh, or a mesh for which BuildMesh returns null.
CRefPtr<CSceneNode> C3DSLoader::BuildNode(BuildContext& context, tds::File& file, std::uint32_t index,
                                          const std::vector<std::vector<std::uint32_t>>& children)
{
    tds::Node& node = file.nodes[index];
    tds::Mesh* mesh =
        node.type == tds::NT_MESH_INSTANCE && node.mesh >= 0 ? &file.meshes[std::size_t(node.mesh)] : nullptr;
    // This must run before the children are built, since they invert this node's matrix and both
    // sides need the same scale. Several nodes can show one mesh, so a flag per mesh keeps its
    // matrix from being scaled twice.
    if (context.applyScale) {
        ScaleTranslation(node.matrix, context.scale);
        if (mesh && !context.scaledMeshes[std::size_t(node.mesh)]) {
            ScaleTranslation(mesh->matrix, context.scale);
            context.scaledMeshes[std::size_t(node.mesh)] = true;
        }
    }
    // Node matrices are relative to the model, so the parent's is divided out: a child at x = 12
    // under a parent at x = 10 gets a local translation of 2. Products apply left to right, so
    // local times parent gives the node's matrix back.
    CMatrix4<float> local = node.matrix;
    if (node.parent >= 0) {
        const tds::Node& parent = file.nodes[std::size_t(node.parent)];
        local = local * InverseOr(parent.matrix, L"The transform of the 3DS node #" + Wide(parent.name) + L"#");
    }
    CVec3<float> pivot = node.type == tds::NT_MESH_INSTANCE ? node.pivot : CVec3<float>();
    const bool hasPivot = pivot.x != 0 || pivot.y != 0 || pivot.z != 0;
    if (context.applyScale)
        pivot = pivot * float(context.scale);

    CRefPtr<CGroupNode> group;
    // A group is made only when there are children to hold or a transform to carry, which keeps
    // plain meshes from gaining an extra level.
    if (!children[index].empty() || !IsIdentity(local)) {
        group = new CGroupNode;
        if (!IsIdentity(local))
            group->SetTransform(local);
        for (const std::uint32_t child : children[index]) {
            if (const CRefPtr<CSceneNode> built = BuildNode(context, file, child, children))
                group->AddChild(built.get());
        }
    }
    if (!mesh)
        return CRefPtr<CSceneNode>(group.get());

    // Points pass through the inverse mesh matrix first, then the pivot shift, then the node's
    // transform. With a mesh matrix that moves by 5 in x and a pivot at x = 1, a point at x = 7
    // goes to 2 and then to 1.
    CMatrix4<float> meshTransform = InverseOr(mesh->matrix, L"The matrix of the 3DS mesh #" + Wide(mesh->name) + L"#");
    if (hasPivot)
        meshTransform = meshTransform * CMatrix4<float>::MakeTranslation(-pivot);
    CRefPtr<CGroupNode> meshGroup;
    if (!IsIdentity(meshTransform)) {
        meshGroup = new CGroupNode;
        meshGroup->SetTransform(meshTransform);
        if (group)
            group->AddChild(meshGroup.get());
    }
    // The visual hangs under the innermost group there is. With neither group it has no parent yet
    // and is itself the result. The use is given back only after the build, which still needs the
    // points.
    const CRefPtr<CVisualNode> visual = BuildMesh(context, *mesh, meshGroup ? meshGroup.get() : group.get());
    Shown(context.meshUses[std::size_t(node.mesh)], *mesh);
    if (group)
        return CRefPtr<CSceneNode>(group.get());
    if (meshGroup)
        return CRefPtr<CSceneNode>(meshGroup.get());
    return CRefPtr<CSceneNode>(visual.get());
}

// Sorts the faces by material and builds the renderables of each set under one visual node. With
// three materials, number 2 is valid, 3 is counted as outside the file, and a negative number
// means no material and is not reported. Null comes back only when the mesh has no faces and the
// file no materials.
CRefPtr<CVisualNode> C3DSLoader::BuildMesh(BuildContext& context, const tds::Mesh& mesh, CGroupNode* parent)
{
    std::vector<std::vector<std::uint32_t>> byMaterial(context.materials.size());
    std::vector<std::uint32_t> withoutMaterial;
    std::size_t outside = 0;
    for (std::uint32_t i = 0; i < mesh.faces.size(); ++i) {
        const std::int32_t material = mesh.faces[i].material;
        if (material >= std::int32_t(byMaterial.size()))
            ++outside;
        (material >= 0 && material < std::int32_t(byMaterial.size()) ? byMaterial[std::size_t(material)]
                                                                     : withoutMaterial)
            .push_back(i);
    }
    if (outside > 0)
        Log(L"The 3DS mesh #" + Wide(mesh.name) + L"# has " + std::to_wstring(outside) +
                L" faces whose material is not in the file: they are drawn without material",
            LL_REPORT);
    if (context.materials.empty() && withoutMaterial.empty())
        return nullptr;

    CRefPtr<CVisualNode> node = context.buildBatch ? new CBatchNode : new CVisualNode;
    if (!withoutMaterial.empty())
        BuildMaterialRenderables(context, node.get(), mesh, withoutMaterial, MaterialEntry());
    for (std::size_t i = 0; i < byMaterial.size(); ++i)
        BuildMaterialRenderables(context, node.get(), mesh, byMaterial[i], context.materials[i]);
    if (parent)
        parent->AddChild(node.get());
    context.progress.Step();
    return node;
}

void C3DSLoader::BuildMaterialRenderables(BuildContext& context, CVisualNode* node, const tds::Mesh& mesh,
                                          const std::vector<std::uint32_t>& faces, const MaterialEntry& material)
{
    // Faces are grouped by equal masks, not by shared bits: masks 1 and 3 form two groups, and
    // their common points are welded separately, leaving a crease between them. Mask 0 means flat
    // shading and comes first in the ordered map.
    std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
    for (const std::uint32_t face : faces)
        groups[mesh.faces[face].smoothing].push_back(face);
    const std::uint32_t start = node->GetRenderableCount();
    for (const auto& [mask, group] : groups) {
        // The cast relies on BuildMesh creating a CBatchNode under the same flag. A batch node
        // makes its renderable itself, so only the other kind is added further down.
        const CRefPtr<CRenderable> renderable = BuildRenderable(
            context, mesh, group, material, mask != 0, context.buildBatch ? static_cast<CBatchNode*>(node) : nullptr);
        if (!renderable) {
            Log(L"Create CRenderable node failed.", LL_FAILED_OPERATION);
            continue;
        }
        if (material.first)
            renderable->SetStateSet(material.first.get());
        if (!context.buildBatch)
            node->AddRenderable(renderable.get());
    }
    // One renderable needs no merge.
    if (!context.buildBatch && context.mergeRenderables && node->GetRenderableCount() > start + 1)
        MergeRenderables(node, start);
}

// Welds one group of faces into a triangle list, as a batch renderable when a batch node is given
// and as a standalone primitive otherwise. Null means there were no faces, or none whose three
// points all exist.
CRefPtr<CRenderable> C3DSLoader::BuildRenderable(BuildContext& context, const tds::Mesh& mesh,
                                                 const std::vector<std::uint32_t>& faces, const MaterialEntry& material,
                                                 bool smooth, CBatchNode* batch)
{
    if (faces.empty())
        return nullptr;
    // The map only grows, and new entries start at -1. Older entries are already -1 because each
    // run resets the points it touched.
    if (context.vertexMap.size() < mesh.points.size())
        context.vertexMap.resize(mesh.points.size(), -1);
    Welding welding(mesh, smooth, context.vertexMap);
    const tds::TextureMap* map = material.second ? &material.second->texture1 : nullptr;
    if (welding.texels && map && !map->name.empty()) {
        welding.uvScale = CVec2<float>(map->scale[0], map->scale[1]);
        welding.uvOffset = CVec2<float>(map->offset[0], map->offset[1]);
        if (map->rotation != 0)
            Log(L"3DS texture rotation not supported yet", LL_FAILED_OPERATION);
    }
    // This is a reservation, not a limit. A flat cube of 8 points and 12 triangles reserves 8
    // vertices but ends with 24, as each corner meets three differing normals.
    const std::size_t expected = std::min(mesh.points.size(), 3 * faces.size());
    welding.positions.reserve(expected);
    welding.normals.reserve(expected);
    welding.mapped.reserve(expected);
    if (welding.texels)
        welding.textureCoordinates.reserve(expected);

    std::vector<std::uint32_t> indices;
    indices.reserve(3 * faces.size());
    for (const std::uint32_t index : faces) {
        const tds::Face& face = mesh.faces[index];
        FaceRecord record;
        // A face with any point number out of range is dropped whole, so no index or lookup for it
        // is ever made.
        if (std::all_of(face.points.begin(), face.points.end(),
                        [&mesh](std::uint16_t point) { return point < mesh.points.size(); })) {
            const CVec3<float>& a = mesh.points[face.points[0]];
            record.face = &face;
            // The corner order decides the side: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). A
            // triangle without area gets a zero normal but keeps its place in the index list.
            record.normal = Unit((mesh.points[face.points[1]] - a).Cross(mesh.points[face.points[2]] - a));
            for (int corner = 0; corner < 3; ++corner)
                AddCorner(welding, record, corner);
            indices.insert(indices.end(), record.corners.begin(), record.corners.end());
        }
    }
    // Resetting just the points used costs less than refilling the map for every small group of a
    // large mesh. It has to come before the early return below, or stale entries would reach the
    // next welding.
    for (const std::uint16_t point : welding.mapped)
        welding.vertexMap[point] = -1;
    if (indices.empty())
        return nullptr;
    // The scale goes on the welded copies because other groups and nodes may still read the mesh's
    // own points.
    if (context.applyScale) {
        for (CVec3<float>& position : welding.positions)
            position = position * float(context.scale);
    }
    const std::vector<CColor> colours(welding.positions.size(), CColor::White);

    if (batch) {
        CBatchRenderable* renderable = batch->CreateBatchRenderable();
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetPrimitiveData(welding.positions.data(), unsigned(welding.positions.size()),
                                     welding.normals.data(),
                                     welding.texels ? welding.textureCoordinates.data() : nullptr, colours.data(),
                                     nullptr, indices.data(), unsigned(indices.size()));
        return CRefPtr<CRenderable>(renderable);
    }
    CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable(false);
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    renderable->SetVertexArray(welding.positions, true);
    renderable->SetNormalArray(welding.normals);
    if (welding.texels)
        renderable->SetTextureArray(0, welding.textureCoordinates);
    renderable->SetColorArray(colours);
    renderable->SetIndexArray(indices, true);
    return CRefPtr<CRenderable>(renderable.get());
}

// Gives one corner its output vertex. The first use of a point creates a vertex; later uses share
// it when smooth, and when flat share it or one of its copies only if the normals agree.
void C3DSLoader::AddCorner(Welding& welding, FaceRecord& face, int corner)
{
    const std::uint16_t point = face.face->points[std::size_t(corner)];
    const std::int32_t first = welding.vertexMap[point];
    auto append = [&](const CVec3<float>& position, const CVec2<float>* texel) {
        const std::int32_t vertex = std::int32_t(welding.positions.size());
        welding.positions.push_back(position);
        welding.normals.push_back(face.normal);
        if (texel)
            welding.textureCoordinates.push_back(*texel);
        welding.copyChain.push_back(-1);
        return vertex;
    };
    if (first < 0) {
        CVec2<float> texel;
        if (welding.texels) {
            const CVec2<float>& uv = welding.mesh.texels[point];
            texel = CVec2<float>(uv.x * welding.uvScale.x + welding.uvOffset.x,
                                 uv.y * welding.uvScale.y + welding.uvOffset.y);
        }
        welding.vertexMap[point] = append(welding.mesh.points[point], welding.texels ? &texel : nullptr);
        welding.mapped.push_back(point);
        face.corners[std::size_t(corner)] = std::uint32_t(welding.vertexMap[point]);
        return;
    }
    if (welding.smooth) {
        // Each face adds its normal to the running, renormalised vertex normal.
        CVec3<float>& normal = welding.normals[std::size_t(first)];
        // Renormalising at each step makes the result depend on face order: x, then y, then z
        // normals give (0.5, 0.5, 0.71), not equal parts. Opposite normals cancel to zero, and the
        // next face then sets the direction alone.
        normal = Unit(normal + face.normal);
        face.corners[std::size_t(corner)] = std::uint32_t(first);
        return;
    }
    std::int32_t copy = first;
    // Walks all vertices made from this point. The limit is a squared distance, so normals match
    // when less than 0.001 apart, roughly 0.06 degrees. "copy" ends on the last link, where a new
    // vertex is attached.
    for (std::int32_t at = first; at >= 0; at = welding.copyChain[std::size_t(at)]) {
        if ((welding.normals[std::size_t(at)] - face.normal).SquaredLength() < c_sameNormal) {
            face.corners[std::size_t(corner)] = std::uint32_t(at);
            return;
        }
        copy = at;
    }
    // The coordinates come from the first vertex, where the texture scale and offset are already
    // applied, and are not transformed again.
    const CVec2<float> texel = welding.texels ? welding.textureCoordinates[std::size_t(first)] : CVec2<float>();
    const std::int32_t vertex = append(welding.positions[std::size_t(first)], welding.texels ? &texel : nullptr);
    welding.copyChain[std::size_t(copy)] = vertex;
    face.corners[std::size_t(corner)] = std::uint32_t(vertex);
}

// Joins the renderables from "start" on into one. They must all be CPrimitiveRenderable triangle
// lists with the same state set, as BuildMaterialRenderables leaves them.
void C3DSLoader::MergeRenderables(CVisualNode* node, std::uint32_t start)
{
    std::vector<CVec3<float>> positions, normals;
    std::vector<CColor> colours;
    std::vector<CVec2<float>> textureCoordinates;
    std::vector<unsigned> indices;
    std::vector<CVec3<float>> somePositions, someNormals;
    std::vector<CColor> someColours;
    std::vector<CVec2<float>> someCoordinates;
    std::vector<unsigned> someIndices;
    for (std::uint32_t i = start; i < node->GetRenderableCount(); ++i) {
        const auto* renderable = static_cast<const CPrimitiveRenderable*>(node->GetRenderable(i));
        renderable->GetVertexArray(somePositions);
        renderable->GetNormalArray(someNormals);
        renderable->GetColorArray(someColours);
        renderable->GetTextureArray(0, someCoordinates);
        renderable->GetIndexArray(someIndices);
        // The base is taken before this part's vertices are appended. If the first part has 4
        // vertices, index 0 of the second becomes 4.
        const unsigned base = unsigned(positions.size());
        for (const unsigned index : someIndices)
            indices.push_back(base + index);
        positions.insert(positions.end(), somePositions.begin(), somePositions.end());
        normals.insert(normals.end(), someNormals.begin(), someNormals.end());
        colours.insert(colours.end(), someColours.begin(), someColours.end());
        textureCoordinates.insert(textureCoordinates.end(), someCoordinates.begin(), someCoordinates.end());
    }
    const CRefPtr<CPrimitiveRenderable> merged = new CPrimitiveRenderable(false);
    merged->SetPrimitiveType(OT_TRIANGLE_LIST);
    if (!positions.empty())
        merged->SetVertexArray(positions, true);
    if (!normals.empty())
        merged->SetNormalArray(normals);
    if (!textureCoordinates.empty())
        merged->SetTextureArray(0, textureCoordinates);
    if (!colours.empty())
        merged->SetColorArray(colours);
    if (!indices.empty())
        merged->SetIndexArray(indices, true);
    // The state set is fetched before the loop below removes the renderable that holds it.
    if (CStateSet* stateSet = node->GetRenderable(start)->GetStateSet())
        merged->SetStateSet(stateSet);
    // Counting down keeps the remaining positions valid as items go: with 5 renderables and start
    // 2, it removes 4, 3 and 2.
    for (std::uint32_t i = node->GetRenderableCount(); i-- > start;)
        node->RemoveRenderable(node->GetRenderable(i));
    node->AddRenderable(merged.get());
}

std::uint32_t C3DSLoader::CountMeshNodes(const tds::File& file)
{
    return std::uint32_t(std::count_if(file.nodes.begin(), file.nodes.end(),
                                       [](const tds::Node& node) { return node.type == tds::NT_MESH_INSTANCE; }));
}

C3DSLoader::MaterialEntry C3DSLoader::MakeStateSet(const BuildContext& context, const tds::Material* material)
{
    if (!material)
        return MaterialEntry();
    CRefPtr<CStateSet> stateSet = new CStateSet;
    // The order matters: LoadTextureMap adds a texture state only to a set that has none, so the
    // opacity map gets one only if the first texture did not load. Blending is switched on for a
    // loaded opacity map in either case.
    LoadTextureMap(context, material->texture1, stateSet.get());
    const bool opacityTexture = LoadTextureMap(context, material->opacity, stateSet.get());

    // A transparency of 0.25 leaves an opacity of 0.75 and an alpha byte of 191, shared by all
    // three colours.
    const float opacity = 1 - material->transparency;
    const std::uint8_t alpha = ChannelByte(opacity);
    stateSet->SetAmbient(ColourOf(material->ambient, 1, alpha));
    stateSet->SetDiffuse(ColourOf(material->diffuse, 1, alpha));
    stateSet->SetSpecular(ColourOf(material->specular, material->shininessStrength, alpha));
    stateSet->SetShininess(material->shininess * c_shininessScale);
    if (opacity < 1 || opacityTexture) {
        stateSet->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
        // Together with the test function, this discards fragments whose alpha is 0, so fully
        // clear parts do not write depth.
        stateSet->SetAlphaTestReferenceValue(0);
        stateSet->SetAlphaTestFunction(FTF_GREATER);
    }
    if (material->twoSided)
        stateSet->SetFaceMode(FM_FRONT_AND_BACK);
    return MaterialEntry(stateSet, material);
}

// Returns whether the map's texture could be loaded, not whether a texture state was added. An
// unnamed map is skipped silently, while a file that is not found or gives no texture is logged.
bool C3DSLoader::LoadTextureMap(const BuildContext& context, const tds::TextureMap& map, CStateSet* stateSet)
{
    if (map.name.empty())
        return false;
    const std::wstring path = CModelPath::Join(context.folder, CModelPath::DecodeName(map.name));
    const std::wstring found = m_files.Find(path);
    CTextureManager* textures = CTextureManager::GetInstance();
    CTexture* texture = found.empty() || !textures ? nullptr : textures->GetOrCreateByFile(found, TU_MIPMAP);
    if (!texture) {
        Log(L"Create Texture Failed: " + path, LL_FAILED_OPERATION);
        return false;
    }
    if (stateSet->GetTextureStates().empty()) {
        CTextureState* state = stateSet->CreateTextureState(texture, 0);
        state->SetWrap(map.flags & tds::TMF_NO_TILE ? CTextureState::WM_CLAMP_TO_EDGE : CTextureState::WM_REPEAT);
        state->SetFilter(CTextureState::FP_MIN, CTextureState::FM_LINEAR_MIPMAP_LINEAR);
    }
    return true;
}

} // namespace kbe
