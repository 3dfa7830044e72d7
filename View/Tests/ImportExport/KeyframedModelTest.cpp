// Model files of one mesh in several poses turned into one vertex-morph animation.

#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <Brannick/GAnimation.h>
#include <Brannick/GKeyFrame.h>
#include <Brannick/GModelLoader.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVertexAnimationTrack.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe::test {
namespace {

// Writes small OBJ and Collada poses to a temporary folder, loads them as one keyframed animation
// and checks the vertex tracks that come out. The pose functions return file text for a given
// height, CPoses stores that text and builds the matching key model list, and the tests pass the
// list to the model loader. Renderables and HighestZ then read the result back, so a key frame can
// be traced to its pose by the height of its raised corner. The last two tests cover a handle that
// is already in use and lists that yield no animation.
std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

/// A quad of two groups (so two renderables in the one visual node), its corner 3 raised by
/// the height.
std::string QuadPose(float height)
{
    // Corner 3 belongs to both faces, so either renderable alone reveals the height: a height of 2
    // gives z values 0, 0 and 2 in each triangle. Moving the raised corner to 2 or 4 would leave
    // one group flat in every pose.
    return "v 0 0 0\nv 1 0 0\nv 1 1 " + std::to_string(height) + "\nv 0 1 0\ng a\nf 1 2 3\ng b\nf 1 3 4\n";
}

/// Two nodes showing one mesh of two triangle sets of their own materials, corner 2 raised by
/// the height: two visual nodes of two renderables each.
std::string TwoNodePose(float height)
{
    const std::string h = std::to_string(height);
    // Position index 2 carries the height and is used by both triangle sets, 0 1 2 and 0 2 3, so
    // all four renderables show it. The second node is moved along x only, which leaves the z
    // values the test compares unchanged.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><up_axis>Z_UP</up_axis></asset>
  <library_materials>
    <material id="ma"><instance_effect url="#e"/></material>
    <material id="mb"><instance_effect url="#e"/></material>
  </library_materials>
  <library_effects><effect id="e"><profile_COMMON><technique sid="t"><lambert/></technique></profile_COMMON></effect></library_effects>
  <library_geometries><geometry id="g"><mesh>
    <source id="p"><float_array id="pa" count="12">0 0 0 1 0 0 1 1 )" +
        h + R"( 0 1 0</float_array>
      <technique_common><accessor source="#pa" count="4" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <triangles material="a" count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
    <triangles material="b" count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 2 3</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="s">
    <node id="first" name="first"><instance_geometry url="#g"><bind_material><technique_common>
      <instance_material symbol="a" target="#ma"/><instance_material symbol="b" target="#mb"/>
    </technique_common></bind_material></instance_geometry></node>
    <node id="second" name="second"><translate>5 0 0</translate><instance_geometry url="#g"><bind_material><technique_common>
      <instance_material symbol="a" target="#ma"/><instance_material symbol="b" target="#mb"/>
    </technique_common></bind_material></instance_geometry></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
)";
}

/// Key models of the poses, at times 0, 1, 2, ...
struct CPoses
{
    // The three lists are filled in step, so entry i of each describes the same pose. With heights
    // 0, 1, 2 the height of a pose equals its time, which lets the tests check both against the
    // key frame's index.
    CPoses(const std::string& extension, std::string (*pose)(float), const std::vector<float>& heights)
    {
        for (std::size_t i = 0; i < heights.size(); ++i) {
            list.formats.push_back(CModelLoader::MFF_BY_EXTENSION);
            list.times.push_back(float(i));
            list.fileNames.push_back(Wide(dir.WriteFile("pose" + std::to_string(i) + extension, pose(heights[i]))));
        }
    }
    // Holds the files that the list names. They are read when the loader is called, so the object
    // has to live until then.
    CTempDir dir;
    CModelLoader::KeyframeModelList list;
};

// Keeps the node's own order, which the tests compare with the handle order. A renderable of
// another type becomes a null entry instead of being left out, so positions still match. The
// pointers are borrowed, and the node must not be null.
std::vector<CPrimitiveRenderable*> Renderables(CVisualNode* node)
{
    std::vector<CPrimitiveRenderable*> found;
    for (std::uint32_t k = 0; k < node->GetRenderableCount(); ++k)
        found.push_back(dynamic_cast<CPrimitiveRenderable*>(node->GetRenderable(k)));
    return found;
}

float HighestZ(const std::vector<CVec3<float>>& positions)
{
    // Starts far below any height used here, so an empty list returns this value and fails the
    // comparison with a pose's height.
    float z = -1e30f;
    for (const CVec3<float>& p : positions)
        z = std::max(z, p.z);
    return z;
}

TEST(KeyframedModel, ThreeObjPosesGiveATrackPerRenderableWithAKeyFramePerPose)
{
    const CPoses poses(".obj", QuadPose, {0, 1, 2});
    const CRefPtr<CAnimation> animation = new CAnimation(L"morph", 2);
    CModelLoader loader;
    const CRefPtr<CSceneNode> node = loader.LoadModelWithKeyframedAnimation(animation.get(), poses.list);
    // With a single visual node in the model, the returned node is expected to be that node itself
    // and not a group above it.
    auto* visual = dynamic_cast<CVisualNode*>(node.get());
    ASSERT_NE(visual, nullptr);
    const std::vector<CPrimitiveRenderable*> renderables = Renderables(visual);
    ASSERT_EQ(renderables.size(), 2u);
    ASSERT_EQ(animation->GetVertexTrackMap().size(), 2u);
    for (unsigned short handle = 0; handle < 2; ++handle) {
        SCOPED_TRACE(handle);
        CVertexAnimationTrack* track = animation->GetVertexTrack(handle);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->GetAssociatedRenderable(), renderables[handle]);
        ASSERT_EQ(track->GetNumKeyFrames(), 3u);
        for (unsigned short m = 0; m < 3; ++m) {
            const CVertexMorphKeyFrame* key = track->GetVertexMorphKeyFrame(m);
            EXPECT_EQ(key->GetTime(), float(m));
            ASSERT_EQ(key->GetVertexList().size(), 3u) << "a vertex per corner of the triangle";
            EXPECT_EQ(key->GetNormalList().size(), 3u);
            EXPECT_FLOAT_EQ(HighestZ(key->GetVertexList()), float(m)) << "pose " << m << "'s raised corner";
        }
    }
}

TEST(KeyframedModel, TwoVisualNodesOfTwoRenderablesGiveHandlesInNodeThenRenderableOrder)
{
    const CPoses poses(".dae", TwoNodePose, {0, 1, 2});
    const CRefPtr<CAnimation> animation = new CAnimation(L"morph", 2);
    CModelLoader loader;
    const CRefPtr<CSceneNode> node = loader.LoadModelWithKeyframedAnimation(animation.get(), poses.list);
    ASSERT_NE(node, nullptr);
    // Two nodes of two renderables each need four handles, even though both nodes show the same
    // geometry.
    ASSERT_EQ(animation->GetVertexTrackMap().size(), 4u);
    // The first model's visual nodes are held by its root until the call ends; the tracks
    // hold the renderables.
    std::vector<CPrimitiveRenderable*> ordered;
    for (unsigned short handle = 0; handle < 4; ++handle) {
        CVertexAnimationTrack* track = animation->GetVertexTrack(handle);
        ASSERT_NE(track, nullptr) << handle;
        ordered.push_back(track->GetAssociatedRenderable());
        EXPECT_EQ(track->GetNumKeyFrames(), 3u);
        for (unsigned short m = 0; m < 3; ++m)
            EXPECT_NEAR(HighestZ(track->GetVertexMorphKeyFrame(m)->GetVertexList()), float(m), 1e-5)
                << "handle " << handle << " pose " << m;
    }
    const std::vector<CPrimitiveRenderable*> firstNode = Renderables(static_cast<CVisualNode*>(node.get()));
    EXPECT_EQ(std::vector<CPrimitiveRenderable*>(ordered.begin(), ordered.begin() + 2), firstNode)
        << "handles 0 and 1 are the first node's renderables, in order";
    // The call returns only the first node, so the second is reached through its renderables. Its
    // address is compared and never dereferenced.
    EXPECT_NE(ordered[2]->GetSceneNode(), node.get()) << "handles 2 and 3 are the second node's";
    EXPECT_EQ(ordered[2]->GetSceneNode(), ordered[3]->GetSceneNode());
}

TEST(KeyframedModel, ATakenHandleThrowsAndKeepsTheEarlierTracks)
{
    const CPoses poses(".obj", QuadPose, {0, 1, 2});
    const CRefPtr<CAnimation> animation = new CAnimation(L"morph", 2);
    // Takes handle 0 before the load, the first handle the loader needs, so the clash comes with
    // the very first renderable.
    CVertexAnimationTrack* taken = animation->CreateVertexTrack(0);
    CModelLoader loader;
    try {
        loader.LoadModelWithKeyframedAnimation(animation.get(), poses.list);
        // Leaves the test at once, so the checks after the handler run only when the expected
        // exception was caught.
        FAIL() << "no exception";
    } catch (const CErrorException& error) {
        EXPECT_EQ(error.GetErrorMessage(), L"Create Vertex Morph Key Frame Failure!\n");
    }
    // The same pointer with no key frames shows that the earlier track was neither replaced nor
    // written to.
    EXPECT_EQ(animation->GetVertexTrack(0), taken);
    EXPECT_EQ(taken->GetNumKeyFrames(), 0u);
}

TEST(KeyframedModel, ListsThatCannotBeMorphedGiveNullBeforeAnyTrackAndKeepTheEarlierNode)
{
    const CPoses good(".obj", QuadPose, {0, 1});
    const CTempDir dir;
    const std::wstring triangle = Wide(dir.WriteFile("triangle.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n"));
    const std::wstring twoNodes = Wide(dir.WriteFile("nodes.dae", TwoNodePose(0)));
    // Adds the given file as a third pose at time 2 to a copy of the good list, so the loader
    // meets two usable poses before the odd one and the other cases are unaffected.
    auto with = [&](std::wstring file) {
        CModelLoader::KeyframeModelList list = good.list;
        list.formats.push_back(CModelLoader::MFF_BY_EXTENSION);
        list.times.push_back(2);
        list.fileNames.push_back(std::move(file));
        return list;
    };
    // Leaves two formats and two file names but only one time.
    CModelLoader::KeyframeModelList shortTimes = good.list;
    shortTimes.times.pop_back();
    const struct
    {
        const char* name;
        CModelLoader::KeyframeModelList list;
        // Text expected within the last log entry; null marks the empty list, for which the
        // earlier node's reference count is checked instead.
        const wchar_t* message;
    } cases[] = {
        {"an empty list", {}, nullptr},
        {"a missing pose", with(Wide(dir.Path() / "missing.obj")), L"cannot be loaded"},
        {"fewer renderables", with(triangle), L"fewer renderables"},
        {"more visual nodes", with(twoNodes), L"visual nodes"},
        {"fewer times than formats", shortTimes, L"a time and a file name per key model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModelLoader loader;
        const CRefPtr<CSceneNode> earlier = loader.LoadModel(CModelLoader::MFF_BY_EXTENSION, good.list.fileNames[0],
                                                             false, false, true, 1, nullptr, nullptr, false, true);
        const CRefPtr<CAnimation> animation = new CAnimation(L"morph", 2);
        // Created after the setup load, so the entries examined belong to the keyframed call.
        const CLogCapture log;
        EXPECT_EQ(loader.LoadModelWithKeyframedAnimation(animation.get(), c.list), nullptr);
        // An empty map shows that the list was refused before any track was made, even where the
        // first two poses are good.
        EXPECT_TRUE(animation->GetVertexTrackMap().empty());
        if (c.message) {
            ASSERT_FALSE(log.Entries().empty());
            EXPECT_NE(log.Entries().back().message.find(c.message), std::wstring::npos)
                << System::WideToUtf8(log.Entries().back().message);
        } else {
            // One reference is the local pointer and the other is the loader's own; a count of 1
            // would mean the loader had let its node go.
            EXPECT_EQ(earlier->GetRefCount(), 2) << "the loader still holds its earlier node";
        }
    }
}

} // namespace
} // namespace kbe::test
