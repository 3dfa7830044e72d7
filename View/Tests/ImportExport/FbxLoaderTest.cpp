// The host's FBX reader: small ASCII FBX files written here, and the conformance models.

#include "Support/TempDir.h"
#include "Support/TestImages.h"
#include "Support/TestModels.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GFBXLoader.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// Builds small ASCII FBX texts in memory, writes them to a temporary folder, loads them and checks
// the scene that comes out. QuadFbx assembles the text from CFbxMaterial entries, whose property
// lines come from Property. CRead writes and loads that text, then gives access to the visual
// nodes and to the renderables of the first one. The tests compare geometry, state sets and
// texture names with values that follow from the text. One test changes the shared resource path
// while it runs and puts it back, and another reads installed sample models instead of generated
// text.
std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

/// A material of an FBX file: its shading model and Properties70 lines.
struct CFbxMaterial
{
    // Written as it stands into the ShadingModel entry.
    std::string shading = "lambert";
    // Whole lines, each with its own line feed, as Property makes them. When empty, the
    // Properties70 block is empty too and the importer's defaults apply.
    std::string properties;
    /// The file name of its diffuse texture, none when empty.
    std::string texture;
};

/// A unit quad (one four-corner polygon, or two triangles when `split`) as an ASCII FBX 7.4
/// file: the mesh node "quad", under a null node "holder" when `underNull`; with two
/// materials the polygons take one each.
/// With `downNormals` the file stores normals along -z, against the winding.
std::string QuadFbx(const std::vector<CFbxMaterial>& materials, bool split = false, bool underNull = false,
                    bool downNormals = false)
{
    // The objects are tied together by number: 1000 is the geometry, 2000 the mesh node, 2500 the
    // null node, 3000 + m the materials and 4000 + m the textures. The Connections section at the
    // end repeats these numbers, so a change to one must be made in both places.
    std::string text = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
                       "\tFBXVersion: 7400\n}\nGlobalSettings:  {\n\tVersion: 1000\n}\nObjects:  {\n";
    // Twelve numbers are four corners of three coordinates. They run counter-clockwise seen from
    // +z, so the winding gives a normal along +z.
    text += "\tGeometry: 1000, \"Geometry::quad\", \"Mesh\" {\n\t\tVertices: *12 {\n\t\t\ta: 0,0,0,1,0,0,1,1,0,0,1,0\n"
            "\t\t}\n";
    // FBX marks the last corner of a polygon by storing the bitwise complement of its index: -3
    // stands for 2 and -4 for 3. The split form is thus the triangles 0,1,2 and 0,2,3, the other
    // the single polygon 0,1,2,3.
    text += split ? "\t\tPolygonVertexIndex: *6 {\n\t\t\ta: 0,1,-3,0,2,-4\n\t\t}\n"
                  : "\t\tPolygonVertexIndex: *4 {\n\t\t\ta: 0,1,2,-4\n\t\t}\n";
    text += "\t\tGeometryVersion: 124\n";
    // One normal for each of the four vertices, not for each polygon corner. The Layer block that
    // refers to this element is written with the materials below, so `downNormals` needs at least
    // one material.
    if (downNormals)
        text += "\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
                "\t\t\tMappingInformationType: \"ByVertice\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
                "\t\t\tNormals: *12 {\n\t\t\t\ta: 0,0,-1,0,0,-1,0,0,-1,0,0,-1\n\t\t\t}\n\t\t}\n";
    if (!materials.empty()) {
        // With more than one material, the list below holds exactly two entries, one for each
        // polygon. Callers must therefore pass two materials together with `split`, since the
        // unsplit quad has a single polygon.
        const bool each = materials.size() > 1;
        text += std::string("\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n") +
            "\t\t\tMappingInformationType: \"" + (each ? "ByPolygon" : "AllSame") +
            "\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n" +
            (each ? "\t\t\tMaterials: *2 {\n\t\t\t\ta: 0,1\n\t\t\t}\n"
                  : "\t\t\tMaterials: *1 {\n\t\t\t\ta: 0\n\t\t\t}\n") +
            "\t\t}\n\t\tLayer: 0 {\n\t\t\tVersion: 100\n\t\t\tLayerElement:  {\n"
            "\t\t\t\tType: \"LayerElementMaterial\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n" +
            (downNormals
                 ? "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
                 : "") +
            "\t\t}\n";
    }
    text += "\t}\n\tModel: 2000, \"Model::quad\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n";
    // The null node moves its child by 5 along x, which makes its transform visible in the
    // bounding box of the loaded scene.
    if (underNull)
        text += "\tModel: 2500, \"Model::holder\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
                "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",5,0,0\n\t\t}\n\t}\n";
    for (std::size_t m = 0; m < materials.size(); ++m) {
        text += "\tMaterial: " + std::to_string(3000 + m) + ", \"Material::m" + std::to_string(m) +
            "\", \"\" {\n\t\tVersion: 102\n\t\tShadingModel: \"" + materials[m].shading + "\"\n\t\tProperties70:  {\n" +
            materials[m].properties + "\t\t}\n\t}\n";
        if (!materials[m].texture.empty())
            text += "\tTexture: " + std::to_string(4000 + m) + ", \"Texture::t" + std::to_string(m) +
                "\", \"\" {\n\t\tType: \"TextureVideoClip\"\n\t\tVersion: 202\n\t\tTextureName: \"Texture::t" +
                std::to_string(m) + "\"\n\t\tFileName: \"" + materials[m].texture + "\"\n\t\tRelativeFilename: \"" +
                materials[m].texture + "\"\n\t}\n";
    }
    // An "OO" connection ties a child object to its parent object, child first. The number 0 is
    // the scene's root, so either the mesh node or the null node above it hangs there.
    text += "}\nConnections:  {\n\tC: \"OO\",1000,2000\n";
    text += underNull ? "\tC: \"OO\",2000,2500\n\tC: \"OO\",2500,0\n" : "\tC: \"OO\",2000,0\n";
    // The materials are connected in ascending order because the indices in the geometry's
    // Materials list count a node's materials in the order of their connections.
    for (std::size_t m = 0; m < materials.size(); ++m) {
        text += "\tC: \"OO\"," + std::to_string(3000 + m) + ",2000\n";
        // An "OP" connection ends at a named property of the target, here the material's diffuse
        // colour, rather than at the object as a whole.
        if (!materials[m].texture.empty())
            text += "\tC: \"OP\"," + std::to_string(4000 + m) + "," + std::to_string(3000 + m) + ", \"DiffuseColor\"\n";
    }
    return text + "}\n";
}

// Gives one Properties70 line. The values go in unquoted, so a colour is passed as "1,0.5,0" and a
// number as "0.5".
std::string Property(const std::string& name, const std::string& type, const std::string& values)
{
    return "\t\t\tP: \"" + name + "\", \"" + type + "\", \"\", \"A\"," + values + "\n";
}

/// A file read by a loader, with its visual nodes.
struct CRead
{
    // Leaves `root` null when the loader refuses the file, so a test can check for failure as well
    // as success.
    CRead(const std::string& fbx, const std::string& name = "model.fbx")
    {
        const std::filesystem::path path = dir.WriteFile(name, fbx);
        // The loader is gone when the constructor ends; what the tests look at afterwards must
        // stand without it.
        CFBXLoader loader;
        root = loader.Load(Wide(path));
    }
    // Empty when nothing was loaded. The pointers are plain ones into the scene under `root`, so
    // use them only while this object lives.
    std::vector<CVisualNode*> Visuals() const
    {
        CCollectVisualNodeVisitor visitor;
        if (root)
            root->AcceptVisitor(&visitor);
        return visitor.GetVisualNodeArray();
    }
    // Looks in the first visual node only. Gives null when there is no such node, when the index
    // is past its renderables, or when the renderable is of another type.
    CPrimitiveRenderable* Renderable(std::uint32_t i = 0) const
    {
        const std::vector<CVisualNode*> visuals = Visuals();
        return visuals.empty() || i >= visuals[0]->GetRenderableCount()
            ? nullptr
            : dynamic_cast<CPrimitiveRenderable*>(visuals[0]->GetRenderable(i));
    }
    // Kept as a member so that a test can put further files beside the model and load again.
    CTempDir dir;
    CRefPtr<CSceneNode> root;
};

TEST(FbxLoader, AQuadIsTriangulatedIntoSixCornersWithIndicesInOrder)
{
    const CRead read(QuadFbx({CFbxMaterial()}));
    ASSERT_NE(read.root, nullptr);
    CPrimitiveRenderable* quad = read.Renderable();
    ASSERT_NE(quad, nullptr);
    std::vector<CVec3<float>> positions;
    quad->GetVertexArray(positions);
    // One four-corner polygon becomes two triangles of three corners each, and the two corners
    // they share are stored twice.
    EXPECT_EQ(positions.size(), 6u);
    CRenderOperation operation;
    quad->GetRenderOperation(operation);
    EXPECT_EQ(operation.primitiveType, OT_TRIANGLE_LIST);
    std::vector<unsigned> indices;
    quad->GetIndexArray(indices);
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
    std::vector<CVec3<float>> normals;
    quad->GetNormalArray(normals);
    ASSERT_EQ(normals.size(), 6u);
    // Only the direction's axis matters here; NormalsOfTheFileAreKept checks the sign.
    for (const CVec3<float>& n : normals)
        EXPECT_NEAR(std::abs(n.z), 1, 1e-5) << "generated across the flat quad";
    EXPECT_EQ(quad->GetStateSet()->GetFaceMode(), FM_FRONT_AND_BACK);
}

TEST(FbxLoader, NormalsOfTheFileAreKept)
{
    // The stored normals point against the winding on purpose: a loader that ignored them and
    // generated its own would give +1 instead of -1.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        const CRead read(QuadFbx({CFbxMaterial()}, false, false, stored));
        ASSERT_NE(read.Renderable(), nullptr);
        std::vector<CVec3<float>> normals;
        read.Renderable()->GetNormalArray(normals);
        ASSERT_EQ(normals.size(), 6u);
        for (const CVec3<float>& n : normals)
            EXPECT_NEAR(n.z, stored ? -1 : 1, 1e-5) << "the file's, else generated along the winding";
    }
}

TEST(FbxLoader, TwoMaterialsGiveTwoRenderablesOfTheirOwnStateSetsInOneVisualNode)
{
    const CRead read(QuadFbx({CFbxMaterial{"lambert", Property("DiffuseColor", "Color", "1,0,0"), ""},
                              CFbxMaterial{"lambert", Property("DiffuseColor", "Color", "0,0,1"), ""}},
                             true));
    const std::vector<CVisualNode*> visuals = read.Visuals();
    ASSERT_EQ(visuals.size(), 1u);
    ASSERT_EQ(visuals[0]->GetRenderableCount(), 2u);
    // A set, so the order of the two renderables does not matter, while two renderables of the
    // same colour would leave one entry and fail.
    std::set<std::uint32_t> diffuse;
    for (std::uint32_t i = 0; i < 2; ++i) {
        const CStateSet* stateSet = read.Renderable(i)->GetStateSet();
        ASSERT_NE(stateSet, nullptr);
        diffuse.insert(stateSet->GetDiffuse().ToInteger());
    }
    EXPECT_EQ(diffuse,
              (std::set<std::uint32_t>{CColor(255, 0, 0, 255).ToInteger(), CColor(0, 0, 255, 255).ToInteger()}));
}

// Colour channels are cut off, not rounded: 0.5 × 255 = 127.5 gives 127. Alpha is one minus the
// transparency factor, so 0.5 gives 127 and 0 gives 255. The default diffuse of 0.8 gives 204. A
// diffuse factor of 3 turns 1, 0.5, 0 into 3, 1.5, 0, which is limited to 1, 1, 0 and gives 255,
// 255, 0.
TEST(FbxLoader, MaterialColoursAndTransparencyByShadingModel)
{
    const std::string half = Property("TransparencyFactor", "Number", "0.5");
    const std::string none = Property("TransparencyFactor", "Number", "0");
    const std::string orange = Property("DiffuseColor", "Color", "1,0.5,0");
    const struct
    {
        const char* name;
        CFbxMaterial material;
        CColor diffuse;
        bool blended;
    } cases[] = {
        {"lambert half",
         {"lambert", half + orange + Property("DiffuseFactor", "Number", "1"), ""},
         CColor(255, 127, 0, 127),
         true},
        {"lambert opaque", {"lambert", none + orange, ""}, CColor(255, 127, 0, 255), false},
        {"phong half", {"phong", half + orange, ""}, CColor(255, 127, 0, 127), true},
        {"phong opaque", {"phong", none + orange, ""}, CColor(255, 127, 0, 255), false},
        {"template defaults", {"lambert", "", ""}, CColor(204, 204, 204, 255), false},
        {"bright factor clamped",
         {"lambert", orange + Property("DiffuseFactor", "Number", "3"), ""},
         CColor(255, 255, 0, 255),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CRead read(QuadFbx({c.material}));
        ASSERT_NE(read.Renderable(), nullptr);
        const CStateSet* stateSet = read.Renderable()->GetStateSet();
        EXPECT_EQ(stateSet->GetDiffuse().ToInteger(), c.diffuse.ToInteger());
        EXPECT_EQ(stateSet->IsTransparent(), c.blended);
    }
}

TEST(FbxLoader, PolygonOffsetsRepeatFromLoadToLoadWithinTheirRange)
{
    const std::string fbx = QuadFbx({CFbxMaterial{}, CFbxMaterial{}}, true);
    std::vector<float> offsets[2];
    // Each turn loads the same text afresh, so an offset that depended on earlier loads or on an
    // unseeded random number would differ between the two lists.
    for (auto& loads : offsets) {
        const CRead read(fbx);
        for (std::uint32_t i = 0; i < 2; ++i) {
            ASSERT_NE(read.Renderable(i), nullptr);
            const float factor = read.Renderable(i)->GetStateSet()->GetPolygonOffsetFactor();
            EXPECT_GE(factor, 0);
            // The small allowance covers float rounding at the upper end.
            EXPECT_LE(factor, 2.99f + 1e-4f);
            loads.push_back(factor);
        }
    }
    EXPECT_EQ(offsets[0], offsets[1]);
}

TEST(FbxLoader, MeshesUnderANullNodeAreTakenWithTheNullsTransform)
{
    const CRead read(QuadFbx({CFbxMaterial()}, false, true));
    ASSERT_NE(read.root, nullptr);
    const std::vector<CVisualNode*> visuals = read.Visuals();
    ASSERT_EQ(visuals.size(), 1u);
    // The quad spans 0 to 1 in x and the null node adds 5, so the box must run from 5 to 6.
    EXPECT_NEAR(read.root->GetBoundingBox().Min.x, 5, 1e-4);
    EXPECT_NEAR(read.root->GetBoundingBox().Max.x, 6, 1e-4);
}

/// The name of the texture the first renderable's state set shows; empty for none.
std::wstring TextureName(const CRead& read)
{
    const CPrimitiveRenderable* renderable = read.Renderable();
    const CTextureState* state = renderable ? renderable->GetStateSet()->GetTextureState(0) : nullptr;
    return state && state->GetTexture() ? state->GetTexture()->GetName() : std::wstring();
}

TEST(FbxLoader, ATextureIsLookedForByItsBaseNameBesideTheModelThenInTheResourceFolder)
{
    // The resource path is static and shared with other tests, so it is restored at the end. The
    // checks in between are EXPECTs for that reason: a failed ASSERT would return early and leave
    // the changed path behind.
    const std::wstring resources = CBrannickHelper::ms_strResourcesPath;
    const CTempDir resourceDir;
    const auto white = [](unsigned, unsigned) { return RGBQUAD{255, 255, 255, 0}; };
    const std::filesystem::path inResources = WritePicture(resourceDir.Path() / "wood.png", FIF_PNG, 4, 4, 24, white);
    CBrannickHelper::ms_strResourcesPath = Wide(resourceDir.Path()) + L"/";
    // A Windows path, a relative path with a folder and a bare name all share the base name
    // wood.png, and the folders they mention are not created here.
    for (const char* stored : {"C:\\x\\wood.png", "maps/wood.png", "wood.png"}) {
        SCOPED_TRACE(stored);
        CFbxMaterial material;
        material.texture = stored;
        const CRead elsewhere(QuadFbx({material}));
        EXPECT_EQ(TextureName(elsewhere), Wide(inResources)) << "nothing beside the model";
        // The folder exists only once CRead has been built, and by then it has already loaded the
        // model without a picture beside it. The picture is therefore added afterwards and the
        // same file loaded a second time, replacing `root`. The resource folder still holds its
        // own wood.png, so this also shows which place comes first.
        CRead beside(QuadFbx({material}), "first.fbx");
        const std::filesystem::path besideModel =
            WritePicture(beside.dir.Path() / "wood.png", FIF_PNG, 4, 4, 24, white);
        CFBXLoader loader;
        beside.root = loader.Load(Wide(beside.dir.Path() / "first.fbx"));
        EXPECT_EQ(TextureName(beside), Wide(besideModel));
    }
    CBrannickHelper::ms_strResourcesPath = resources;
}

TEST(FbxLoader, AFileThatCannotBeImportedGivesNull)
{
    // Text that starts like an FBX file but does not go on as one, and an empty file. The path
    // below covers a file that does not exist.
    for (const std::string& bytes : {std::string("; FBX 7.4.0 project file\nnot an fbx"), std::string()}) {
        const CRead read(bytes);
        EXPECT_EQ(read.root, nullptr);
    }
    CFBXLoader loader;
    EXPECT_EQ(loader.Load(L"/nonexistent/model.fbx"), nullptr);
}

TEST(FbxLoader, EveryPackageFbxFileLoadsOrIsRefused)
{
    const std::vector<std::filesystem::path> files = TestModelFiles(".fbx");
    if (files.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    // Holds file names without folders, so equal names from different folders count once. A
    // refused file is no failure in itself; only the names listed below must be present.
    std::set<std::string> loaded;
    for (const std::filesystem::path& file : files) {
        CFBXLoader loader;
        const CRefPtr<CSceneNode> root = loader.Load(Wide(file));
        if (root)
            loaded.insert(file.filename().string());
    }
    // transparentTest.fbx is refused by the import library's tokenizer (a block offset out of
    // range), with its message.
    for (const char* name : {"box.fbx", "phong_cube.fbx", "close_to_identity_transforms.fbx",
                             "cubes_with_outofrange_float.fbx", "box.FBX"})
        EXPECT_EQ(loaded.count(name), 1u) << name;
}

TEST(FbxLoader, TheFlagIsKept)
{
    EXPECT_FALSE(CFBXLoader().GetFlag());
    EXPECT_TRUE(CFBXLoader(true).GetFlag());
}

} // namespace
} // namespace kbe::test
