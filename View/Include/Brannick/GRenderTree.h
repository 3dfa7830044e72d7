#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kbe {

class CCamera;
class CRenderable;
class CRenderTree;
class CShaderProgram;

// The nodes of a render tree, from the root down: group, priority level, shader, render
// state, texture states, state-set leaf. Each node caches the state its level stands for,
// taken from the first state set filed under it; a state set files under a node only when
// it draws with that same state, so that sets whose hashes collide never share a node.
// Nodes are kept from frame to frame and marked empty by Clear; the tree owns them all.

/// One state set and the renderables filed with it this frame (not owned).
struct BRANNICK_API CRTStateSetLeaf
{
    std::vector<CRenderable*> renderables;
    /// Held so that the leaf's key, the set's address, stays the set's.
    CRefPtr<CStateSet> stateSet;
};

/// One set of texture states.
struct BRANNICK_API CRenderTexturePass
{
    /// Copied from the first state set filed here, held by reference.
    CStateSet::TextureStateList textureStates;
    /// By state-set address.
    std::unordered_map<std::uint64_t, std::unique_ptr<CRTStateSetLeaf>> leaves;
    bool nonEmpty = false;

    /// Whether a set draws with these texture states.
    bool Matches(const CStateSet& stateSet) const;
};

/// The fixed render state a render-state node stands for: the one list of those fields.
struct BRANNICK_API CRenderStateValues
{
    bool depthTest = true;
    bool depthWrite = true;
    EnFragTestFunc depthFunction = FTF_LESS_EQUAL;
    bool colourWrite = true;
    EnFragTestFunc alphaFunction = FTF_ALWAYS_PASS;
    EnSceneBlendFactor sourceBlend = SBF_ONE;
    EnSceneBlendFactor destinationBlend = SBF_ZERO;
    EnSceneBlendOperation blendOperation = SBO_ADD;
    EnFaceMode faceMode = FM_FRONT;
    EnPolygonMode polygonMode = PM_FILL;
    bool polygonModeOverrideable = true;
    EnPolygonFillPattern fillPattern = PFP_SOLID;
    bool lighting = true;
    bool lightModelTwoSided = false;
    bool fogOverride = false;
    bool clipPlanesEnabled = true;
    EnLogicOperationMode logicMode = LOM_OFF;
    bool lineSmoothing = false;

    static CRenderStateValues From(const CStateSet& stateSet);
    bool operator==(const CRenderStateValues&) const = default;
};

/// One block of fixed render state.
struct BRANNICK_API CRenderStatePass
{
    CRenderStateValues state;
    bool nonEmpty = false;
    /// By texture hash (probed on a collision, see CRenderTree).
    std::unordered_map<std::uint64_t, std::unique_ptr<CRenderTexturePass>> textures;
};

/// One shader state.
struct BRANNICK_API CRenderGpuProgramPass
{
    /// Of the first state set filed here; may be null (the fixed-function pipeline).
    CRefPtr<CShaderProgram> program;
    bool nonEmpty = false;
    /// By render-state hash (probed on a collision).
    std::unordered_map<std::uint64_t, std::unique_ptr<CRenderStatePass>> renderStates;
};

/// The renderables of one priority in one group.
struct BRANNICK_API CRTPriorityLevel
{
    bool nonEmpty = false;
    /// By shader hash (probed on a collision).
    std::unordered_map<std::uint64_t, std::unique_ptr<CRenderGpuProgramPass>> shaders;
};

/// A see-through entry: drawn after the tree part of its group with its whole state set. An
/// entry without a state set (a command stream, which sets its states itself) is drawn as a
/// queue draws it, with no set applied.
struct BRANNICK_API RenderablePass
{
    CRenderable* renderable = nullptr;
    /// No reference held: the entry lasts one frame.
    CStateSet* stateSet = nullptr;
    /// Squared distance to the camera's eye, set by Sort.
    double sqrDistance = 0.0;
};

/// One render group.
struct BRANNICK_API CRTRenderGroup
{
    bool nonEmpty = false;
    std::map<std::int32_t, std::unique_ptr<CRTPriorityLevel>, std::greater<>> priorities;
    std::vector<RenderablePass> seeThrough;
    /// Entries without a state set, in the order filed: drawn before the tree part, where a
    /// queue's order (no set before any set) puts them.
    std::vector<RenderablePass> stateless;
};

/// Counts of what the trees filed and what the tree renderer drew since the last Clear of
/// any tree. Process-wide and unsynchronised: frame thread only.
struct BRANNICK_API CRenderTreeStatistics
{
    std::uint32_t renderablesAdded = 0;
    std::uint32_t texturesFilled = 0;
    std::uint32_t renderStatesFilled = 0;
    std::uint32_t shadersFilled = 0;
    std::uint32_t prioritiesFilled = 0;
    std::uint32_t renderablesDrawn = 0;
    std::uint32_t texturePasses = 0;
    std::uint32_t renderStatePasses = 0;
    std::uint32_t shaderPasses = 0;
};

/// Walks a render tree, one visit per node level. The visitor keeps a cursor at every level,
/// so that a walk stopped by a visit that answers false goes on from the same place at the
/// next walk with this visitor: on its way down it visits again the program, render-state,
/// texture and state-set passes above that place, so the device state is whole again before
/// the next renderable. The range walked is begin group included, end group excluded.
///
/// Owned by its user; frame thread only.
class BRANNICK_API CRenderTreeVisitor
{
public:
    static constexpr std::uint32_t DEFAULT_RENDER_GROUP_ID = 0;
    /// The priority cursor's "no level" value, one above the smallest 32-bit value.
    static constexpr std::int32_t DEFAULT_RENDER_PRIORIY_ID = -2147483647;
    static constexpr std::int32_t DEFAULT_RENDER_TRANSPARENT = 0;
    static constexpr std::int32_t DEFAULT_SHADER_GROUP_HASH = -1;
    /// The hash cursors' "no node" value.
    static constexpr std::uint64_t DEFAULT_GROUP_HASH = ~std::uint64_t(0);
    static constexpr std::uint32_t DEFAULT_RENDERABLE_INDEX = 0;

    /// What the walks since the last Reset went through.
    struct VisitCounts
    {
        std::uint32_t groups = 0;
        std::uint32_t priorities = 0;
        std::uint32_t shaders = 0;
        std::uint32_t renderStates = 0;
        std::uint32_t textures = 0;
        std::uint32_t renderables = 0;
        std::uint32_t stateSets = 0;
    };

    CRenderTreeVisitor() = default;
    virtual ~CRenderTreeVisitor() = default;

    /// A see-through entry, or an entry without a state set; false stops the walk after the
    /// entry.
    virtual bool Visit(RenderablePass* entry) = 0;
    /// A renderable of a leaf; false stops the walk after it.
    virtual bool Visit(CRenderable* renderable) = 0;
    /// The state set of the leaf whose renderables follow.
    virtual void Visit(CRefPtr<CStateSet>& stateSet) = 0;
    virtual void Visit(const CRenderTexturePass& pass) = 0;
    virtual void Visit(const CRenderStatePass& pass) = 0;
    virtual void Visit(const CRenderGpuProgramPass& pass) = 0;
    virtual void OnRenderGroupBegin(std::uint32_t group) = 0;
    virtual void OnRenderGroupEnd(std::uint32_t group) = 0;
    /// Called by the tree as a walk begins: complete becomes true and the tree is recorded.
    virtual void Prepare(CRenderTree* tree);

    /// Back to the start of a frame: every cursor, the counters, the trace and the
    /// renderables-only switch. The group range stays.
    void Reset();

    void SetBeginRenderGroupId(std::int32_t id) { m_beginGroup = id; }
    std::int32_t GetBeginRenderGroupId() const { return m_beginGroup; }
    void SetEndRenderGroupId(std::int32_t id) { m_endGroup = id; }
    std::int32_t GetEndRenderGroupId() const { return m_endGroup; }

    /// Whether the last walk reached the end of the range.
    bool IsComplete() const { return m_complete; }
    const VisitCounts& GetVisitCounts() const { return m_counts; }
    std::uint32_t GetGroupCursor() const { return m_groupCursor; }
    std::int32_t GetPriorityCursor() const { return m_priorityCursor; }
    /// On: every shader node walked logs "Priority " and the priority at LL_INVALID_ARGUMENT.
    void SetTrace(bool on) { m_trace = on; }
    bool GetTrace() const { return m_trace; }

protected:
    /// On: the walk visits renderables only (see-through entries as their renderable).
    void SetRenderablesOnly(bool on) { m_renderablesOnly = on; }
    CRenderTree* GetTree() const { return m_tree; }

private:
    friend class CRenderTree;

    bool m_renderablesOnly = false;
    std::uint32_t m_groupCursor = DEFAULT_RENDER_GROUP_ID;
    std::int32_t m_priorityCursor = DEFAULT_RENDER_PRIORIY_ID;
    std::int32_t m_seeThroughIndex = -1;
    /// The next entry without a state set.
    std::uint32_t m_statelessIndex = 0;
    std::uint64_t m_shaderCursor = DEFAULT_GROUP_HASH;
    std::uint64_t m_renderStateCursor = DEFAULT_GROUP_HASH;
    std::uint64_t m_textureCursor = DEFAULT_GROUP_HASH;
    std::uint32_t m_leafIndex = DEFAULT_RENDERABLE_INDEX;
    std::int32_t m_beginGroup = 0;
    std::int32_t m_endGroup = INT32_MAX;
    std::uint64_t m_leafCursor = 0;
    bool m_complete = true;
    CRenderTree* m_tree = nullptr;
    bool m_trace = false;
    VisitCounts m_counts;
};

/// A render pool that files its entries into a tree by group, priority, shader, render state,
/// texture states and state set, so that a walk applies each of those once for all the
/// renderables beneath it. Entries whose state set blends without both testing and writing
/// depth go, per group, into a see-through list that Sort orders far to near; entries
/// without a state set into a list drawn first, as they come.
///
/// Lookups at the four state levels are by hash; a set that draws differently from the node
/// of its hash moves on to the next free key, so a collision costs one comparison and never
/// shares another set's state.
///
/// The five pool operations that inspect single entries are left to a derived class
/// (CRenderTreePool). Reference counted; frame thread only.
class BRANNICK_API CRenderTree : public CRenderPool
{
public:
    CRenderTree() = default;
    ~CRenderTree() override;
    CRenderTree(const CRenderTree&) = delete;
    CRenderTree& operator=(const CRenderTree&) = delete;

    /// Files the entry's renderable with the entry's state set, or, without one, in its
    /// group's list of entries without a state set. Throws CErrorException without a
    /// renderable.
    void AddRenderable(unsigned int group, QueuedRenderable& entry) override;
    /// The same for a renderable and state set given apart; the second value is not used.
    void AddRenderable(unsigned int group, std::uint32_t unused, CRefPtr<CStateSet>& stateSet, CRenderable* renderable);
    bool IsEmpty() const override { return m_empty; }
    using CRenderPool::IsEmpty;
    /// Empties the leaves and see-through lists and marks every node empty; frees nothing.
    /// Zeroes the process-wide statistics.
    void Clear() override;
    /// Frees every group and node.
    void Destroy();
    /// Orders every group's see-through entries far to near for the camera's eye.
    void Sort(const CCamera* camera) override;
    /// The walk over the visitor's group range from its cursors; true when it reached the
    /// end of the range, false when a visit stopped it.
    bool AcceptVisitor(CRenderTreeVisitor* visitor);
    /// The tree and every node, leaf and list it keeps.
    std::uint64_t GetManageredMemBytes() const override;
    void OnFrameEnd(bool) override { }

    static CRenderTreeStatistics& Statistics();

    const std::map<std::uint32_t, std::unique_ptr<CRTRenderGroup>>& Groups() const { return m_groups; }

protected:
    /// The group, created empty when missing.
    CRTRenderGroup* GetGroup(std::uint32_t id);

private:
    void File(std::uint32_t group, CStateSet* stateSet, CRenderable* renderable);
    bool WalkGroup(CRTRenderGroup& group, CRenderTreeVisitor& visitor);
    bool WalkLevel(CRTPriorityLevel& level, CRenderTreeVisitor& visitor);
    bool WalkShader(CRenderGpuProgramPass& shader, CRenderTreeVisitor& visitor);
    bool WalkRenderState(CRenderStatePass& renderState, CRenderTreeVisitor& visitor);
    bool WalkTexture(CRenderTexturePass& texture, CRenderTreeVisitor& visitor);
    bool WalkLeaf(CRTStateSetLeaf& leaf, CRenderTreeVisitor& visitor);

    std::map<std::uint32_t, std::unique_ptr<CRTRenderGroup>> m_groups;
    bool m_empty = true;
};

/// The render tree as the scene pass's pool: the entry inspections walk the filed entries in
/// drawing order (slow; for inspection, not for drawing). Reference counted; frame thread.
class BRANNICK_API CRenderTreePool : public CRenderTree
{
public:
    bool IsEmpty(unsigned int group) const override;
    using CRenderTree::IsEmpty;
    /// Nothing to do: Sort orders the see-through entries, the tree part needs no order.
    void InitRenderables(unsigned int, const CCamera*) override { }
    int GetRenderableCount(unsigned int group) const override;
    int GetRenderableCount() const override;
    /// Throws CErrorException for an index beyond the group's entries.
    const QueuedRenderable& GetRenderable(unsigned int group, unsigned int index) const override;

private:
    mutable QueuedRenderable m_found;
};

} // namespace kbe
