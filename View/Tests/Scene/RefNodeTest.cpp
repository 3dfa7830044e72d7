// Reference nodes and the visitors that keep a reference group's mirror: what a mirror
// follows of its source, which reference kind each source child gets, nesting, and the
// refusal of a mirror that would show itself without end.

#include "Support/LogCapture.h"
#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GRefChildVisitors.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GRefVectorGraphics2D.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GText3DNode.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GVectorText2D.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CMade;
using test::CTestRenderable;

// A node without a transform gives a default vector, so this cannot tell a missing transform from
// one with that same translation. A test for which the difference matters has to look at
// GetTransform itself.
CVec3f PlaceOf(CSceneNode& node)
{
    const CMatrix4f* local = node.GetTransform();
    return local ? local->GetTranslation() : CVec3f();
}

/// The sources of a mirror's reference renderables, in order.
std::vector<CRenderable*> SourcesOf(const CRefVisualNode& mirror)
{
    // The cast below is unchecked, so call this only for mirrors whose renderables are all
    // CRefRenderable objects. The order is kept because the tests compare whole lists.
    std::vector<CRenderable*> sources;
    for (std::uint32_t i = 0; i < mirror.GetRenderableCount(); ++i)
        sources.push_back(static_cast<CRefRenderable*>(mirror.GetRenderable(i))->GetSource(false));
    return sources;
}

/// The source a mirror child shows; null for anything else.
CSceneNode* SourceOf(CSceneNode* child)
{
    // The reference kinds are tried one after another, each with its own GetSource. A null child
    // fails every cast and gives null as well.
    if (auto* visual = dynamic_cast<CRefVisualNode*>(child))
        return visual->GetSource();
    if (auto* group = dynamic_cast<CRefGroupNode*>(child))
        return group->GetSource();
    if (auto* screen = dynamic_cast<CRefAutoTransformNode*>(child))
        return screen->GetSource();
    return nullptr;
}

// Gives one entry per child, in order. A child of another kind leaves a null in its place instead
// of being skipped, so a comparison with the expected sources fails visibly.
std::vector<CSceneNode*> MirroredSources(const CGroupNode& mirror)
{
    std::vector<CSceneNode*> sources;
    for (std::uint32_t i = 0; i < mirror.NumChildren(); ++i)
        sources.push_back(SourceOf(mirror.GetChild(i)));
    return sources;
}

TEST(RefVisualNode, FollowsTheSourcesTransformUntilItsOwnIsSet)
{
    const CRefPtr<CVisualNode> source = new CVisualNode;
    source->SetPosition({1, 2, 3});
    const CRefPtr<CRefVisualNode> follower = new CRefVisualNode(source.get(), false, false);
    // The overload with a matrix gives the mirror its own place from the start; the source's
    // position (1, 2, 3) never shows in it.
    const CRefPtr<CRefVisualNode> placed =
        new CRefVisualNode(source.get(), CMatrix4f::MakeTranslation({9, 9, 9}), false, false);
    EXPECT_EQ(PlaceOf(*follower), CVec3f(1, 2, 3));
    EXPECT_TRUE(follower->IsSyncTransform());
    EXPECT_FALSE(placed->IsSyncTransform()) << "its own matrix ends the following at once";

    source->SetPosition({4, 5, 6});
    EXPECT_EQ(PlaceOf(*follower), CVec3f(4, 5, 6));
    EXPECT_EQ(PlaceOf(*placed), CVec3f(9, 9, 9));

    // Setting a position on the mirror ends the following for good: the source's later move to (0,
    // 0, 1) leaves it at (7, 7, 7).
    follower->SetPosition({7, 7, 7});
    EXPECT_FALSE(follower->IsSyncTransform());
    source->SetPosition({0, 0, 1});
    EXPECT_EQ(PlaceOf(*follower), CVec3f(7, 7, 7));

    const CRefPtr<CVisualNode> still = new CVisualNode;
    const CRefPtr<CRefVisualNode> unplaced = new CRefVisualNode(still.get(), false, false);
    // Read directly and not through PlaceOf, which would turn the null into a vector. Code that
    // reads a mirror's transform has to expect null.
    EXPECT_EQ(unplaced->GetTransform(), nullptr) << "a source without a transform gives none";
}

TEST(RefVisualNode, MirrorsRenderablesAddedAndRemovedExactly)
{
    const CRefPtr<CVisualNode> source = new CVisualNode;
    const CRefPtr<CRenderable> first = new CTestRenderable;
    source->AddRenderable(first.get());
    const CRefPtr<CRefVisualNode> mirror = new CRefVisualNode(source.get(), false, false);
    EXPECT_EQ(SourcesOf(*mirror), std::vector<CRenderable*>{first.get()});
    // The reference renderable belongs to the mirror's node, not to the source's, although it
    // shows a renderable of the source.
    EXPECT_EQ(mirror->GetRenderable(0)->GetSceneNode(), mirror.get());

    // The local references keep the renderables alive after the source lets go of them, so the
    // pointers compared below stay valid.
    const CRefPtr<CRenderable> second = new CTestRenderable;
    const CRefPtr<CRenderable> third = new CTestRenderable;
    source->AddRenderable(second.get());
    source->AddRenderable(third.get());
    // Takes out the middle one of three. A mirror that dropped its first or last entry instead of
    // the matching one would not end with first and third.
    source->RemoveRenderable(second.get());
    EXPECT_EQ(SourcesOf(*mirror), (std::vector<CRenderable*>{first.get(), third.get()}));

    const CRefPtr<CRenderable> own = new CTestRenderable;
    mirror->AddRenderable(own.get());
    // Adding, removing and clearing on the mirror itself have no effect. Its two entries, for
    // first and third, must survive all three calls.
    mirror->RemoveRenderable(mirror->GetRenderable(0));
    mirror->RemoveAll();
    EXPECT_EQ(mirror->GetRenderableCount(), 2u) << "the mirror changes only with its source";

    source->RemoveAll();
    EXPECT_EQ(mirror->GetRenderableCount(), 0u);
}

// Runs all four combinations, which shows that the two options work independently and that neither
// switches on the other.
TEST(RefVisualNode, FollowsVisibilityAndPriorityOnlyWhenAsked)
{
    struct Case
    {
        bool syncVisibility;
        bool syncPriority;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::to_string(c.syncVisibility) + std::to_string(c.syncPriority));
        const CRefPtr<CVisualNode> source = new CVisualNode;
        // The mirror's priority is read from its first renderable, so the source needs one before
        // the mirror is looked at.
        source->AddRenderable(new CTestRenderable);
        const CRefPtr<CRefVisualNode> mirror = new CRefVisualNode(source.get(), c.syncVisibility, c.syncPriority);
        EXPECT_EQ(mirror->IsSyncVisibility(), c.syncVisibility);
        EXPECT_EQ(mirror->IsSyncPriority(), c.syncPriority);
        // Both changes come after the mirror was made, so they test following and not a copy taken
        // at construction.
        source->SetVisible(false);
        source->SetPriority(42);
        EXPECT_EQ(mirror->IsVisible(), !c.syncVisibility);
        // Comparing with the flag checks both directions: without the option, a mirror that took
        // over 42 fails as well.
        EXPECT_EQ(mirror->GetRenderable(0)->Priority() == 42, c.syncPriority);
    }
}

// The source is set up completely before the mirror is made, so this covers what construction
// takes over. Whether later changes follow is not checked here.
TEST(RefVisualNode, TakesTheSourcesTagFlagsAndSettingsAndNeedsASource)
{
    const CRefPtr<CVisualNode> source = new CVisualNode;
    source->SetID(77);
    source->AddFlag(SNF_OVERLAY);
    source->SetTempNodeType(1);
    source->SetLodEvalMethod(CVisualNode::LEM_LINES);
    const CRefPtr<CRefVisualNode> mirror = new CRefVisualNode(source.get(), false, false);
    EXPECT_EQ(mirror->GetID(), 77);
    EXPECT_EQ(mirror->Flags(), source->Flags());
    EXPECT_EQ(mirror->GetTempNodeType(), 1u);
    EXPECT_EQ(mirror->GetLodEvalMethod(), CVisualNode::LEM_LINES);
    // The reference pointer around the new node releases it should the constructor not throw, so a
    // failing test does not leak it.
    EXPECT_THROW(CRefPtr<CRefVisualNode>(new CRefVisualNode(nullptr, false, false)), CErrorException);
}

TEST(RefVisualNode, AMirrorIsNotLeftObservingAfterItGoes)
{
    const CRefPtr<CVisualNode> source = new CVisualNode;
    {
        const CRefPtr<CRefVisualNode> mirror = new CRefVisualNode(source.get(), false, false);
        // One reference is the local pointer and the other is the mirror's. Observing adds no
        // count of its own.
        EXPECT_EQ(source->GetRefCount(), 2) << "the mirror keeps its source";
        EXPECT_EQ(source->GetObserverCount(), 1u);
        // The copy shows the same source without registering, so the observer count stays 1.
        // Changes to the source therefore do not reach the copy.
        const CRefPtr<CRefVisualNode> copy = new CRefVisualNode(*mirror);
        EXPECT_EQ(copy->GetSource(), source.get());
        EXPECT_EQ(source->GetObserverCount(), 1u) << "a copy does not observe";
    }
    EXPECT_EQ(source->GetObserverCount(), 0u);
    // Changing the source once the mirror is gone would call into a destroyed object if the mirror
    // were still registered. There is nothing to compare; the call just has to return.
    source->AddRenderable(new CTestRenderable);
}

/// A source group holding a visual node and a group with a visual node of its own.
class RefGroupNode : public ::testing::Test
{
protected:
    // The members are initialised before this body runs, so the nodes exist. The order fixes the
    // indices the tests use: child 0 is the visual node and child 1 the inner group.
    RefGroupNode()
    {
        m_source->AddChild(m_visual.get());
        m_source->AddChild(m_inner.get());
        m_inner->AddChild(m_innerVisual.get());
    }

    CRefPtr<CGroupNode> m_source = new CGroupNode;
    CRefPtr<CVisualNode> m_visual = new CVisualNode;
    CRefPtr<CGroupNode> m_inner = new CGroupNode;
    CRefPtr<CVisualNode> m_innerVisual = new CVisualNode;
    // Collects log messages for the whole test, so a test with several parts clears it between
    // them to count each part alone.
    test::CLogCapture m_logs;
};

TEST_F(RefGroupNode, MirrorsNestedGroupsRecursivelyAndFollowsTheirChanges)
{
    const CRefPtr<CRefGroupNode> mirror = new CRefGroupNode(m_source.get(), false, false);
    ASSERT_EQ(MirroredSources(*mirror), (std::vector<CSceneNode*>{m_visual.get(), m_inner.get()}));
    EXPECT_NE(dynamic_cast<CRefVisualNode*>(mirror->GetChild(0)), nullptr);
    // The pointer stays usable throughout the test because m_inner stays in the source, and its
    // mirror with it.
    auto* innerMirror = dynamic_cast<CRefGroupNode*>(mirror->GetChild(1));
    ASSERT_NE(innerMirror, nullptr);
    EXPECT_EQ(MirroredSources(*innerMirror), std::vector<CSceneNode*>{m_innerVisual.get()});

    const CRefPtr<CVisualNode> added = new CVisualNode;
    // The change happens one level down. The inner mirror follows its own source group, so the
    // outer mirror need not be rebuilt.
    m_inner->AddChild(added.get());
    EXPECT_EQ(MirroredSources(*innerMirror), (std::vector<CSceneNode*>{m_innerVisual.get(), added.get()}));
    m_source->RemoveChild(m_visual.get());
    EXPECT_EQ(MirroredSources(*mirror), std::vector<CSceneNode*>{m_inner.get()});
    m_inner->Clear();
    EXPECT_EQ(innerMirror->NumChildren(), 0u);

    const CRefPtr<CVisualNode> own = new CVisualNode;
    // Both calls report success although nothing changes. A caller cannot tell from the result
    // that a mirror ignored the edit.
    EXPECT_TRUE(mirror->AddChild(own.get()));
    EXPECT_TRUE(mirror->RemoveChild(mirror->GetChild(0)));
    mirror->Clear();
    EXPECT_EQ(mirror->NumChildren(), m_source->NumChildren()) << "the host's edits change nothing";
}

TEST_F(RefGroupNode, FollowsTheSourcesVisibilityAndTransformByOption)
{
    m_source->SetPosition({1, 0, 0});
    const CRefPtr<CRefGroupNode> follower = new CRefGroupNode(m_source.get(), true, false);
    const CRefPtr<CRefGroupNode> apart = new CRefGroupNode(m_source.get(), false, false);
    m_source->SetVisible(false);
    m_source->SetPosition({2, 0, 0});
    EXPECT_FALSE(follower->IsVisible());
    // The visibility option is handed on to the mirrors of the children: child 0 follows m_visual,
    // which is affected here only through its group.
    EXPECT_FALSE(follower->GetChild(0)->IsVisible()) << "the mirror children follow their own sources";
    EXPECT_TRUE(apart->IsVisible());
    EXPECT_EQ(PlaceOf(*follower), CVec3f(2, 0, 0));
    follower->SetPosition({5, 0, 0});
    EXPECT_FALSE(follower->IsSyncTransform());
    m_source->SetPosition({3, 0, 0});
    EXPECT_EQ(PlaceOf(*follower), CVec3f(5, 0, 0));
}

TEST_F(RefGroupNode, EachKindOfChildGetsItsReferenceKind)
{
    const CRefPtr<CRefGroupNode> reference = new CRefGroupNode(m_inner.get(), false, false);
    const CRefPtr<CGroupNode> source = new CGroupNode;
    // Made while the source is still empty, so each child below arrives as a change, and its index
    // in the mirror is its order of adding.
    const CRefPtr<CRefGroupNode> mirror = new CRefGroupNode(source.get(), false, false);

    const CRefPtr<CSceneNode> text = new CMade<CText3DNode>;
    source->AddChild(text.get());
    EXPECT_NE(dynamic_cast<CRefVisualNode*>(mirror->GetChild(0)), nullptr) << "3D text";
    const CRefPtr<CVectorText2D> label = new CMade<CVectorText2D>;
    source->AddChild(label.get());
    ASSERT_EQ(mirror->NumChildren(), 2u);
    const auto* labelMirror = dynamic_cast<CRefVectorGraphics2D*>(mirror->GetChild(1));
    ASSERT_NE(labelMirror, nullptr) << "2D text is mirrored as a 2D figure";
    EXPECT_EQ(labelMirror->GetSource(), label.get());
    // The added node is itself a mirror of m_inner. The new mirror has to name that reference
    // group as its source, or removing it from the source later would find no match.
    source->AddChild(reference.get());
    ASSERT_EQ(mirror->NumChildren(), 3u);
    EXPECT_EQ(SourceOf(mirror->GetChild(2)), reference.get()) << "a reference group, not its own source";
    const CRefPtr<CAutoTransformNode> screen = new CMade<CAutoTransformNode>;
    source->AddChild(screen.get());
    ASSERT_EQ(mirror->NumChildren(), 4u);
    EXPECT_EQ(SourceOf(mirror->GetChild(3)), screen.get()) << "an auto-transform node";

    // m_visual is not a child of this source, so no mirror child may match. Visiting all four must
    // neither report a result nor remove anything.
    CRmvChildVisitor unmatched(mirror.get(), m_visual.get());
    for (std::uint32_t i = 0; i < mirror->NumChildren(); ++i) {
        mirror->GetChild(i)->AcceptVisitor(&unmatched);
        EXPECT_FALSE(unmatched.GetResult());
    }
    EXPECT_EQ(mirror->NumChildren(), 4u);
    source->RemoveChild(label.get());
    EXPECT_EQ(mirror->NumChildren(), 3u) << "the text's mirror leaves with it";
}

// The kinds of other families come through their makers: made on adding, found on removal.
TEST_F(RefGroupNode, KindsOfOtherFamiliesAreMadeByTheirMakers)
{
    // A maker has two halves that must agree: make builds the mirror child when a source child is
    // added, and sourceOf names the source of such a child so that it can be found on removal.
    CRefNodeMaker maker;
    maker.make = [](CSceneNode* source, bool visibility, bool priority) -> CSceneNode* {
        return new CRefGroupNode(static_cast<CGroupNode*>(source), visibility, priority);
    };
    // SourceOf works here because make returns a CRefGroupNode, one of the kinds it knows.
    maker.sourceOf = [](CSceneNode* reference) -> CSceneNode* { return SourceOf(reference); };
    // Makers are set through static calls and shared by all mirrors, so the installed one is kept
    // and put back at the end. Otherwise later tests would get this test's maker.
    const CRefNodeMaker installed = CAddChildVisitor::GetRefNodeMaker(RNK_AUTO_TRANSFORM);
    CAddChildVisitor::SetRefNodeMaker(RNK_AUTO_TRANSFORM, maker);

    const CRefPtr<CRefGroupNode> mirror = new CRefGroupNode(m_source.get(), false, false);
    const CRefPtr<CSceneNode> autoTransform = new CMade<CAutoTransformNode>;
    m_source->AddChild(autoTransform.get());
    // The fixture's two children and the new one make 3; removal brings the count back to 2 only
    // if sourceOf leads to the right mirror child.
    EXPECT_EQ(mirror->NumChildren(), 3u);
    m_source->RemoveChild(autoTransform.get());
    EXPECT_EQ(mirror->NumChildren(), 2u);
    CAddChildVisitor::SetRefNodeMaker(RNK_AUTO_TRANSFORM, installed);
}

// A reference group placed inside what it shows would show itself again inside every copy
// of itself: the mirror refuses the child that leads back to it, and says so.
TEST_F(RefGroupNode, AMirrorThatWouldShowItselfIsRefused)
{
    const std::wstring refused = L"A reference group cannot mirror a node that holds or shows the reference group "
                                 L"itself; the node is not mirrored.";
    {
        SCOPED_TRACE("inside its own source");
        const CRefPtr<CRefGroupNode> mirror = new CRefGroupNode(m_source.get(), false, false);
        // The source now has three children while its mirror keeps two, so the counts of a mirror
        // and its source may differ after a refusal.
        m_source->AddChild(mirror.get());
        EXPECT_EQ(MirroredSources(*mirror), (std::vector<CSceneNode*>{m_visual.get(), m_inner.get()}));
        EXPECT_EQ(m_logs.Count(refused, LL_FAILED_OPERATION), 1);
        // The source holds the mirror as a child and the mirror holds its source. Removing it
        // breaks that ring, so both can be freed, and gives the next part the source with its two
        // children again.
        m_source->RemoveChild(mirror.get());
    }
    {
        SCOPED_TRACE("deeper inside its source");
        m_logs.Clear();
        const CRefPtr<CRefGroupNode> mirror = new CRefGroupNode(m_source.get(), false, false);
        m_inner->AddChild(mirror.get());
        EXPECT_EQ(m_logs.Count(refused, LL_FAILED_OPERATION), 1);
        // The refusal happens in the mirror of m_inner, which is child 1. It keeps its one entry
        // for m_innerVisual and gets none for the outer mirror.
        EXPECT_EQ(dynamic_cast<CRefGroupNode*>(mirror->GetChild(1))->NumChildren(), 1u);
        m_inner->RemoveChild(mirror.get());
    }
    {
        SCOPED_TRACE("through another mirror");
        m_logs.Clear();
        // The source holds a mirror of a group; that group takes a mirror of the source.
        const CRefPtr<CGroupNode> other = new CGroupNode;
        // The ring has no direct link: the source shows the other group through this reference,
        // and the other group receives a mirror of the source. Looking only for the mirror among
        // its source's own children would miss it.
        m_source->AddChild(new CRefGroupNode(other.get(), false, false));
        const CRefPtr<CRefGroupNode> mirror = new CRefGroupNode(m_source.get(), false, false);
        other->AddChild(mirror.get());
        // More than one mirror follows the other group, so several may refuse the same child. The
        // test asks for at least one message and leaves the number open.
        EXPECT_GE(m_logs.Count(refused, LL_FAILED_OPERATION), 1);
        // The source and its mirror hold each other through the other group.
        other->RemoveChild(mirror.get());
    }
}

} // namespace
} // namespace kbe
