// Group nodes: children and their links, the events of structural changes, what passes down
// the hierarchy, search by id and tag pointer, and the refusal of cycles.

#include "Support/TestSceneNodes.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GScene.h>
#include <Brannick/GSpatialIndex.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

using test::CEventRecorder;
using test::CTestSceneNode;

using Codes = std::vector<unsigned int>;

// An index that takes every node and remembers what it was asked.
class CRecordingIndex : public CSpatialIndex
{
public:
    bool AddChild(CSceneNode* node) override
    {
        added.push_back(node);
        return true;
    }
    bool RemoveChild(CSceneNode* node) override
    {
        removed.push_back(node);
        return true;
    }
    std::uint64_t GetManageredMemBytes() const override { return 0; }

    std::vector<CSceneNode*> added;
    std::vector<CSceneNode*> removed;
};

class GroupNode : public ::testing::Test
{
protected:
    // The fixture's own CRefPtr counts as one reference to each node, which is the baseline for
    // the reference counts checked below.
    CRefPtr<CGroupNode> m_group = new CGroupNode;
    CRefPtr<CTestSceneNode> m_a = new CTestSceneNode;
    CRefPtr<CTestSceneNode> m_b = new CTestSceneNode;
};

TEST_F(GroupNode, ChildrenKeepTheirOrderAndTheirLinks)
{
    m_group->AddChild(m_a.get());
    m_group->AddChild(m_b.get());
    // A null child is refused with false rather than an exception, and the count of two that
    // follows shows that it left no empty slot.
    EXPECT_FALSE(m_group->AddChild(nullptr));
    ASSERT_EQ(m_group->NumChildren(), 2u);
    EXPECT_EQ(m_group->GetChild(0), m_a.get());
    EXPECT_EQ(m_group->GetChild(1), m_b.get());
    EXPECT_EQ(m_group->GetChild(2), nullptr);
    EXPECT_EQ(m_group->GetChild(1000), nullptr);
    EXPECT_EQ(m_a->GetParent(), m_group.get());
    EXPECT_EQ(m_a->GetRefCount(), 2) << "the group holds a reference";

    EXPECT_TRUE(m_group->RemoveChild(m_a.get()));
    // The second removal finds no such child and reports false, and the count of 1 below shows
    // that it doesn't release the reference twice.
    EXPECT_FALSE(m_group->RemoveChild(m_a.get()));
    EXPECT_EQ(m_a->GetParent(), nullptr);
    EXPECT_EQ(m_a->GetRefCount(), 1);
    EXPECT_EQ(m_group->GetChild(0), m_b.get());
}

TEST_F(GroupNode, AddingANodeOfAnotherGroupMovesIt)
{
    const CRefPtr<CGroupNode> other = new CGroupNode;
    other->AddChild(m_a.get());
    // The recorders start after the node has joined the other group, so that only events of the
    // move itself are counted.
    CEventRecorder otherEvents(*other);
    CEventRecorder childEvents(*m_a);
    CEventRecorder events(*m_group);

    m_group->AddChild(m_a.get());
    EXPECT_EQ(other->NumChildren(), 0u);
    EXPECT_EQ(m_group->NumChildren(), 1u);
    EXPECT_EQ(m_a->GetParent(), m_group.get());
    EXPECT_EQ(otherEvents.Count(SNE_REMOVED), 1);
    EXPECT_EQ(events.Count(SNE_ADDED), 1);
    EXPECT_EQ(events.Events().back().code, SNE_ADDED) << "the new group tells last";
    EXPECT_EQ(events.Events().back().data, m_a.get());
    // A move is a removal and an addition, and either could dirty the box; the count of one pins
    // that the two together do it once.
    EXPECT_EQ(childEvents.Count(SNE_BOUNDING_BOX_DIRTY), 1) << "the transform is dirtied once";
}

TEST_F(GroupNode, AddingAChildToItsOwnParentAgainPutsItLast)
{
    m_group->AddChild(m_a.get());
    m_group->AddChild(m_b.get());
    m_group->AddChild(m_a.get());
    ASSERT_EQ(m_group->NumChildren(), 2u);
    EXPECT_EQ(m_group->GetChild(0), m_b.get());
    EXPECT_EQ(m_group->GetChild(1), m_a.get());
    EXPECT_EQ(m_a->GetParent(), m_group.get());
}

TEST_F(GroupNode, ClearSendsOneEventAndUnlinksEveryChild)
{
    CRecordingIndex index;
    m_group->SetSpatialIndex(&index);
    const CRefPtr<CGroupNode> inner = new CGroupNode;
    const CRefPtr<CTestSceneNode> deep = new CTestSceneNode;
    inner->AddChild(deep.get());
    m_group->AddChild(m_a.get());
    m_group->AddChild(inner.get());
    m_group->AddChild(m_b.get());
    // The link is set directly on the grandchild, so that finding it null after Clear() proves
    // that the unlinking went below the inner group.
    deep->SetSpatialIndex(&index);
    CEventRecorder events(*m_group);

    m_group->Clear();
    EXPECT_EQ(events.Count(SNE_ALL_REMOVED), 1);
    EXPECT_EQ(events.Count(SNE_REMOVED), 0);
    EXPECT_EQ(m_group->NumChildren(), 0u);
    for (CSceneNode* child : {static_cast<CSceneNode*>(m_a.get()), static_cast<CSceneNode*>(inner.get()),
                              static_cast<CSceneNode*>(m_b.get())}) {
        EXPECT_EQ(child->GetParent(), nullptr);
        EXPECT_EQ(child->GetSpatialIndex(), nullptr);
    }
    EXPECT_EQ(deep->GetSpatialIndex(), nullptr) << "a group child's descendants are unlinked too";
    // Three is the number of direct children; a removal call for the grandchild as well would make
    // it four.
    EXPECT_EQ(index.removed.size(), 3u);
}

// A copy holds the children of the group copied from, which stay that group's: neither the
// copy's end nor its assignment may unlink them, while the children a group assigned to lets
// go are unlinked as Clear() would.
TEST_F(GroupNode, CopiesLeaveTheChildrenOfTheOriginalLinked)
{
    CRecordingIndex index;
    m_group->SetSpatialIndex(&index);
    m_group->AddChild(m_a.get());
    {
        const CRefPtr<CGroupNode> copy = new CGroupNode(*m_group);
        EXPECT_EQ(copy->GetChild(0), m_a.get());
    }
    EXPECT_EQ(m_a->GetParent(), m_group.get());
    EXPECT_EQ(m_a->GetSpatialIndex(), &index);
    EXPECT_TRUE(index.removed.empty());

    CRecordingIndex targetIndex;
    const CRefPtr<CGroupNode> target = new CGroupNode;
    target->SetSpatialIndex(&targetIndex);
    // The target needs a child of its own and a separate index, so that what the assignment lets
    // go can be told from what it takes over.
    target->AddChild(m_b.get());
    *target = *m_group;
    EXPECT_EQ(target->NumChildren(), 1u);
    EXPECT_EQ(m_a->GetParent(), m_group.get());
    EXPECT_EQ(m_a->GetSpatialIndex(), &index);
    EXPECT_EQ(m_b->GetParent(), nullptr) << "a child the target let go has no parent left";
    EXPECT_EQ(m_b->GetSpatialIndex(), nullptr);
    EXPECT_EQ(targetIndex.removed, std::vector<CSceneNode*>{m_b.get()});
    EXPECT_TRUE(index.removed.empty());
    // The index is a local and is destroyed before the fixture's group, so the child is taken out
    // while the index can still receive the call.
    m_group->Clear();
}
TEST_F(GroupNode, AChildGoesToTheGroupsSpatialIndex)
{
    CRecordingIndex index;
    m_group->SetSpatialIndex(&index);
    m_group->AddChild(m_a.get());
    EXPECT_EQ(index.added, std::vector<CSceneNode*>{m_a.get()});
    EXPECT_EQ(m_a->GetSpatialIndex(), &index);

    m_group->RemoveChild(m_a.get());
    EXPECT_EQ(index.removed, std::vector<CSceneNode*>{m_a.get()});
    EXPECT_EQ(m_a->GetSpatialIndex(), nullptr);
}

// Adding the group itself or one of its ancestors would make the hierarchy a cycle: every
// walk, box and scene change would then recurse without end.
TEST_F(GroupNode, AGroupRefusesItselfAndItsAncestorsAsChildren)
{
    const CRefPtr<CGroupNode> middle = new CGroupNode;
    const CRefPtr<CGroupNode> bottom = new CGroupNode;
    m_group->AddChild(middle.get());
    middle->AddChild(bottom.get());

    // With the chain m_group, middle, bottom, the three calls try the node itself, the topmost
    // ancestor and the direct parent, so a check of the parent alone wouldn't pass.
    EXPECT_THROW(bottom->AddChild(bottom.get()), CErrorException);
    EXPECT_THROW(bottom->AddChild(m_group.get()), CErrorException);
    EXPECT_THROW(bottom->AddChild(middle.get()), CErrorException);
    EXPECT_EQ(bottom->NumChildren(), 0u);
    // The refusal has to come before the child is unlinked from its old parent, or a failed call
    // would leave the hierarchy changed.
    EXPECT_EQ(middle->GetParent(), m_group.get()) << "a refused child stays where it was";
    EXPECT_EQ(m_group->GetParent(), nullptr);

    // Moving a group under a sibling's subtree is no cycle.
    const CRefPtr<CGroupNode> side = new CGroupNode;
    m_group->AddChild(side.get());
    // The ancestors of bottom are middle and m_group; side is neither, so it may leave m_group and
    // go two levels further down.
    EXPECT_TRUE(bottom->AddChild(side.get()));
}

TEST_F(GroupNode, VisibilityScenePriorityAndTagPassDown)
{
    const CRefPtr<CGroupNode> inner = new CGroupNode;
    inner->AddChild(m_b.get());
    m_group->AddChild(m_a.get());
    m_group->AddChild(inner.get());

    m_group->SetVisible(false);
    EXPECT_FALSE(m_b->IsVisible());
    // Switching the grandchild on by hand while the group is off gives the repeated
    // SetVisible(false) something to change. If the group returned early on an equal value, the
    // node would stay visible.
    m_b->SetVisible(true);
    CEventRecorder groupEvents(*m_group);
    m_group->SetVisible(false);
    EXPECT_EQ(groupEvents.Count(SNE_VISIBILITY_CHANGED), 0) << "the group's own switch did not change";
    EXPECT_FALSE(m_b->IsVisible()) << "the children follow all the same";

    m_group->SetPriority(42);
    EXPECT_EQ(m_a->LastPriority(), 42);
    EXPECT_EQ(m_b->LastPriority(), 42);

    const CRefPtr<CScene> scene = new CScene;
    m_group->SetScene(scene.get());
    EXPECT_EQ(m_b->Scene(), scene.get());
    // The scene reference is a local, released before the fixture's nodes, so the hierarchy is
    // taken out of the scene first.
    m_group->SetScene(nullptr);

    int marker = 0;
    m_group->SetTagRecursively(GObjTag(9, &marker));
    EXPECT_EQ(m_group->GetID(), 9);
    EXPECT_EQ(m_b->Tag().GetPointer(), &marker);
}

TEST_F(GroupNode, SearchByIdAndTagPointerIsDepthFirst)
{
    int marker = 0;
    const CRefPtr<CGroupNode> inner = new CGroupNode;
    const CRefPtr<CTestSceneNode> grandchild = new CTestSceneNode;
    inner->AddChild(grandchild.get());
    m_group->AddChild(inner.get());
    m_group->AddChild(m_a.get());
    // The group gets the same id as its child a, so a search that compared its starting node would
    // return the group.
    m_group->SetID(7);
    grandchild->SetTag(GObjTag(3, &marker));
    m_a->SetTag(GObjTag(7, &marker));

    // The grandchild still has id 3 here, so the walk passes it and goes on to a. Both carry the
    // marker, so the pointer search stops at the grandchild, which lies under the first child.
    EXPECT_EQ(m_group->GetChildRecursivelyById(7), m_a.get());
    EXPECT_EQ(m_group->GetChildRecursivelyByTagPointer(&marker), grandchild.get());
    grandchild->SetID(7);
    EXPECT_EQ(m_group->GetChildRecursivelyById(7), grandchild.get())
        << "a grandchild comes before a later child with the same id";
    EXPECT_EQ(m_group->GetChildRecursivelyById(99), nullptr);

    const CRefPtr<CGroupNode> lone = new CGroupNode;
    lone->SetID(5);
    EXPECT_EQ(lone->GetChildRecursivelyById(5), nullptr) << "the group itself is not compared";
}

} // namespace
} // namespace kbe
