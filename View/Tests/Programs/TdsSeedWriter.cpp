// Writes the seed corpus of the 3DS fuzz target (fuzz/corpus/Tds3dsFuzz) through the engine's
// 3DS adapter: a textured cube turned about its pivot, a mesh shown twice under a group, faces
// of two materials, none and several smoothing groups, meshes without nodes, and a node chain
// of 40 levels; and as the model exporter writes scenes: nodes under turned, scaled and
// mirrored transforms, lists and strips, a transparent two-sided material and a textured one
// whose picture names the map. Argument: the folder to write into.

#include "Support/TdsModels.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestImages.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GModelExporter.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

namespace tds = kbe::tds;
using kbe::CMatrix4;
using kbe::CVec2;
using kbe::CVec3;
using kbe::test::TdsCube;
using kbe::test::TdsMaterial;
using kbe::test::TdsMeshNode;

// Encodes the model in memory first and opens the file only if that succeeded, so a refused model
// leaves no empty seed behind. The reason is printed and false is returned, which ends the run in
// main.
bool Write(const std::filesystem::path& path, const tds::File& file)
{
    std::wstring error;
    const std::optional<std::string> bytes = tds::Write(file, error);
    if (!bytes) {
        std::wcerr << L"cannot write " << path.wstring() << L": " << error << L"\n";
        return false;
    }
    std::ofstream(path, std::ios::binary) << *bytes;
    return true;
}

// Puts the optional parts of a material, a mesh and a node into one small model. The maps are only
// names here; no pictures are written.
tds::File TexturedCube()
{
    tds::File file;
    tds::Material material = TdsMaterial("textured");
    material.texture1.name = "TEST.PNG";
    material.texture1.scale = {2, 2};
    material.opacity.name = "MASK.PNG";
    material.transparency = 0.25f;
    material.twoSided = true;
    file.materials.push_back(material);
    tds::Mesh cube = TdsCube("cube", 1, 0);
    // Texture coordinates are stored per point, so there must be as many as points. Their values
    // do not matter and are all equal.
    cube.texels.assign(cube.points.size(), CVec2<float>(0.25f, 0.5f));
    // The mesh has a placement of its own, different from the node's rotation below, so a reader
    // has to combine the two with the pivot.
    cube.matrix = CMatrix4<float>::MakeTranslation(CVec3<float>(1, 2, 3));
    file.meshes.push_back(cube);
    tds::Node node = TdsMeshNode(0, CMatrix4<float>::MakeRotation(CVec3<float>(0, 0, 1), 0.5f));
    node.pivot = CVec3<float>(0.5f, 0.5f, 0.5f);
    file.nodes.push_back(node);
    return file;
}

tds::File SharedMesh()
{
    tds::File file;
    file.meshes.push_back(TdsCube("cube", 0));
    tds::Node group;
    group.name = "$$$DUMMY";
    group.matrix = CMatrix4<float>::MakeScale(CVec3<float>(2, 2, 2));
    // Node matrices are absolute, so each child's includes the group's scale. The left factor
    // applies first: the second cube moves by 3 and is then doubled, ending 6 along x. The last
    // argument is the parent's index, here the group at 0.
    file.nodes = {group, TdsMeshNode(0, group.matrix, 0),
                  TdsMeshNode(0, CMatrix4<float>::MakeTranslation(CVec3<float>(3, 0, 0)) * group.matrix, 0)};
    return file;
}

tds::File Groups()
{
    tds::File file;
    file.materials = {TdsMaterial("first"), TdsMaterial("second")};
    tds::Mesh mesh = TdsCube("groups", 0, 0);
    // Both tables have 12 entries, one for each triangle of a cube, and the loop runs over the
    // mesh's faces, so the mesh must not have more. Faces 4 and 5 share a smoothing value but
    // differ in material, and material 0 returns at face 9 after others, so neither property forms
    // one simple run.
    const std::uint32_t smoothing[] = {0, 0, 1, 1, 4, 4, 1, 0, 2, 2, 0, 0};
    // -1 marks a face without a material.
    const std::int32_t materials[] = {0, 0, 0, 0, 0, 1, 1, -1, -1, 0, 1, 1};
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        mesh.faces[i].smoothing = smoothing[i];
        mesh.faces[i].material = materials[i];
    }
    file.meshes.push_back(mesh);
    file.nodes.push_back(TdsMeshNode(0));
    return file;
}

tds::File WithoutNodes()
{
    tds::File file;
    file.materials.push_back(TdsMaterial("grey"));
    // The names sort differently as text, where M10 comes before M2, than by number.
    file.meshes = {TdsCube("M2", 1, 0), TdsCube("M10", 0)};
    return file;
}

tds::File Chain()
{
    tds::File file;
    file.meshes.push_back(TdsCube("link", 0));
    CMatrix4<float> matrix;
    for (std::int32_t i = 0; i < 40; ++i) {
        matrix = CMatrix4<float>::MakeTranslation(CVec3<float>(1, 0, 0)) * matrix;
        // Each link lies one unit further along x than its parent, again as an absolute matrix.
        // The parent is the node just before, so parents precede their children; the first link
        // gets -1, meaning none.
        file.nodes.push_back(TdsMeshNode(0, matrix, i - 1));
    }
    return file;
}

// Returns a new object that nothing holds yet; callers pass it straight to AddRenderable. Without
// coordinates no texture array is set.
kbe::CPrimitiveRenderable* Renderable(const std::vector<CVec3<float>>& positions, kbe::EnPrimitiveType type,
                                      kbe::CStateSet* states, const std::vector<CVec2<float>>& coordinates = {})
{
    auto* renderable = new kbe::CPrimitiveRenderable(false);
    renderable->SetVertexArray(positions, false);
    if (!coordinates.empty())
        renderable->SetTextureArray(0, coordinates);
    renderable->SetPrimitiveType(type);
    renderable->SetStateSet(states);
    return renderable;
}

/// A scene written by the model exporter; only the model file goes into the folder, the
/// texture it saves beside it stays in a scratch folder.
bool Exported(const std::filesystem::path& path)
{
    using namespace kbe;
    // Declared first and so destroyed last, after the state sets, texture and nodes created below.
    const test::CTestBackend backend;
    const test::CTempDir scratch;
    const CRefPtr<CStateSet> glass = new CStateSet;
    // An alpha of 128 out of 255 makes the material about half transparent.
    glass->SetDiffuse(CColor(90, 160, 220, 128));
    glass->SetFaceMode(FM_FRONT_AND_BACK);
    const CRefPtr<CStateSet> textured = new CStateSet;
    // The source picture gets a subfolder, so the texture saved beside the exported model cannot
    // land on the file it is read from.
    std::filesystem::create_directories(scratch.Path() / "source");
    const std::filesystem::path picture =
        test::WritePicture(scratch.Path() / "source" / "wall.png", FIF_PNG, 4, 4, 24, test::Pattern);
    textured->CreateTextureState(
        CTextureManager::GetInstance()->GetOrCreateByFile(System::Utf8ToWide(picture.string()), TU_MIPMAP), 0);

    // Five points make a strip of three triangles, the last one rising out of the plane; the
    // list's six points make two separate triangles.
    const std::vector<CVec3<float>> strip = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 1}};
    const std::vector<CVec3<float>> list = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    const CRefPtr<CGroupNode> root = new CGroupNode;
    // The left factor applies first, so both nodes are turned or scaled in place and then moved.
    // The negative x scale mirrors the second node, which reverses the winding of its triangles.
    const CMatrix4<float> placements[] = {
        CMatrix4<float>::MakeRotation(CVec3<float>(0, 0, 1), 0.7f) * CMatrix4<float>::MakeTranslation({5, 0, 0}),
        CMatrix4<float>::MakeScale({-1, 2, 1}) * CMatrix4<float>::MakeTranslation({0, 3, 1}),
    };
    for (const CMatrix4<float>& placement : placements) {
        CRefPtr<CVisualNode> node = new CVisualNode;
        node->AddRenderable(Renderable(strip, OT_TRIANGLE_STRIP, glass.get()));
        node->AddRenderable(
            Renderable(list, OT_TRIANGLE_LIST, textured.get(), {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}}));
        node->SetTransform(placement);
        root->AddChild(node.get());
    }
    const std::filesystem::path file = scratch.Path() / path.filename();
    if (!CModelExporter::Export(root.get(), System::Utf8ToWide(file.string()), L"", 1, nullptr, nullptr)) {
        std::wcerr << L"cannot export " << path.wstring() << L"\n";
        return false;
    }
    // Without the overwrite option a second run into the same folder would throw here.
    std::filesystem::copy_file(file, path, std::filesystem::copy_options::overwrite_existing);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // Stops at the first seed that fails, leaving the later ones unwritten, and the program then
    // returns 1.
    const bool written = Write(folder / "textured_cube.3ds", TexturedCube()) &&
        Write(folder / "shared_mesh.3ds", SharedMesh()) && Write(folder / "groups.3ds", Groups()) &&
        Write(folder / "without_nodes.3ds", WithoutNodes()) && Write(folder / "chain.3ds", Chain()) &&
        Exported(folder / "exported_scene.3ds");
    return written ? 0 : 1;
}
