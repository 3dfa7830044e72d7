/*
 * Feeds small OBJ models and their material libraries to CObjReader and checks the renderables,
 * normals and state sets that come out. CBuiltModel adds the texts to a memory file set, reads the
 * model and builds the node within its constructor, so a test only inspects finished nodes. The
 * texture test takes the other path: it writes real files to a temporary folder and lets a default
 * reader find them there. Tests that look for reports open a log capture before the read, since
 * both reading and building may write to the log.
 */
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GModelFiles.h>
#include <Brannick/GObjReader.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kbe::obj {
namespace {

using test::CLogCapture;
using test::CTempDir;

// OBJ counts vertices from 1. Corners 1 to 4 lie in the plane z = 0, and corner n + 4 lies
// directly above corner n, at z = 1.
const std::string c_cubeCorners = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
// Each face wound counter-clockwise seen from outside.
const std::string c_cubeFaces = "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

/// A model read from memory ("m/model.obj" and its libraries) and built into one visual node
/// or a group of them.
struct CBuiltModel
{
    // Both files must be in the set before Read, which follows the model's mtllib line to
    // m/lib.mtl. Just one of node and group is filled; the other stays null. EXPECT is used
    // because the ASSERT macros return from the function, which a constructor does not allow.
    CBuiltModel(const std::string& text, const std::string& library = "", bool buildGroup = false)
    {
        files.Add(L"m/model.obj", text);
        files.Add(L"m/lib.mtl", library);
        EXPECT_TRUE(reader.Read(L"m/model.obj"));
        if (buildGroup) {
            group = new CGroupNode;
            reader.BuildGroupNode(group.get());
        } else {
            node = new CVisualNode;
            reader.BuildVisualNode(node.get());
        }
    }
    // Needs a model built without buildGroup, since node is null otherwise, and an index below the
    // node's renderable count.
    CPrimitiveRenderable& Renderable(std::uint32_t i) const
    {
        return *dynamic_cast<CPrimitiveRenderable*>(node->GetRenderable(i));
    }

    // Declared before reader because members are constructed in order of declaration and reader is
    // initialised from files.
    CMemoryModelFiles files;
    CObjReader reader{files};
    CRefPtr<CVisualNode> node;
    CRefPtr<CGroupNode> group;
};

std::vector<CVec3<float>> Normals(const CPrimitiveRenderable& renderable)
{
    // Stays empty for a renderable that has no normals, which the test of element kinds relies on.
    std::vector<CVec3<float>> normals;
    renderable.GetNormalArray(normals);
    return normals;
}

TEST(ObjScene, GeneratesFlatOrSmoothNormalsByTheSmoothingGroup)
{
    const CBuiltModel flat(c_cubeCorners + "s 0\n" + c_cubeFaces);
    ASSERT_EQ(flat.node->GetRenderableCount(), 1u);
    const CPrimitiveRenderable& cube = flat.Renderable(0);
    EXPECT_EQ(cube.PrimitiveType(), OT_TRIANGLE_LIST);
    std::vector<CVec3<float>> positions;
    cube.GetVertexArray(positions);
    // Six quadrilaterals of two triangles with three corners each: 6 * 2 * 3 = 36, with no vertex
    // shared between triangles.
    ASSERT_EQ(positions.size(), 36u);
    const std::vector<CVec3<float>> normals = Normals(cube);
    ASSERT_EQ(normals.size(), 36u);
    // Counts equal normals; the vector serves as key because it already has an ordering. A side of
    // the cube contributes two triangles, hence six equal normals per direction.
    std::map<std::vector<float>, int> distinct;
    for (const CVec3<float>& n : normals)
        ++distinct[{n.x, n.y, n.z}];
    EXPECT_EQ(distinct,
              (std::map<std::vector<float>, int>{
                  {{-1, 0, 0}, 6}, {{0, -1, 0}, 6}, {{0, 0, -1}, 6}, {{0, 0, 1}, 6}, {{0, 1, 0}, 6}, {{1, 0, 0}, 6}}));
    // Every triangle is wound as its face, so its normal points out of the cube.
    for (std::size_t t = 0; t < 36; t += 3) {
        // For the face 1 4 3 2 the first triangle is (0,0,0), (0,1,0), (1,1,0); its cross product
        // is (0,0,-1), pointing down and out of the cube. With flat normals the first corner's
        // normal speaks for the whole triangle.
        const CVec3<float> n = (positions[t + 1] - positions[t]).Cross(positions[t + 2] - positions[t]);
        EXPECT_GT(n.Dot(normals[t]), 0) << "triangle " << t / 3;
    }

    // The same cube in one smoothing group: only the "s" line differs, so a difference in the
    // normals comes from smoothing alone.
    const CBuiltModel smooth(c_cubeCorners + "s 1\n" + c_cubeFaces);
    const CPrimitiveRenderable& rounded = smooth.Renderable(0);
    rounded.GetVertexArray(positions);
    const std::vector<CVec3<float>> smoothNormals = Normals(rounded);
    ASSERT_EQ(smoothNormals.size(), 36u);
    for (std::size_t i = 0; i < 36; ++i) {
        // The three faces at a corner have the same area: their sum points away from the middle.
        const CVec3<float> expected = (positions[i] - CVec3<float>(0.5f, 0.5f, 0.5f)).Normalized();
        // At corner (0,0,0) the faces give (-1,0,0), (0,-1,0) and (0,0,-1); their sum (-1,-1,-1)
        // has the direction from the middle to that corner. The tolerance absorbs the rounding of
        // the two normalisations.
        EXPECT_NEAR((smoothNormals[i] - expected).Length(), 0, 1e-6) << i;
    }
}

TEST(ObjScene, SharesOneStateSetPerMaterialAndBuildsNodesAsAsked)
{
    // Red is used by two groups and blue by one, and blue comes last in the text, so the order of
    // the renderables below cannot be mistaken for file order.
    const std::string text =
        "mtllib lib.mtl\n" + c_cubeCorners + "usemtl red\ng a\nf 1 2 3\ng b\nf 1 3 4\nusemtl blue\ng c\nf 5 6 7\n";
    const std::string library = "newmtl red\nKd 1 0 0\nNs 50\nnewmtl blue\nKd 0 0 1\nd 0.4\n";
    const CBuiltModel single(text, library);
    ASSERT_EQ(single.node->GetRenderableCount(), 3u);
    // Groups come by material first: blue's c, then red's a and b.
    CStateSet* blue = single.node->GetRenderable(0)->GetStateSet();
    CStateSet* red = single.node->GetRenderable(1)->GetStateSet();
    // Both pointers are dereferenced below, so a null must end the test here.
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(single.node->GetRenderable(2)->GetStateSet(), red);
    EXPECT_NE(red, blue);
    EXPECT_EQ(red->GetDiffuse(), CColor(255, 0, 0, 255));
    // The library has no Ka line, so this is the ambient colour of a material that names none: 51
    // = 0.2 * 255.
    EXPECT_EQ(red->GetAmbient(), CColor(51, 51, 51, 255));
    EXPECT_EQ(red->GetShininess(), 64);
    EXPECT_EQ(red->GetAlphaTestFunction(), FTF_GREATER_EQUAL);
    EXPECT_EQ(red->GetAlphaTestValue(), 0.5f);
    EXPECT_FALSE(red->IsTransparent());
    // Translucent: blended, and the alpha test does not cut the material's own opacity.
    EXPECT_EQ(blue->GetDiffuse(), CColor(0, 0, 255, 102));
    EXPECT_TRUE(blue->IsTransparent());
    EXPECT_EQ(blue->GetAlphaTestFunction(), FTF_GREATER_EQUAL);
    // Half the opacity, 0.4 * 0.5 = 0.2, just as opaque red is tested against 0.5. A threshold
    // left at 0.5 would discard the whole blue surface.
    EXPECT_FLOAT_EQ(blue->GetAlphaTestValue(), 0.2f);

    const CBuiltModel grouped(text, library, true);
    ASSERT_EQ(grouped.group->NumChildren(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto* visual = dynamic_cast<CVisualNode*>(grouped.group->GetChild(i));
        ASSERT_NE(visual, nullptr);
        EXPECT_EQ(visual->GetRenderableCount(), 1u);
    }
    // A second build of the same materials shares the state sets of the first.
    EXPECT_EQ(dynamic_cast<CVisualNode*>(grouped.group->GetChild(1))->GetRenderable(0)->GetStateSet(), red);
}

TEST(ObjScene, BuildsARenderableForEachKindOfElement)
{
    // The two "p" lines stand apart to show that points of one group are gathered into one
    // renderable. The vn line is referred to by no element, so the normals found below are
    // generated ones.
    const CBuiltModel model("mtllib lib.mtl\nusemtl m\n" + c_cubeCorners + "p 1\nf 1 2 3\nl 5 6 7 8\np 2 3\nvn 0 0 1\n",
                            "newmtl m\n");
    ASSERT_EQ(model.node->GetRenderableCount(), 3u);
    // Points come first, then lines, then triangles, whatever the order in the text. The polyline
    // 5 6 7 8 becomes the separate segments 5-6, 6-7 and 7-8, so its inner corners appear twice.
    const struct
    {
        EnPrimitiveType type;
        std::vector<CVec3<float>> positions;
    } expected[] = {
        {OT_POINT_LIST, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
        {OT_LINE_LIST, {{0, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 1, 1}, {1, 1, 1}, {0, 1, 1}}},
        {OT_TRIANGLE_LIST, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
    };
    for (std::uint32_t i = 0; i < 3; ++i) {
        const CPrimitiveRenderable& renderable = model.Renderable(i);
        EXPECT_EQ(renderable.PrimitiveType(), expected[i].type) << i;
        std::vector<CVec3<float>> positions;
        renderable.GetVertexArray(positions);
        EXPECT_EQ(positions, expected[i].positions) << i;
        EXPECT_EQ(renderable.GetStateSet(), model.Renderable(0).GetStateSet());
    }
    EXPECT_TRUE(Normals(model.Renderable(0)).empty()) << "points and lines get no normals made";
    EXPECT_EQ(Normals(model.Renderable(2)).size(), 3u);
}

TEST(ObjScene, DropsElementsWhoseIndicesLieOutsideTheArrays)
{
    // Must exist before the model, whose constructor does the reading and building that report.
    CLogCapture log;
    // With eight vertices, 0, -9, 9 and 99999999999 are all out of range, and the last does not
    // even fit 32 bits. These four faces have positions only and are counted together. The faces
    // naming a missing vt or vn carry other attributes, so they are reported separately, one each.
    const CBuiltModel model(c_cubeCorners +
                            "g wall\nf 0 1 2\nf -9 1 2\nf 1 2 99999999999\nf 1 2 9\nf 1/1 2/1 3/1\nf 1//7 2//7 3//7\n"
                            "f 1 2 3\ng floor\nf 0 1 2\n");
    // Only "f 1 2 3" survives; floor loses its single face and must not leave an empty renderable
    // behind.
    ASSERT_EQ(model.node->GetRenderableCount(), 1u);
    std::vector<CVec3<float>> positions;
    model.Renderable(0).GetVertexArray(positions);
    EXPECT_EQ(positions, (std::vector<CVec3<float>>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    EXPECT_EQ(log.Count(L"Obj group #wall# drops 4 elements whose indices lie outside the model's arrays", LL_REPORT),
              1);
    EXPECT_EQ(log.Count(L"Obj group #wall# drops 1 elements whose indices lie outside the model's arrays", LL_REPORT),
              2)
        << "the groups of other attribute flags";
    EXPECT_EQ(log.Count(L"Obj group #floor# drops 1 elements whose indices lie outside the model's arrays", LL_REPORT),
              1);
}

TEST(ObjScene, TexturesDiffuseMapsFromTheModelFolder)
{
    CTempDir folder;
    test::WritePicture(folder.Path() / "wood.png", FIF_PNG, 2, 2, 24, test::Pattern);
    std::filesystem::create_directories(folder.Path() / "tex");
    test::WritePicture(folder.Path() / "tex" / "stone.png", FIF_PNG, 2, 2, 24, test::Pattern);
    folder.WriteFile("model.obj", "mtllib lib.mtl\nusemtl m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1\n");
    // Five maps but two textures: WOOD.PNG must match wood.png despite its case, and the backslash
    // must work as a folder separator. The specular map adds no texture state, missing.png is
    // reported, and the last line has options but no file name.
    folder.WriteFile("lib.mtl",
                     "newmtl m\nmap_Kd WOOD.PNG\nmap_Kd -clamp on tex\\stone.png\nmap_Ks wood.png\n"
                     "map_Kd missing.png\nmap_Kd -s 1 1\n");
    CLogCapture log;
    CObjReader reader;
    ASSERT_TRUE(reader.Read(System::Utf8ToWide((folder.Path() / "model.obj").string())));
    const CRefPtr<CVisualNode> node = new CVisualNode;
    reader.BuildVisualNode(node.get());
    ASSERT_EQ(node->GetRenderableCount(), 1u);
    const CStateSet* stateSet = node->GetRenderable(0)->GetStateSet();
    ASSERT_NE(stateSet, nullptr);
    const auto& states = stateSet->GetTextureStates();
    // The texture states keep the order of the library, so index 0 is the wood and index 1 the
    // clamped stone.
    ASSERT_EQ(states.size(), 2u);
    for (const auto& state : states)
        EXPECT_NE(state->GetTexture(), nullptr);
    EXPECT_EQ(states[0]->GetWrap(CTextureState::WP_FIRST), CTextureState::WM_REPEAT);
    for (const auto parameter : {CTextureState::WP_FIRST, CTextureState::WP_SECOND, CTextureState::WP_THIRD})
        EXPECT_EQ(states[1]->GetWrap(parameter), CTextureState::WM_CLAMP_TO_EDGE);
    const std::wstring missing = System::Utf8ToWide((folder.Path() / "missing.png").string());
    EXPECT_EQ(log.Count(L"Cannot find the file #" + missing + L"#", LL_REPORT), 1);
}

} // namespace
} // namespace kbe::obj
