/*
 * Checks how a renderable finds the state set it draws with, what its node, scene and effect add
 * to that, and what reaches the device when it is drawn, by itself or through a reference
 * renderable. The fixture holds the backend and notes the name of every effect a test uses,
 * because effects live in a process-wide manager and would otherwise leak into later tests. Tests
 * of drawing put a recording device in place of a real one and compare the world matrix and
 * vertices of each draw. Tests that put a renderable on a node empty the node again before they
 * end.
 */
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestDraws.h"

#include <Brannick/GBatchRenderable.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSetManager.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// Builds the name under which a state set's shared effect is registered: the word "effect"
// followed by the set's address as the stream prints it. It has to match the name SetStateSet uses
// character for character, or the lookups below find nothing and the clean-up misses the effect.
std::wstring EffectNameFor(const CStateSet* stateSet)
{
    std::wostringstream name;
    name << L"effect" << static_cast<const void*>(stateSet);
    return name.str();
}

class RenderableBase : public ::testing::Test
{
protected:
    // The body runs before the members are destroyed, so the effects are removed while the backend
    // is still up.
    ~RenderableBase() override
    {
        for (const std::wstring& name : m_effects)
            CEffectManager::GetInstance()->Remove(name);
    }

    /// An effect of the process-wide manager, removed after the test.
    CEffect* Effect(const std::wstring& name)
    {
        // Noted before the effect is created, so the destructor removes it however the test ends.
        // Asking for a name twice gives the same effect, so a test that needs a fresh one must
        // choose a new name.
        m_effects.push_back(name);
        return CEffectManager::GetInstance()->GetOrCreate(name);
    }

    /// A triangle of three vertices at the given height.
    static CRefPtr<CPrimitiveRenderable> Triangle(float z = 0.0f)
    {
        CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
        const std::vector<CVec3f> positions = {{0, 0, z}, {1, 0, z}, {0, 1, z}};
        renderable->SetVertexArray(positions, true);
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        return renderable;
    }

    // Declared first so that it is built before the other members and destroyed after them.
    CTestBackend m_backend;
    test::CLogCapture m_logs;
    std::vector<std::wstring> m_effects;
};

TEST_F(RenderableBase, ANewRenderableDrawsNothingAsPointsWithTheDefaultPointSet)
{
    const CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
    EXPECT_EQ(renderable->PrimitiveType(), OT_POINT_LIST);
    EXPECT_EQ(renderable->Priority(), CRenderable::DEFAULT_PRIORITY);
    EXPECT_EQ(renderable->UserFlag(), 0u);
    EXPECT_EQ(renderable->GetStateSet(), nullptr);
    // A new renderable is a point list, and with no effect, no own set and no scene the choice
    // falls through to the default for its primitive type.
    EXPECT_EQ(renderable->GetRenderingStateSet(0), CDefaultStateSetManager::GetInstance()->GetDefaultPointStateSet());
    EXPECT_EQ(renderable->GetVertexCount(), 0u);
    EXPECT_EQ(renderable->GetIndexCount(), 0u);
    const CBox3<float> box = renderable->ComputeBoundingBoxImpl();
    EXPECT_EQ(box.Min.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(box.Max.z, -std::numeric_limits<float>::infinity());
    // There is no node and so no box centre to measure from; the largest double stands for "no
    // distance", whatever the viewpoint.
    EXPECT_EQ(renderable->GetViewSqrDistance({}), std::numeric_limits<double>::max());
}

// The state set a renderable draws with: the first that applies of its effect's technique,
// its own, its scene's and the default set of its primitive kind.
TEST_F(RenderableBase, RenderingStateSetsResolveEffectThenOwnThenSceneThenDefaults)
{
    enum EnSource
    {
        // Where the expected set comes from. NONE means that the answer is null, not that the
        // search goes on to the next source.
        EFFECT_SET,
        NONE,
        OWN,
        SCENE,
        POINT_DEFAULT,
        LINE_DEFAULT,
        POLYGON_DEFAULT
    };
    enum EnEffect
    {
        NO_EFFECT,
        EFFECT_WITH_SET,
        EFFECT_TECHNIQUE_WITHOUT_SET,
        EFFECT_WITHOUT_TECHNIQUE
    };
    struct Case
    {
        EnEffect effect;
        bool own;
        bool inScene;
        bool onNode;
        EnPrimitiveType type;
        EnSource expected;
    };
    // The rows take away one source after another. Row 1 is the odd one: a technique that has lost
    // its set still ends the search, so the result is null although an own set and a scene set are
    // there. In row 2 the effect has no technique at all, and the own set is used. The last rows
    // have neither node nor scene and differ only in primitive type.
    const Case cases[] = {
        {EFFECT_WITH_SET, true, true, true, OT_TRIANGLE_LIST, EFFECT_SET},
        {EFFECT_TECHNIQUE_WITHOUT_SET, true, true, true, OT_TRIANGLE_LIST, NONE},
        {EFFECT_WITHOUT_TECHNIQUE, true, true, true, OT_TRIANGLE_LIST, OWN},
        {NO_EFFECT, true, true, true, OT_TRIANGLE_LIST, OWN},
        {NO_EFFECT, false, true, true, OT_TRIANGLE_LIST, SCENE},
        {NO_EFFECT, false, false, true, OT_TRIANGLE_LIST, POLYGON_DEFAULT},
        {NO_EFFECT, false, false, false, OT_POINT_LIST, POINT_DEFAULT},
        {NO_EFFECT, false, false, false, OT_LINE_LIST, LINE_DEFAULT},
        {NO_EFFECT, false, false, false, OT_LINE_STRIP, LINE_DEFAULT},
        {NO_EFFECT, false, false, false, OT_TRIANGLE_STRIP, POLYGON_DEFAULT},
        {NO_EFFECT, false, false, false, OT_TRIANGLE_FAN, POLYGON_DEFAULT},
    };
    const CDefaultStateSetManager& defaults = *CDefaultStateSetManager::GetInstance();
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(row));
        const CRefPtr<CScene> scene = new CScene;
        const CRefPtr<CVisualNode> node = new CVisualNode;
        const CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
        renderable->SetPrimitiveType(c.type);
        const CRefPtr<CStateSet> own = new CStateSet;
        // The own set is given before the effect. On a renderable that already has an effect,
        // SetStateSet swaps in the shared effect of that state set, and the row would no longer
        // test the effect it names.
        if (c.own)
            renderable->SetStateSet(own.get());
        const CRefPtr<CStateSet> effectSet = new CStateSet;
        if (c.effect != NO_EFFECT) {
            // The row number keeps the names apart: effects stay registered until the fixture
            // ends, so a repeated name would bring back an earlier row's effect together with its
            // techniques.
            CEffect* effect = Effect(L"resolution " + std::to_wstring(row));
            if (c.effect != EFFECT_WITHOUT_TECHNIQUE)
                effect->CreateTechnique()->AddStateSet(effectSet.get());
            renderable->SetEffect(effect);
            if (c.effect == EFFECT_TECHNIQUE_WITHOUT_SET) {
                // Compiled while it had its set: still the best technique, now without one.
                renderable->GetRenderingStateSet(0);
                effect->GetTechnique(0)->RemoveStateSet();
            }
        }
        if (c.onNode)
            node->AddRenderable(renderable.get());
        // The renderable reaches the scene only through its node, so a row with inScene set needs
        // onNode as well.
        if (c.inScene)
            node->SetScene(scene.get());

        const CStateSet* expected = nullptr;
        switch (c.expected) {
        case EFFECT_SET:
            expected = effectSet.get();
            break;
        case NONE:
            expected = nullptr;
            break;
        case OWN:
            expected = own.get();
            break;
        case SCENE:
            expected = scene->GetStateSet();
            break;
        case POINT_DEFAULT:
            expected = defaults.GetDefaultPointStateSet();
            break;
        case LINE_DEFAULT:
            expected = defaults.GetDefaultLineStateSet();
            break;
        case POLYGON_DEFAULT:
            expected = defaults.GetDefaultPolygonStateSet();
            break;
        }
        EXPECT_EQ(renderable->GetRenderingStateSet(0), expected);
        // Detaches the renderable before this row's scene, node and renderable go out of scope.
        node->RemoveAll();
        ++row;
    }
}

TEST_F(RenderableBase, TheSceneSetTestsDepthAndTracksVertexColours)
{
    const CRefPtr<CScene> scene = new CScene;
    ASSERT_NE(scene->GetStateSet(), nullptr);
    EXPECT_TRUE(scene->GetStateSet()->GetDepthTestEnabled());
    // Compared as a whole mask, so tracking any further colour would fail as well.
    EXPECT_EQ(scene->GetStateSet()->GetVertexColourTracking(), CTB_AMBIENT | CTB_DIFFUSE);
}

TEST_F(RenderableBase, AStateSetGivenWithAnEffectBecomesTheOneTechniqueOfASharedEffect)
{
    const CRefPtr<CStateSet> shared = new CStateSet;
    const CRefPtr<CPrimitiveRenderable> plain = new CPrimitiveRenderable;
    plain->SetStateSet(shared.get());
    EXPECT_EQ(plain->GetEffect(), nullptr) << "without an effect no effect is made";
    EXPECT_EQ(CEffectManager::GetInstance()->GetByName(EffectNameFor(shared.get())), nullptr);

    const CRefPtr<CPrimitiveRenderable> a = new CPrimitiveRenderable;
    const CRefPtr<CPrimitiveRenderable> b = new CPrimitiveRenderable;
    // The effects have to be there first: only a renderable that already has one gets the shared
    // effect from SetStateSet, as the plain one above shows.
    a->SetEffect(Effect(L"first a"));
    b->SetEffect(Effect(L"first b"));
    // SetStateSet creates this effect itself, without going through Effect(), so its name is added
    // by hand for the destructor to remove.
    m_effects.push_back(EffectNameFor(shared.get()));
    a->SetStateSet(shared.get());
    b->SetStateSet(shared.get());
    ASSERT_NE(a->GetEffect(), nullptr);
    EXPECT_EQ(a->GetEffect()->GetName(), EffectNameFor(shared.get()));
    EXPECT_EQ(a->GetEffect(), b->GetEffect()) << "one effect per state set";
    // Both renderables passed the same set, yet there is one technique: the second call finds the
    // effect by name and does not add the set again.
    ASSERT_EQ(a->GetEffect()->GetNumTechniques(), 1);
    EXPECT_EQ(a->GetEffect()->GetTechnique(0)->GetStateSet(), shared.get());
    EXPECT_EQ(a->GetRenderingStateSet(0), shared.get());
}

TEST_F(RenderableBase, AStateSetChangeMarksTheScenesFirstFrameIndex)
{
    const CRefPtr<CScene> scene = new CScene;
    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<CPrimitiveRenderable> renderable = Triangle();
    node->AddRenderable(renderable.get());
    // Even a null state set counts as a change, so this call would mark a scene if the node were
    // in one. Entering the scene comes only after the check.
    renderable->SetStateSet(nullptr);
    EXPECT_FALSE(scene->GetFirstFrameOptimazer()->IsDirty()) << "the node is in no scene yet";
    node->SetScene(scene.get());
    const CRefPtr<CStateSet> set = new CStateSet;
    renderable->SetStateSet(set.get());
    EXPECT_EQ(scene->GetFirstFrameOptimazer()->DirtyFlag(), 1);
    node->RemoveAll();
}

TEST_F(RenderableBase, GetOrCreateStateSetKeepsTheOwnSet)
{
    const CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
    // The second call must return this same set: a new one each time would drop whatever a caller
    // had already set on the first.
    CStateSet* created = renderable->GetOrCreateStateSet();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(renderable->GetOrCreateStateSet(), created);
    EXPECT_EQ(renderable->GetStateSet(), created);
    EXPECT_EQ(renderable->GetEffect(), nullptr);
}

TEST_F(RenderableBase, ACopyTakesHowItIsDrawnButNotWhere)
{
    const CRefPtr<CStateSet> set = new CStateSet;
    // The triangle's own pointer is a temporary that ends with this statement, so the test counts
    // on the reference renderable to keep its source alive.
    const CRefPtr<CRefRenderable> original = new CRefRenderable(Triangle().get());
    original->SetStateSet(set.get());
    original->SetUserFlag(7);
    original->SetPriority(3);
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(original.get());
    const CRefPtr<CRefRenderable> copy = new CRefRenderable(*original);
    // The copy starts with a reference count of its own. Taking over the original's count, which
    // includes the node's reference, would keep the copy from ever being freed.
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->GetLocalStateSet(), set.get());
    EXPECT_EQ(copy->UserFlag(), 7u);
    EXPECT_EQ(copy->Priority(), 3);
    // The node lists the original and not the copy, so the copy must not claim to be on it.
    EXPECT_EQ(copy->GetSceneNode(), nullptr);
    EXPECT_EQ(copy->GetSource(true), original->GetSource(true));
    node->RemoveAll();
}

TEST_F(RenderableBase, CountsAndBoundsComeFromTheRenderOperation)
{
    const CRefPtr<CPrimitiveRenderable> renderable = Triangle(2.0f);
    // Six indices over three vertices, so that a mix-up of the two counts shows.
    renderable->SetIndexArray(std::vector<unsigned>{0, 1, 2, 2, 1, 0}, true);
    EXPECT_EQ(renderable->GetVertexCount(), 3u);
    EXPECT_EQ(renderable->GetIndexCount(), 6u);
    const CBox3<float> box = renderable->ComputeBoundingBoxImpl();
    EXPECT_EQ(box.Min, CVec3f(0, 0, 2));
    EXPECT_EQ(box.Max, CVec3f(1, 1, 2));
}

TEST_F(RenderableBase, TheViewDistanceIsMeasuredFromTheNodesBoxCentre)
{
    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
    node->AddRenderable(renderable.get());
    EXPECT_EQ(renderable->GetViewSqrDistance({}), std::numeric_limits<double>::max()) << "an empty box";
    renderable->SetVertexArray(std::vector<CVec3f>{{0, 0, 0}, {2, 4, 6}}, true);
    // The points are set after the node has already answered with an empty box, so the node must
    // notice the change. The box from (0, 0, 0) to (2, 4, 6) has its centre at (1, 2, 3), and from
    // (1, 2, 0) only z differs, by 3, which gives 9.
    EXPECT_DOUBLE_EQ(renderable->GetViewSqrDistance({1, 2, 0}), 9.0);
    node->RemoveAll();
}

TEST_F(RenderableBase, DrawingPushesTheNodesWorldTransformAroundTheDraw)
{
    test::CDrawRecordingDevice device(m_backend.Log());
    const CRefPtr<CPrimitiveRenderable> loose = Triangle();
    // The null linker still selects the overload that draws.
    loose->Render(&device, nullptr);
    ASSERT_EQ(device.Draws().size(), 1u);
    EXPECT_TRUE(device.Draws()[0].world.IsIdentity(0.0f)) << "without a node nothing is pushed";
    EXPECT_EQ(device.Draws()[0].vertices.size(), 3u);

    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(loose.get());
    const CMatrix4f place = CMatrix4f::MakeTranslation({5, 6, 7});
    node->SetTransform(place);
    // A scale and a translation do not commute, so a product in the wrong order is caught: one
    // order moves by (5, 6, 7), the other by (10, 12, 14).
    const CMatrix4f before = CMatrix4f::MakeScale({2, 2, 2});
    device.SetWorldMatrix(before);
    loose->Render(&device, nullptr);
    ASSERT_EQ(device.Draws().size(), 2u);
    EXPECT_EQ(device.Draws()[1].world, before * place) << "the node's transform after what was in force";
    // The matrix found before the draw must be back afterwards, or the next renderable would be
    // placed by this one's node.
    EXPECT_EQ(device.GetWorldMatrix(), before) << "popped again";
    node->RemoveAll();
}

TEST_F(RenderableBase, AReferenceChainDrawsTheFinalSourceUnderItsOwnNode)
{
    test::CDrawRecordingDevice device(m_backend.Log());
    const CRefPtr<CPrimitiveRenderable> source = Triangle();
    source->SetPriority(9);
    const CRefPtr<CStateSet> sourceSet = new CStateSet;
    source->SetStateSet(sourceSet.get());
    const CRefPtr<CRefRenderable> middle = new CRefRenderable(source.get());
    // A reference to a reference: priority, state set, primitive type and counts must come through
    // both steps from the triangle at the end.
    const CRefPtr<CRefRenderable> outer = new CRefRenderable(middle.get());
    EXPECT_EQ(outer->Priority(), 9);
    // False asks for the direct source, true follows the chain to the renderable that holds the
    // geometry.
    EXPECT_EQ(outer->GetSource(false), middle.get());
    EXPECT_EQ(outer->GetSource(true), source.get());
    EXPECT_EQ(outer->GetStateSet(), sourceSet.get());
    const CRefPtr<CStateSet> local = new CStateSet;
    outer->SetStateSet(local.get());
    EXPECT_EQ(outer->GetStateSet(), local.get()) << "the local set hides the source's";
    EXPECT_EQ(outer->GetLocalStateSet(), local.get());
    EXPECT_EQ(outer->PrimitiveType(), OT_TRIANGLE_LIST);
    EXPECT_EQ(outer->GetVertexCount(), 3u);
    // Set through the base class, where a caller that holds a plain CRenderable would do it; the
    // triangle that is really drawn must keep its type.
    static_cast<CRenderable*>(outer.get())->SetPrimitiveType(OT_POINT_LIST);
    EXPECT_EQ(source->PrimitiveType(), OT_TRIANGLE_LIST) << "the source's type is the one drawn";

    outer->Render(&device, nullptr);
    EXPECT_TRUE(device.Draws().empty()) << "nothing without a node";
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(outer.get());
    node->SetTransform(CMatrix4f::MakeTranslation({0, 0, 4}));
    outer->Render(&device);
    EXPECT_TRUE(device.Draws().empty()) << "only the pool's draw with a linker draws";
    outer->Render(&device, nullptr);
    ASSERT_EQ(device.Draws().size(), 1u);
    // The source is on no node, so this translation can come only from the node of the outer
    // reference.
    EXPECT_EQ(device.Draws()[0].world, CMatrix4f::MakeTranslation({0, 0, 4}));
    // The lambda is called on the spot to fill a render operation straight from the triangle,
    // which gives the vertices to expect without going through the chain.
    EXPECT_EQ(device.Draws()[0].vertices, test::FetchDrawnVertices([&] {
                  CRenderOperation operation;
                  source->GetRenderOperation(operation);
                  return operation;
              }()));
    node->RemoveAll();
}

// The least a batch can be: it only reports a reference transform. Its render operation stays
// empty because the test asks for matrices and never draws it.
class CTestBatch : public CBatchRenderable
{
public:
    explicit CTestBatch(const CMatrix4f& reference) : m_reference(reference) { }
    const CMatrix4f* GetRefTransform() const override { return &m_reference; }
    void GetRenderOperation(CRenderOperation&) const override { }

private:
    // A copy, because the test passes a temporary matrix and GetRefTransform hands out a pointer
    // that must stay valid as long as the batch.
    CMatrix4f m_reference;
};

// A batch keeps its vertices where its reference transform put them: a reference renderable
// first undoes that, then applies its own node's transform.
TEST_F(RenderableBase, AReferenceToABatchUndoesTheBatchTransformFirst)
{
    const CRefPtr<CTestBatch> batch = new CTestBatch(CMatrix4f::MakeTranslation({10, 0, 0}));
    const CRefPtr<CRefRenderable> reference = new CRefRenderable(batch.get());
    EXPECT_TRUE(reference->IsBatchRenderable());
    const CVec3f baked(11, 2, 3); // the source vertex (1, 2, 3) as the batch holds it
    EXPECT_EQ(reference->GetWorldTransform(nullptr)->TransformPoint(baked), CVec3f(1, 2, 3)) << "without a node";

    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(reference.get());
    node->SetTransform(CMatrix4f::MakeScale({2, 2, 2}));
    // Undoing the shift by 10 turns (11, 2, 3) into (1, 2, 3), and the scale then makes it (2, 4,
    // 6). In the other order the result would be (12, 4, 6).
    EXPECT_EQ(reference->GetWorldTransform(nullptr)->TransformPoint(baked), CVec3f(2, 4, 6));

    const CRefPtr<CRefRenderable> plain = new CRefRenderable(Triangle().get());
    EXPECT_TRUE(plain->GetWorldTransform(nullptr)->IsIdentity(0.0f)) << "the identity without a node";
    node->RemoveAll();
}

TEST_F(RenderableBase, AReferenceRenderableNeedsASource)
{
    // The constructor has to refuse null itself, since type, counts and geometry are all asked of
    // the source later.
    EXPECT_THROW(CRefRenderable(nullptr), CErrorException);
}

} // namespace
} // namespace kbe
