// The scene: its graph operations with their events and dirty flag, bounds and work area,
// lights, clip planes, the small visitors, render-combine registration, and clearing.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>
#include <Brannick/GVoxelIndex.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <limits>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kbe {
namespace {

using test::CEventRecorder;
using test::CTestRenderable;

// The node takes its bounds from the one renderable, so a test picks the box simply by its
// argument. The returned reference keeps the node alive after a scene lets go of it.
CRefPtr<CVisualNode> BoxNode(const CBox3<float>& box)
{
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(new CTestRenderable(box));
    return node;
}

CBox3<float> Cube(float low, float high)
{
    return {{low, low, low}, {high, high, high}};
}

// Every test starts with an empty scene and two nodes that are not yet attached. Their boxes, 0 to
// 1 and 2 to 5, do not touch, so the bounds tell which of them the scene is counting.
class Scene : public ::testing::Test
{
protected:
    CRefPtr<CScene> m_scene = new CScene;
    CRefPtr<CVisualNode> m_a = BoxNode(Cube(0, 1));
    CRefPtr<CVisualNode> m_b = BoxNode(Cube(2, 5));
};

TEST_F(Scene, GraphOperationsSendTheirEventsAndSetDirty)
{
    struct Case
    {
        const char* name;
        // Gets a fresh scene and two unattached nodes. Return values are checked inside the
        // lambda, as the loop sees only the effects on the scene.
        std::function<void(CScene&, CVisualNode*, CVisualNode*)> act;
        // The exact event codes in sending order; an empty list means that no event may be sent at
        // all.
        std::vector<unsigned int> events;
        bool dirty;
        std::size_t childrenAfter;
    };
    // An event belongs to a call, not to a node: a list of two sends one SE_DIRTY. The edge cases
    // differ between the single and the list form. Detaching one stranger returns -1 but still
    // marks the scene dirty, while a list of strangers does nothing; attaching an empty list marks
    // it dirty though no child is added.
    const Case cases[] = {
        {"attach null", [](CScene& s, CVisualNode*, CVisualNode*) { s.AttachObject(nullptr); }, {}, false, 0},
        {"attach one", [](CScene& s, CVisualNode* a, CVisualNode*) { s.AttachObject(a); }, {SE_DIRTY}, true, 1},
        {"attach an empty list",
         [](CScene& s, CVisualNode*, CVisualNode*) { s.AttachObjects({}); },
         {SE_DIRTY},
         true,
         0},
        {"attach a list with a null",
         [](CScene& s, CVisualNode* a, CVisualNode* b) {
             // The null in the middle is skipped and the nodes on both sides of it are attached,
             // hence 2 children.
             s.AttachObjects({a, nullptr, b});
         },
         {SE_DIRTY},
         true,
         2},
        {"detach null",
         [](CScene& s, CVisualNode*, CVisualNode*) { EXPECT_EQ(s.DetachObject(nullptr), -1); },
         {},
         false,
         0},
        {"detach a stranger",
         [](CScene& s, CVisualNode* a, CVisualNode*) { EXPECT_EQ(s.DetachObject(a), -1); },
         {SE_DIRTY},
         true,
         0},
        {"detach a list of strangers",
         [](CScene& s, CVisualNode* a, CVisualNode* b) {
             s.DetachObjects({a, b});
         },
         {},
         false,
         0},
        {"attach, then detach the list",
         [](CScene& s, CVisualNode* a, CVisualNode* b) {
             s.AttachObject(a);
             // Only a is attached. The stranger b comes first and must not stop a from being
             // removed, and the whole list sends one event.
             s.DetachObjects({b, a});
         },
         {SE_DIRTY, SE_DIRTY},
         true,
         0},
        {"clear",
         [](CScene& s, CVisualNode* a, CVisualNode*) {
             s.AttachObject(a);
             // Lowers the flag raised by the attach, so the expected false shows that Clear does
             // not raise it again. The event list also shows that ClearDirty sends nothing.
             s.ClearDirty();
             s.Clear();
         },
         {SE_DIRTY, SE_CLEARED},
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CScene> scene = new CScene;
        const CRefPtr<CVisualNode> a = BoxNode(Cube(0, 1));
        const CRefPtr<CVisualNode> b = BoxNode(Cube(2, 3));
        // Has to be in place before the action runs, since it records what the scene sends from
        // here on.
        CEventRecorder events(*scene);
        c.act(*scene, a.get(), b.get());
        EXPECT_EQ(events.Codes(), c.events);
        EXPECT_EQ(scene->IsDirty(), c.dirty);
        EXPECT_EQ(scene->GetRootNode()->NumChildren(), c.childrenAfter);
        for (const auto& event : events.Events())
            EXPECT_EQ(event.data, scene.get());
    }
}

TEST_F(Scene, AttachedNodesBelongToTheSceneAndMakeItsBounds)
{
    m_scene->AttachObjects({m_a.get(), m_b.get()});
    EXPECT_TRUE(m_scene->IsInScene(m_a.get()));
    EXPECT_EQ(m_a->GetParent(), m_scene->GetRootNode());
    // The union of 0 to 1 and 2 to 5; the empty space between the nodes is part of it.
    EXPECT_EQ(m_scene->GetBoundingBox(), Cube(0, 5));
    EXPECT_EQ(m_scene->GetSafeBoundingBox(), Cube(0, 5));

    m_scene->DetachObject(m_b.get());
    EXPECT_FALSE(m_scene->IsInScene(m_b.get()));
    // Bounds shrink as well as grow: without m_b only the box of m_a is left.
    EXPECT_EQ(m_scene->GetBoundingBox(), Cube(0, 1));

    // Boxes that are not finite stay out of the bounds.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // One box infinite on its low side, one on its high side, and one with a NaN, which no
    // ordinary comparison of low and high would catch.
    for (const CBox3<float>& box : {CBox3<float>({-inf, 0, 0}, {1, 1, 1}), CBox3<float>({0, 0, 0}, {inf, inf, inf}),
                                    CBox3<float>({nan, 0, 0}, {1, 1, 1})}) {
        m_scene->AttachObject(m_b.get());
        // Set while the node is attached, so the scene has to answer for the changed box. Falling
        // back to the renderable's own 2 to 5 would give 0 to 5; the expected 0 to 1 means that
        // the node is left out entirely.
        m_b->SetBoundingBox(box);
        EXPECT_EQ(m_scene->GetBoundingBox(), Cube(0, 1));
        EXPECT_EQ(m_scene->GetSafeBoundingBox(), Cube(0, 1));
        // Leaves m_b without a parent, so that the next round can attach it again.
        m_scene->DetachObject(m_b.get());
    }

    // Only the address matters here: one tag carries both an id and a pointer, and the node can be
    // found by either.
    int marker = 0;
    m_a->SetTag(GObjTag(77, &marker));
    EXPECT_EQ(m_scene->GetSceneNodeByID(77), m_a.get());
    EXPECT_EQ(m_scene->GetSceneNodeByTagPointer(&marker), m_a.get());
}

TEST_F(Scene, TheRootOcttreeNodeIsAChildOfTheRootAndIsMadeAgainAfterClear)
{
    COcttreeSceneNode* octree = m_scene->GetRootOcttreeNode();
    ASSERT_NE(octree, nullptr);
    EXPECT_EQ(octree->GetParent(), m_scene->GetRootNode());
    EXPECT_EQ(octree->Scene(), m_scene.get());
    // Asking again returns the node already made instead of adding a second one to the root.
    EXPECT_EQ(m_scene->GetRootOcttreeNode(), octree);

    octree->AddChild(m_b.get());
    // The octree node adds no extent of its own; the bounds are exactly those of the node below
    // it.
    EXPECT_EQ(m_scene->GetBoundingBox(), Cube(2, 5));
    CLight* light = m_scene->CreateLight(L"kept");
    m_scene->AddClipPlane(1, CVec4<double>(1, 0, 0, 0));

    m_scene->Clear();
    EXPECT_EQ(m_scene->GetRootNode()->NumChildren(), 0u);
    // m_b hung below the octree node, not directly below the root, so Clear has to release nested
    // nodes from the scene too. The fixture's reference keeps m_b alive for this check.
    EXPECT_EQ(m_b->Scene(), nullptr);
    // The earlier octree pointer holds no reference and must not be used after Clear. The root has
    // no children until this call makes the node again.
    COcttreeSceneNode* again = m_scene->GetRootOcttreeNode();
    EXPECT_EQ(m_scene->GetRootNode()->NumChildren(), 1u);
    EXPECT_EQ(m_scene->GetRootNode()->GetChild(0), again);
    EXPECT_EQ(m_scene->GetLight(L"kept"), light) << "settings outlive Clear";
    EXPECT_EQ(m_scene->GetClipPlanes().size(), 1u);
}

TEST_F(Scene, SafeBoxAndWorkArea)
{
    // A scene with nothing in it still answers with a usable box, 1000 to each side of the origin.
    EXPECT_EQ(m_scene->GetSafeBoundingBox(), Cube(-1000, 1000));
    // Sizes are full lengths around the origin: 10 becomes -5 to 5. The 0 and the -5 cannot make a
    // box, and both axes come out as -1 to 1.
    m_scene->SetSafeBoxSize({0, 10, -5});
    EXPECT_EQ(m_scene->GetSafeBoundingBox(), CBox3<float>({-1, -5, -1}, {1, 5, 1}));

    // Low x is 3 and high x is 2, so the box is inverted and refused. A refused box, like the
    // infinite one below, leaves the work area unset.
    EXPECT_FALSE(m_scene->SetWorkArea(CBox3<float>({3, 0, 0}, {2, 1, 1})));
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(m_scene->SetWorkArea(CBox3<float>({-inf, 0, 0}, {2, 1, 1})));
    EXPECT_FALSE(m_scene->GetWorkArea().IsValid());
    ASSERT_TRUE(m_scene->SetWorkArea(CBox3<float>({0, 0, 0}, {4, 1, 1})));
    // The stored area is the given box joined with the safe box: x runs from -1 to 4, y from -5 to
    // 5 and z from -1 to 1. It can therefore be larger than what was passed in.
    EXPECT_EQ(m_scene->GetWorkArea(), CBox3<float>({-1, -5, -1}, {4, 5, 1}));
    m_scene->ResetWorkArea();
    EXPECT_FALSE(m_scene->GetWorkArea().IsValid());
}

TEST_F(Scene, FlagEventsAndTheUpdateBracket)
{
    CEventRecorder events(*m_scene);
    // The event is sent for the call itself, even though the value passed is false.
    m_scene->SetTempDirty(false);
    m_scene->SetCursorDirty(true);
    m_scene->SetDirty();
    EXPECT_EQ(events.Codes(), (std::vector<unsigned int>{SE_TEMP_DIRTY, SE_CURSOR_DIRTY, SE_DIRTY}));
    EXPECT_TRUE(m_scene->GetCursorDirty());
    EXPECT_TRUE(m_scene->IsDirty());
    m_scene->CleanCursorDirty();
    EXPECT_FALSE(m_scene->GetCursorDirty());

    // The bracket nests by depth: two begins and one end leave 1, still in update. The next end
    // gives 0 and the extra one -1, which must also read as not updating.
    m_scene->BeginUpdate();
    m_scene->BeginUpdate();
    m_scene->EndUpdate();
    EXPECT_TRUE(m_scene->IsInUpdate());
    m_scene->EndUpdate();
    m_scene->EndUpdate();
    EXPECT_FALSE(m_scene->IsInUpdate()) << "a negative depth is no update";
}

TEST_F(Scene, SelectionAndBaseStateSets)
{
    const CColor yellow(255, 255, 0, 255);
    for (const bool unlit : {false, true}) {
        const CStateSet* set = m_scene->GetSelectStateSet(unlit);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetAmbient(), yellow);
        EXPECT_EQ(set->GetDiffuse(), yellow);
        // The argument changes only the lighting; the yellow is the same in both sets.
        EXPECT_EQ(set->GetLightingEnabled(), !unlit);
    }
    EXPECT_TRUE(m_scene->GetStateSet()->GetDepthTestEnabled());
    EXPECT_EQ(m_scene->GetStateSet()->GetVertexColourTracking(), CTB_AMBIENT | CTB_DIFFUSE);
}

// ---- Lights --------------------------------------------------------------------------------------

TEST_F(Scene, AtMostEightLights)
{
    test::CLogCapture log;
    // A light that is accepted passes to the scene, which is why it is made with new and never
    // deleted here.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(m_scene->AddLight(new CLight(m_scene.get(), L"l" + std::to_wstring(i))));
    // Lives on the stack, which is sound only because the scene refuses it; an accepted light
    // would be destroyed by both the scene and this scope.
    CLight ninth(m_scene.get(), L"ninth");
    EXPECT_FALSE(m_scene->AddLight(&ninth));
    EXPECT_TRUE(log.Contains(L"The lights count is already reach the max count!", LL_INVALID_ARGUMENT));
    EXPECT_EQ(m_scene->GetLight(L"ninth"), nullptr);
    // CreateLight reports the full scene by throwing, where AddLight logs and returns false.
    // Callers of the two need different handling.
    EXPECT_THROW(m_scene->CreateLight(L"another"), CErrorException);
    EXPECT_THROW(m_scene->CreateLight(L"l0"), CErrorException) << "the limit comes before the name";
    EXPECT_THROW(m_scene->CreateLight(), CErrorException);
    EXPECT_EQ(m_scene->GetLights().size(), 8u);
}

TEST_F(Scene, RefusedLightsStayTheCallers)
{
    test::CLogCapture log;
    EXPECT_FALSE(m_scene->AddLight(nullptr));
    EXPECT_TRUE(log.Contains(L"Fail to add light: pLight is null", LL_INVALID_ARGUMENT));
    CLight unnamed(m_scene.get(), L"");
    EXPECT_FALSE(m_scene->AddLight(&unnamed));
    EXPECT_TRUE(log.Contains(L"Fail to add light: name of pLight is empty", LL_INVALID_ARGUMENT));

    CLight* held = m_scene->CreateLight(L"sun");
    CLight twin(m_scene.get(), L"sun");
    EXPECT_FALSE(m_scene->AddLight(&twin)) << "a light the scene does not keep is no success";
    EXPECT_EQ(m_scene->GetLight(L"sun"), held);
    // One entry for each refusal: null, empty name, taken name. The successful CreateLight logs
    // nothing.
    EXPECT_EQ(log.Entries().size(), 3u);
    EXPECT_EQ(log.Entries().back().level, LL_INVALID_ARGUMENT);
    // `twin` is destroyed by this scope and `held` by the scene: both exactly once.
}

TEST_F(Scene, GeneratedLightNamesSkipTakenOnes)
{
    EXPECT_EQ(m_scene->CreateLight()->GetName(), L"light_0");
    // Takes the name that the generator would use next, so the following call has to step over it
    // to light_2 and not hand back this light.
    CLight* host = m_scene->CreateLight(L"light_1");
    CLight* next = m_scene->CreateLight();
    EXPECT_EQ(next->GetName(), L"light_2");
    EXPECT_NE(next, host);
    EXPECT_EQ(m_scene->GetLight(L"light_2"), next) << "the new light is the scene's";
    EXPECT_EQ(m_scene->CreateLight(L"light_1"), host) << "a held name answers the held light";
}

TEST_F(Scene, DestroyingLightsAndTheShadowFlag)
{
    CLight* sun = m_scene->CreateLight(L"sun");
    CLight* lamp = m_scene->CreateLight(L"lamp");
    sun->SetShadowType(1);
    // Both flags are lowered first, so that a raised flag afterwards can only come from the
    // scene's call. Only sun has been given a shadow type.
    sun->SetShadowDirty(false);
    lamp->SetShadowDirty(false);
    m_scene->SetShadowDirty(true);
    EXPECT_TRUE(sun->IsShadowDirty());
    EXPECT_FALSE(lamp->IsShadowDirty()) << "a light without a shadow is left alone";
    EXPECT_TRUE(m_scene->GetShadowDirty());

    m_scene->DestroyLight(L"lamp");
    EXPECT_EQ(m_scene->GetLight(L"lamp"), nullptr);
    // A value unlike the default, so that the last check shows DestroyAllLights resetting the
    // ambient colour along with removing the lights.
    m_scene->SetAmbient(CColor(1, 2, 3, 4));
    m_scene->DestroyAllLights();
    EXPECT_TRUE(m_scene->GetLights().empty());
    EXPECT_EQ(m_scene->GetAmbient(), CColor(100, 100, 100, 255));
}

// ---- Clip planes ---------------------------------------------------------------------------------

TEST_F(Scene, ClipPlanesAndVolumes)
{
    // The first vector is a point on the plane and the second its normal, which is normalized: (0,
    // 0, 2) becomes (0, 0, 1), and w is -(5 * 1) = -5. Swapped arguments would give -2.
    m_scene->AddClipPlane(3, {0, 0, 5}, {0, 0, 2});
    EXPECT_EQ(m_scene->GetClipPlane(3), CVec4<double>(0, 0, 1, -5));
    m_scene->GetClipPlane(3).w = -6;
    // as_const picks the const overload, so the read goes by another path than the write above.
    EXPECT_EQ(std::as_const(*m_scene).GetClipPlane(3).w, -6) << "the held plane changes in place";

    // The non-const getter returns something writable even for an index that has no plane. The
    // write must neither add a plane nor show up in the answer for another missing index, so the
    // size stays 1.
    m_scene->GetClipPlane(9) = CVec4<double>(1, 1, 1, 1);
    EXPECT_EQ(m_scene->GetClipPlane(10), CVec4<double>()) << "a write to a missing plane leaks into no later miss";
    EXPECT_EQ(std::as_const(*m_scene).GetClipPlane(9), CVec4<double>());
    EXPECT_EQ(m_scene->GetClipPlanes().size(), 1u);

    m_scene->AddClipVolume(2, {CVec4<double>(1, 0, 0, 0)});
    EXPECT_EQ(m_scene->GetClipVolume(2).size(), 1u);
    // A missing volume answers with an empty list, so callers need no separate check for the
    // index.
    EXPECT_TRUE(m_scene->GetClipVolume(4).empty());
    m_scene->RemoveClipVolume(2);
    EXPECT_TRUE(m_scene->GetClipVolumes().empty());
}

// ---- Visitors --------------------------------------------------------------------------------------

TEST_F(Scene, TheLodToggleAndCollectingVisitors)
{
    const CRefPtr<CGroupNode> group = new CGroupNode;
    // One node sits inside a group and the other directly below the root, so the visitors have to
    // descend to reach both.
    group->AddChild(m_b.get());
    m_scene->AttachObject(m_a.get());
    m_scene->GetRootNode()->AddChild(group.get());

    CCollectVisualNodeVisitor collect;
    m_scene->GetRootNode()->AcceptVisitor(&collect);
    // Nodes come in the order of the walk, and the group itself is not collected.
    EXPECT_EQ(collect.GetVisualNodeArray(), (std::vector<CVisualNode*>{m_a.get(), m_b.get()}));
    collect.ClearVisualNodeArray();
    EXPECT_TRUE(collect.GetVisualNodeArray().empty());

    const int lodFlags = SNF_LOD_NOT_BOX | SNF_LOD_NOT_POINT_LINE | SNF_LOD_NOT_HIDDEN;
    CToggleLODOptionVisitor off(CToggleLODOptionVisitor::TOGGLE_LOD_DISABLE);
    m_scene->GetRootNode()->AcceptVisitor(&off);
    EXPECT_TRUE(m_b->HasFlag(lodFlags));
    EXPECT_FALSE(off.IsEnableLOD());
    CToggleLODOptionVisitor on(CToggleLODOptionVisitor::TOGGLE_LOD_ENABLE);
    m_scene->GetRootNode()->AcceptVisitor(&on);
    // Masking with all three flags and comparing with 0 shows that none of them is left, not just
    // that one was cleared.
    EXPECT_EQ(m_a->Flags() & lodFlags, 0);
    EXPECT_EQ(on.GetVisualNodeNum(), 2);
    // A value that is neither of the two options used above. The nodes are still visited and
    // counted, but their flags stay as the enabling visitor left them.
    CToggleLODOptionVisitor other(CToggleLODOptionVisitor::TOGGLE_LOD(7));
    m_scene->GetRootNode()->AcceptVisitor(&other);
    EXPECT_EQ(m_a->Flags() & lodFlags, 0);
    EXPECT_EQ(other.GetVisualNodeNum(), 2) << "counted, not changed";
}

// ---- Render combining --------------------------------------------------------------------------

TEST_F(Scene, RenderCombineManagerIsRegisteredForTheSceneAndDroppedByClear)
{
    // A singleton is shared by the whole process, so a setting changed here reaches later tests
    // unless it is put back.
    CRenderCmbGlobalManage& combining = CSingleton<CRenderCmbGlobalManage>::GetInstance();
    CRenderCmbManage* manager = m_scene->GetOrCreateRenderCmbManage();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->IsRenderCmbEnable());
    // The scene pointer is the key, and asking the scene again returns the registered manager
    // instead of a second one.
    EXPECT_EQ(combining.FindRenderCmbManage(m_scene.get()), manager);
    EXPECT_EQ(m_scene->GetOrCreateRenderCmbManage(), manager);
    EXPECT_FALSE(manager->IsEnableCullSceneOptimization()) << "not in effect before the first pack";
    // Needed before the culling checks below: the option counts as enabled only once a pack has
    // run.
    manager->Pack(0);
    EXPECT_TRUE(manager->IsOnRenderableCombineMode()) << "a pack with nothing waiting";

    // Has no effect yet, because the global switch is off. The same call does work after the
    // switch is turned on.
    m_scene->DisableCullSceneOptimization();
    EXPECT_TRUE(manager->IsEnableCullSceneOptimization()) << "nothing while global combining is off";
    combining.SetIsEnableGlobalRenderCmb(true);
    m_scene->DisableCullSceneOptimization();
    EXPECT_FALSE(manager->IsEnableCullSceneOptimization());
    m_scene->EnableCullSceneOptimization();
    EXPECT_TRUE(manager->IsEnableCullSceneOptimization());
    // Puts the shared switch back to the off state that the checks above relied on.
    combining.SetIsEnableGlobalRenderCmb(false);

    // Takes the manager out of the registry, so the manager pointer must not be used from here on.
    // A new one is made below to show that the explicit call removes it as well.
    m_scene->Clear();
    EXPECT_EQ(combining.FindRenderCmbManage(m_scene.get()), nullptr);
    m_scene->GetOrCreateRenderCmbManage();
    m_scene->RenderableCombineDestory();
    EXPECT_EQ(combining.FindRenderCmbManage(m_scene.get()), nullptr);
}

// ---- Units ----------------------------------------------------------------------------------------

// Only the positions of plain primitive renderables of nodes that are not temporary helpers
// change; the scene then takes the unit and tells its observers.
TEST_F(Scene, SetupUnitsRescalesPlainPrimitiveRenderables)
{
    const test::CTestBackend backend;
    // One point on each axis with a different length, so that a skipped or swapped component would
    // show.
    const std::vector<CVec3<float>> millimetres{{1000, 0, 0}, {0, 2000, 0}, {0, 0, 3000}};
    const auto primitiveNode = [&millimetres](CVisualNode::EnTempNodeType tempType) {
        CRefPtr<CVisualNode> node = new CVisualNode;
        auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, false);
        renderable->SetVertexArray(millimetres, false);
        node->AddRenderable(renderable);
        node->SetTempNodeType(tempType);
        return node;
    };
    const CRefPtr<CVisualNode> model = primitiveNode(0);
    // Placed second, because positions() casts renderable 0 to a primitive one. This renderable is
    // of another kind, so its box must come through the rescale unchanged.
    model->AddRenderable(new CTestRenderable(Cube(0, 10)));
    const CRefPtr<CVisualNode> helper = primitiveNode(1);
    m_scene->AttachObjects({model.get(), helper.get()});
    // Attaching has raised the flag and sent its event. Clearing the flag and creating the
    // recorder only now leaves SetupUnits as the sole source of what is checked.
    m_scene->ClearDirty();
    CEventRecorder events(*m_scene);

    m_scene->SetupUnits(UNITS_METER);

    const auto positions = [](CVisualNode& node) {
        std::vector<CVec3<float>> out;
        static_cast<CPrimitiveRenderable*>(node.GetRenderable(0))->GetVertexArray(out);
        return out;
    };
    // Scaled in float: 3000 × 0.001f is not exactly 3.
    const auto metres =
        std::vector<CVec3<float>>{millimetres[0] * 0.001f, millimetres[1] * 0.001f, millimetres[2] * 0.001f};
    // Checks the expected values themselves within float tolerance; the comparison that follows is
    // exact and needs the same float product.
    ASSERT_FLOAT_EQ(metres[2].z, 3.0f);
    EXPECT_EQ(positions(*model), metres);
    EXPECT_EQ(positions(*helper), millimetres) << "a temporary node of type 1 keeps its geometry";
    EXPECT_EQ(static_cast<CTestRenderable*>(model->GetRenderable(1))->Box(), Cube(0, 10));
    EXPECT_EQ(m_scene->GetUnits(), UNITS_METER);
    EXPECT_EQ(events.Codes(), std::vector<unsigned int>{SE_DIRTY});
    EXPECT_TRUE(m_scene->IsDirty());

    // From metres to metres the factor is 1, so a repeated call must not shrink the model again.
    // It still sends its event, which brings the count to 2.
    m_scene->SetupUnits(UNITS_METER);
    EXPECT_EQ(positions(*model), metres) << "by 1";
    EXPECT_EQ(events.Count(SE_DIRTY), 2) << "the rescale runs also for the same unit";
}

// ---- First-frame index ---------------------------------------------------------------------------

TEST_F(Scene, ClearEmptiesABuiltFirstFrameIndex)
{
    m_scene->AttachObjects({m_a.get(), m_b.get()});
    // The accessor's result is cast to the concrete index to reach its cells; the assertion guards
    // against another kind being returned.
    auto* index = dynamic_cast<CVoxelIndex*>(m_scene->GetFirstFrameOptimazer());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(m_scene->GetFirstFrameOptimazer(), index);
    EXPECT_EQ(index->GetGranularity(), 128);
    // The index is given a root to walk and a dirty mark before Calculate, and the cell check then
    // makes sure that there is something for Clear to empty.
    index->AddRootSceneNode(m_scene->GetRootNode());
    index->SetDirty(FFD_BOUNDING_BOX);
    ASSERT_TRUE(index->Calculate());
    ASSERT_GT(index->GetCellCount(), 0u);
    // Read after the index is built. The fixture's own reference keeps m_a alive, so the count can
    // still be read after Clear.
    const int held = m_a->GetRefCount();

    m_scene->Clear();
    // Clear empties the index in place and does not replace it: the same pointer stays valid, and
    // its worker thread setting is still on.
    EXPECT_EQ(index->GetCellCount(), 0u);
    EXPECT_LT(m_a->GetRefCount(), held) << "the cells let go of the nodes";
    EXPECT_TRUE(index->IsWorkThreadEnable());
}

} // namespace
} // namespace kbe
