/*
 * Sorts a frame's renderables so that those sharing a program, render state and textures are drawn
 * together, and lets a visitor walk them. Filing sends an entry down from group to priority,
 * shader, render state, textures and state set, or into a group's list of stateless or see-through
 * entries. Clear empties the tree but keeps its nodes for the next frame, with nonEmpty marks
 * telling which were filled. Sort must run after filing and before the walk, or see-through
 * entries are drawn in the order they were filed. The visitor carries the cursors, so a walk it
 * stops can go on later, provided the tree has not changed.
 */
#include <Brannick/GRenderTree.h>

#include <Brannick/GCamera.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace kbe {

namespace {

/// The node of the map that stands for the hash and draws as the set does: the node at the
/// hash when it matches, else the next key on, made when missing. The cursors' "no node"
/// value is never a key.
template <class Map, class Matches, class Make>
typename Map::mapped_type::element_type& FindOrMake(Map& map, std::uint64_t hash, Matches matches, Make make,
                                                    bool& made)
{
    made = false;
    // With hash 7 taken by a node that does not match, key 8 is tried, and a node is made there if
    // it is free. This works only while nodes are never erased one by one: a gap at 7 would end
    // the search early and make a second node for what already sits at 8.
    for (std::uint64_t key = hash;; ++key) {
        // Moving the reserved value to 0 keeps it out of the map, so a cursor that holds it finds
        // nothing and the walk starts at the first node.
        if (key == CRenderTreeVisitor::DEFAULT_GROUP_HASH)
            key = 0;
        const auto found = map.find(key);
        if (found == map.end()) {
            made = true;
            // The reference is to the object the smart pointer owns, so it stays good when the map
            // grows and rehashes.
            return *map.emplace(key, make()).first->second;
        }
        if (matches(*found->second))
            return *found->second;
    }
}

/// Where a walk starts in a map: at the cursor's key when it is there, else at the first.
template <class Map>
typename Map::iterator StartAt(Map& map, const typename Map::key_type& cursor)
{
    // The order of a hash map can change when it grows. Filing between a stop and the next walk
    // could therefore skip nodes or repeat them.
    const auto found = map.find(cursor);
    return found != map.end() ? found : map.begin();
}

// Memory of the standard containers: the elements, and per node the links a node-based
// container keeps (three pointers and a colour for the tree, a link and a cached hash for
// the hash table, which also keeps one pointer per bucket).
template <class Map>
std::uint64_t OrderedMapBytes(const Map& map)
{
    // With 8-byte pointers each node adds 32 bytes to its pair, as the colour is padded to a full
    // pointer.
    return map.size() * (sizeof(typename Map::value_type) + 4 * sizeof(void*));
}

template <class Map>
std::uint64_t HashMapBytes(const Map& map)
{
    // With 8-byte pointers and sizes, 3 pairs of 16 bytes in 8 buckets give 64 + 3 * 32 = 160
    // bytes.
    return map.bucket_count() * sizeof(void*) +
        map.size() * (sizeof(typename Map::value_type) + sizeof(void*) + sizeof(std::size_t));
}

template <class T>
std::uint64_t VectorBytes(const std::vector<T>& list)
{
    // Capacity counts, not size: a cleared list still holds its memory.
    return list.capacity() * sizeof(T);
}

/// Calls f(state set, renderable) for the entries of the group filed this frame, in
/// drawing order, until f answers false.
template <class F>
bool ForEachEntry(const CRTRenderGroup& group, F f)
{
    // The order here has to stay that of WalkGroup: stateless, then by priority, then see-through.
    // Otherwise the indices of GetRenderable would no longer follow the drawing order.
    if (!group.nonEmpty)
        return true;
    for (const RenderablePass& entry : group.stateless)
        if (!f(entry.stateSet, entry.renderable))
            return false;
    for (const auto& [priority, level] : group.priorities) {
        if (!level->nonEmpty)
            continue;
        for (const auto& [shaderKey, shader] : level->shaders) {
            if (!shader->nonEmpty)
                continue;
            for (const auto& [stateKey, renderState] : shader->renderStates) {
                if (!renderState->nonEmpty)
                    continue;
                for (const auto& [textureKey, texture] : renderState->textures) {
                    if (!texture->nonEmpty)
                        continue;
                    // Leaves carry no mark of their own; one that Clear emptied has no
                    // renderables, and the inner loop passes over it.
                    for (const auto& [leafKey, leaf] : texture->leaves)
                        for (CRenderable* renderable : leaf->renderables)
                            if (!f(leaf->stateSet.get(), renderable))
                                return false;
                }
            }
        }
    }
    for (const RenderablePass& entry : group.seeThrough)
        if (!f(entry.stateSet, entry.renderable))
            return false;
    return true;
}

} // namespace

// ---- Nodes ----------------------------------------------------------------------------------

bool CRenderTexturePass::Matches(const CStateSet& stateSet) const
{
    const CStateSet::TextureStateList& other = stateSet.GetTextureStates();
    if (other.size() != textureStates.size())
        return false;
    // The order of the list counts, as states are compared place by place. Equal pointers settle a
    // place at once, and EqualTo is asked only for two different objects.
    for (std::size_t i = 0; i < other.size(); ++i)
        if (other[i] != textureStates[i] && !textureStates[i]->EqualTo(other[i].get()))
            return false;
    return true;
}

// Copies the values, so a node keeps them even if the state set changes later. A state that should
// keep nodes apart must be read here: two sets whose hashes collide are told apart by these values
// only.
CRenderStateValues CRenderStateValues::From(const CStateSet& s)
{
    CRenderStateValues v;
    v.depthTest = s.GetDepthTestEnabled();
    v.depthWrite = s.GetDepthWriteEnabled();
    v.depthFunction = s.GetDepthTestFunction();
    v.colourWrite = s.GetColorWriteEnabled();
    v.alphaFunction = s.GetAlphaTestFunction();
    v.sourceBlend = s.GetSourceBlendFactor();
    v.destinationBlend = s.GetDestBlendFactor();
    v.blendOperation = s.GetSceneBlendingOperation();
    v.faceMode = s.GetFaceMode();
    v.polygonMode = s.GetPolygonMode();
    v.polygonModeOverrideable = s.GetPolygonModeOverrideable();
    v.fillPattern = s.GetPolygonFillPattern();
    v.lighting = s.GetLightingEnabled();
    v.lightModelTwoSided = s.GetLightModelTwoSided();
    v.fogOverride = s.GetFogOverride();
    v.clipPlanesEnabled = s.GetClipPlaneEnabled();
    v.logicMode = s.GetLogicOperationMode();
    v.lineSmoothing = s.GetLineSmoothing();
    return v;
}

// ---- CRenderTreeVisitor ---------------------------------------------------------------------

void CRenderTreeVisitor::Prepare(CRenderTree* tree)
{
    // The cursors are left alone, since a stopped walk goes on from them.
    m_complete = true;
    m_tree = tree;
}

// Puts the cursors back to the start for a new walk. The group range is not touched and stays in
// force.
void CRenderTreeVisitor::Reset()
{
    m_renderablesOnly = false;
    m_groupCursor = DEFAULT_RENDER_GROUP_ID;
    m_priorityCursor = DEFAULT_RENDER_PRIORIY_ID;
    // Below zero means the group's see-through part has not begun; WalkGroup uses this to tell
    // which part to resume.
    m_seeThroughIndex = -1;
    m_statelessIndex = 0;
    m_shaderCursor = m_renderStateCursor = m_textureCursor = DEFAULT_GROUP_HASH;
    m_leafIndex = DEFAULT_RENDERABLE_INDEX;
    m_leafCursor = 0;
    m_tree = nullptr;
    m_trace = false;
    m_counts = VisitCounts();
    m_complete = true;
}

// ---- CRenderTree ----------------------------------------------------------------------------

CRenderTree::~CRenderTree()
{
    Destroy();
}

CRenderTreeStatistics& CRenderTree::Statistics()
{
    // One set of counters serves all trees, and Clear on any of them zeroes it.
    static CRenderTreeStatistics statistics;
    return statistics;
}

CRTRenderGroup* CRenderTree::GetGroup(std::uint32_t id)
{
    // The lookup adds an empty slot for an unknown id, filled just below, so the result is never
    // null. The pointer stays good until Destroy, because Clear keeps the groups.
    std::unique_ptr<CRTRenderGroup>& group = m_groups[id];
    if (!group)
        group = std::make_unique<CRTRenderGroup>();
    return group.get();
}

void CRenderTree::AddRenderable(unsigned int group, QueuedRenderable& entry)
{
    File(group, entry.stateSet, entry.renderable);
}

// The unnamed number plays no part: the priority is asked of the renderable itself when it is
// filed.
void CRenderTree::AddRenderable(unsigned int group, std::uint32_t, CRefPtr<CStateSet>& stateSet,
                                CRenderable* renderable)
{
    File(group, stateSet.get(), renderable);
}

void CRenderTree::File(std::uint32_t groupId, CStateSet* stateSet, CRenderable* renderable)
{
    if (!renderable)
        KBE_THROW(L"A render tree files renderables: the entry has none.");
    CRTRenderGroup& group = *GetGroup(groupId);
    // The marks go up before the entry's place is chosen, since Clear and the walks skip an
    // unmarked group, its two lists included.
    m_empty = false;
    group.nonEmpty = true;
    // Without a state set there is nothing to sort by, so the entry keeps its filing order and is
    // drawn ahead of the rest of its group.
    if (!stateSet) {
        ++Statistics().renderablesAdded;
        group.stateless.push_back({renderable, nullptr, 0.0});
        return;
    }
    CStateSet& s = *stateSet;
    s.Touch();

    // A transparent set that both tests and writes depth is filed in the tree like an opaque one.
    // The others need drawing from far to near, so they go to the list that Sort orders, where
    // priority has no say.
    if (s.IsTransparent() && !(s.GetDepthWriteEnabled() && s.GetDepthTestEnabled())) {
        group.seeThrough.push_back({renderable, stateSet, 0.0});
        return;
    }

    std::unique_ptr<CRTPriorityLevel>& levelSlot = group.priorities[renderable->Priority()];
    if (!levelSlot)
        levelSlot = std::make_unique<CRTPriorityLevel>();
    CRTPriorityLevel& level = *levelSlot;

    bool made = false;
    // The hash only proposes a node; the program pointer decides. Two programs with the same hash
    // get separate nodes, and sets without a program share one.
    CRenderGpuProgramPass& shader = FindOrMake(
        level.shaders, s.GetShaderRenderHash(),
        [&s](const CRenderGpuProgramPass& node) { return node.program.get() == s.GetShaderProgram(); },
        [&s] {
            auto node = std::make_unique<CRenderGpuProgramPass>();
            node->program = s.GetShaderProgram();
            if (node->program)
                node->program->Touch();
            return node;
        },
        made);

    // Read once, to compare with the nodes found and to fill a new one, so a node always matches
    // the set it was made for.
    const CRenderStateValues values = CRenderStateValues::From(s);
    CRenderStatePass& renderState = FindOrMake(
        shader.renderStates, s.GetRenderStateHash(),
        [&values](const CRenderStatePass& node) { return node.state == values; },
        [&values] {
            auto node = std::make_unique<CRenderStatePass>();
            node->state = values;
            return node;
        },
        made);

    CRenderTexturePass& texture = FindOrMake(
        renderState.textures, s.GetTextureRenderHash(),
        [&s](const CRenderTexturePass& node) { return node.Matches(s); },
        [&s] {
            auto node = std::make_unique<CRenderTexturePass>();
            node->textureStates = s.GetTextureStates();
            return node;
        },
        made);

    // There is no matching step here: sets with the same batch hash share a leaf, and all its
    // renderables are drawn with the set that came first. The batch hash must therefore differ
    // wherever drawing should.
    std::unique_ptr<CRTStateSetLeaf>& leafSlot = texture.leaves[s.GetBatchHash()];
    if (!leafSlot) {
        leafSlot = std::make_unique<CRTStateSetLeaf>();
        // The leaf holds this reference through every Clear, so the state set lives at least until
        // Destroy.
        leafSlot->stateSet = stateSet;
    }
    leafSlot->renderables.push_back(renderable);

    CRenderTreeStatistics& statistics = Statistics();
    ++statistics.renderablesAdded;
    // A node is counted when it is first filled since the last Clear, so the counters must read
    // the marks before they are set below. Of two renderables with the same states, the first
    // raises all five counters and the second only renderablesAdded.
    statistics.texturesFilled += !texture.nonEmpty;
    statistics.renderStatesFilled += !renderState.nonEmpty;
    statistics.shadersFilled += !shader.nonEmpty;
    statistics.prioritiesFilled += !level.nonEmpty;
    texture.nonEmpty = renderState.nonEmpty = shader.nonEmpty = level.nonEmpty = true;
}

// Nodes stay for the next frame, which spares making them again when the same states return. The
// descent follows the marks, so a mark missing on a parent would leave old renderables below it.
void CRenderTree::Clear()
{
    // A node not marked non-empty has had nothing filed beneath it since the last Clear.
    for (auto& [id, group] : m_groups) {
        if (!group->nonEmpty)
            continue;
        group->nonEmpty = false;
        group->seeThrough.clear();
        group->stateless.clear();
        for (auto& [priority, level] : group->priorities) {
            if (!level->nonEmpty)
                continue;
            level->nonEmpty = false;
            for (auto& [shaderKey, shader] : level->shaders) {
                if (!shader->nonEmpty)
                    continue;
                shader->nonEmpty = false;
                for (auto& [stateKey, renderState] : shader->renderStates) {
                    if (!renderState->nonEmpty)
                        continue;
                    renderState->nonEmpty = false;
                    for (auto& [textureKey, texture] : renderState->textures) {
                        if (!texture->nonEmpty)
                            continue;
                        texture->nonEmpty = false;
                        // The lists keep their capacity, so refilling a leaf to the same size
                        // allocates nothing.
                        for (auto& [leafKey, leaf] : texture->leaves)
                            leaf->renderables.clear();
                    }
                }
            }
        }
    }
    m_empty = true;
    Statistics() = CRenderTreeStatistics();
}

// Unlike Clear this frees the nodes, and with them the references to state sets, programs and
// texture states. Pointers from GetGroup are dead afterwards.
void CRenderTree::Destroy()
{
    m_groups.clear();
    m_empty = true;
}

// Only see-through entries are ordered, since the rest follow the maps. Without a camera there is
// no distance to measure, and the filing order stays.
void CRenderTree::Sort(const CCamera* camera)
{
    if (!camera)
        return;
    const CVec3<float> eye = camera->Position();
    for (auto& [id, group] : m_groups) {
        if (!group->nonEmpty || group->seeThrough.empty())
            continue;
        // Distances are taken once, before sorting, so the comparison works on fixed numbers and
        // each renderable is not measured again for every pair.
        for (RenderablePass& entry : group->seeThrough)
            entry.sqrDistance = entry.renderable->GetViewSqrDistance(eye);
        std::stable_sort(group->seeThrough.begin(), group->seeThrough.end(),
                         [](const RenderablePass& a, const RenderablePass& b) {
                             // Several entries of one renderable are ordered by texture hash. The
                             // state set can be read without a test, because File puts only
                             // entries that have one into this list.
                             if (a.renderable == b.renderable)
                                 return a.stateSet->GetTextureRenderHash() < b.stateSet->GetTextureRenderHash();
                             // Far comes first: an entry at squared distance 9 is drawn before one
                             // at 4, so that the nearer blends over it.
                             if (std::abs(a.sqrDistance - b.sqrDistance) > std::numeric_limits<double>::epsilon())
                                 return a.sqrDistance > b.sqrDistance;
                             // At equal distance the address of the state set decides, which
                             // brings entries with the same set together.
                             return a.stateSet < b.stateSet;
                         });
    }
}

// An estimate of the tree's own memory: nodes, maps and lists. The renderables, state sets,
// programs and textures it points to are not included.
std::uint64_t CRenderTree::GetManageredMemBytes() const
{
    std::uint64_t bytes = sizeof(*this) + OrderedMapBytes(m_groups);
    for (const auto& [id, group] : m_groups) {
        bytes += sizeof(CRTRenderGroup) + OrderedMapBytes(group->priorities) + VectorBytes(group->seeThrough) +
            VectorBytes(group->stateless);
        for (const auto& [priority, level] : group->priorities) {
            bytes += sizeof(CRTPriorityLevel) + HashMapBytes(level->shaders);
            for (const auto& [shaderKey, shader] : level->shaders) {
                bytes += sizeof(CRenderGpuProgramPass) + HashMapBytes(shader->renderStates);
                for (const auto& [stateKey, renderState] : shader->renderStates) {
                    bytes += sizeof(CRenderStatePass) + HashMapBytes(renderState->textures);
                    for (const auto& [textureKey, texture] : renderState->textures) {
                        bytes += sizeof(CRenderTexturePass) + VectorBytes(texture->textureStates) +
                            HashMapBytes(texture->leaves);
                        for (const auto& [leafKey, leaf] : texture->leaves)
                            bytes += sizeof(CRTStateSetLeaf) + VectorBytes(leaf->renderables);
                    }
                }
            }
        }
    }
    return bytes;
}

// ---- The walk -------------------------------------------------------------------------------

bool CRenderTree::AcceptVisitor(CRenderTreeVisitor* visitor)
{
    // Returns true once the range is finished and false when the visitor stopped. Calling again
    // after a stop goes on from the cursors. A new walk needs Reset first, because the group
    // cursor still names the last group reached after a full walk.
    CRenderTreeVisitor& v = *visitor;
    v.Prepare(this);
    // The range includes the begin but not the end, and is held in 64 bits so that comparing it
    // with unsigned ids cannot wrap. With begin 10 and end 20, groups 10 to 19 are walked.
    const std::int64_t begin = std::max<std::int64_t>(v.m_beginGroup, 0);
    const std::int64_t end = v.m_endGroup;
    // A cursor outside the range (0 after Reset, below a later begin) starts at the begin.
    auto group = m_groups.find(v.m_groupCursor);
    // The limit matters for the cast: a begin of 4294967301 would otherwise wrap to 5.
    if (group == m_groups.end() || group->first < begin || group->first >= end)
        group = m_groups.lower_bound(std::uint32_t(std::min<std::int64_t>(begin, UINT32_MAX)));
    for (; group != m_groups.end() && group->first < end; ++group) {
        ++v.m_counts.groups;
        // Set before the group is walked, so a stop anywhere inside comes back to this group.
        v.m_groupCursor = group->first;
        if (!WalkGroup(*group->second, v)) {
            v.m_complete = false;
            return false;
        }
    }
    return true;
}

bool CRenderTree::WalkGroup(CRTRenderGroup& group, CRenderTreeVisitor& v)
{
    if (!group.nonEmpty)
        return true;
    // An index of 0 or more means an earlier walk stopped among the see-through entries, so the
    // two parts before them are already done.
    if (v.m_seeThroughIndex < 0) {
        while (v.m_statelessIndex < group.stateless.size()) {
            RenderablePass& entry = group.stateless[v.m_statelessIndex++];
            if (!(v.m_renderablesOnly ? v.Visit(entry.renderable) : v.Visit(&entry)))
                return false;
        }
        for (auto level = StartAt(group.priorities, v.m_priorityCursor); level != group.priorities.end(); ++level) {
            ++v.m_counts.priorities;
            v.m_priorityCursor = level->first;
            if (!WalkLevel(*level->second, v))
                return false;
        }
        // From here on a stop resumes in the see-through list, even if nothing in it has been
        // drawn yet.
        v.m_seeThroughIndex = 0;
    }
    // The entry is passed before its visit answers: a visitor that stops after drawing it
    // does not draw it again, blended twice, when the walk goes on.
    while (std::size_t(v.m_seeThroughIndex) < group.seeThrough.size()) {
        RenderablePass& entry = group.seeThrough[std::size_t(v.m_seeThroughIndex++)];
        if (!(v.m_renderablesOnly ? v.Visit(entry.renderable) : v.Visit(&entry)))
            return false;
    }
    // The next group must start at its own beginning; leftover values would make it skip entries.
    v.m_priorityCursor = CRenderTreeVisitor::DEFAULT_RENDER_PRIORIY_ID;
    v.m_seeThroughIndex = -1;
    v.m_statelessIndex = 0;
    return true;
}

bool CRenderTree::WalkLevel(CRTPriorityLevel& level, CRenderTreeVisitor& v)
{
    if (!level.nonEmpty)
        return true;
    // When a walk goes on, this starts at the shader where it stopped, not at the first.
    for (auto shader = StartAt(level.shaders, v.m_shaderCursor); shader != level.shaders.end(); ++shader) {
        v.m_shaderCursor = shader->first;
        ++v.m_counts.shaders;
        if (v.m_trace)
            CSingleton<CLogManager>::GetInstance().Log("Priority " + std::to_string(v.m_priorityCursor) + "\n",
                                                       LL_INVALID_ARGUMENT);
        if (!WalkShader(*shader->second, v))
            return false;
    }
    // Cleared only after the whole level, so that the next level does not start in the middle at a
    // node with the same key.
    v.m_shaderCursor = CRenderTreeVisitor::DEFAULT_GROUP_HASH;
    return true;
}

bool CRenderTree::WalkShader(CRenderGpuProgramPass& shader, CRenderTreeVisitor& v)
{
    if (!shader.nonEmpty)
        return true;
    auto renderState = StartAt(shader.renderStates, v.m_renderStateCursor);
    // A resumed walk visits the node again before its children, so the visitor can set the program
    // once more after whatever was drawn in between. The answer is not used: only visits to
    // renderables and entries can stop the walk.
    if (!v.m_renderablesOnly)
        v.Visit(static_cast<const CRenderGpuProgramPass&>(shader));
    for (; renderState != shader.renderStates.end(); ++renderState) {
        ++v.m_counts.renderStates;
        v.m_renderStateCursor = renderState->first;
        if (!WalkRenderState(*renderState->second, v))
            return false;
    }
    v.m_renderStateCursor = CRenderTreeVisitor::DEFAULT_GROUP_HASH;
    return true;
}

bool CRenderTree::WalkRenderState(CRenderStatePass& renderState, CRenderTreeVisitor& v)
{
    if (!renderState.nonEmpty)
        return true;
    auto texture = StartAt(renderState.textures, v.m_textureCursor);
    // A visitor that wants renderables only is spared the state visits but still meets the
    // renderables in the same order.
    if (!v.m_renderablesOnly)
        v.Visit(static_cast<const CRenderStatePass&>(renderState));
    for (; texture != renderState.textures.end(); ++texture) {
        ++v.m_counts.textures;
        v.m_textureCursor = texture->first;
        if (!WalkTexture(*texture->second, v))
            return false;
    }
    v.m_textureCursor = CRenderTreeVisitor::DEFAULT_GROUP_HASH;
    return true;
}

bool CRenderTree::WalkTexture(CRenderTexturePass& texture, CRenderTreeVisitor& v)
{
    if (!texture.nonEmpty)
        return true;
    auto leaf = StartAt(texture.leaves, v.m_leafCursor);
    if (!v.m_renderablesOnly)
        v.Visit(static_cast<const CRenderTexturePass&>(texture));
    // The leaf cursor moves with the loop, while the place inside the leaf is kept apart in
    // m_leafIndex; both are needed to resume.
    for (; leaf != texture.leaves.end(); ++leaf) {
        v.m_leafCursor = leaf->first;
        if (!WalkLeaf(*leaf->second, v))
            return false;
    }
    v.m_leafCursor = 0;
    return true;
}

bool CRenderTree::WalkLeaf(CRTStateSetLeaf& leaf, CRenderTreeVisitor& v)
{
    const std::size_t count = leaf.renderables.size();
    if (count == 0)
        return true;
    // If the visitor stopped on the last of 3 renderables, the index is 3: the resumed walk skips
    // this block, sets no state for nothing and goes on to the next leaf.
    if (v.m_leafIndex < count) {
        if (!v.m_renderablesOnly)
            v.Visit(leaf.stateSet);
        ++v.m_counts.stateSets;
        while (v.m_leafIndex < count) {
            ++v.m_counts.renderables;
            // The index moves on before the answer is known, so a renderable that was drawn and
            // then stopped the walk is not drawn twice.
            const bool goOn = v.Visit(leaf.renderables[v.m_leafIndex++]);
            if (!goOn)
                return false;
        }
    }
    v.m_leafIndex = CRenderTreeVisitor::DEFAULT_RENDERABLE_INDEX;
    return true;
}

// ---- CRenderTreePool ------------------------------------------------------------------------

bool CRenderTreePool::IsEmpty(unsigned int group) const
{
    // An unknown group counts as empty, and asking does not create it as GetGroup would.
    const auto found = Groups().find(group);
    return found == Groups().end() || !found->second->nonEmpty;
}

int CRenderTreePool::GetRenderableCount(unsigned int group) const
{
    const auto found = Groups().find(group);
    int count = 0;
    // The comma raises the count and then answers true, so the walk covers the whole group. The
    // number is counted afresh at each call.
    if (found != Groups().end())
        ForEachEntry(*found->second, [&count](CStateSet*, CRenderable*) { return ++count, true; });
    return count;
}

int CRenderTreePool::GetRenderableCount() const
{
    int count = 0;
    for (const auto& [id, group] : Groups())
        ForEachEntry(*group, [&count](CStateSet*, CRenderable*) { return ++count, true; });
    return count;
}

// The index follows the drawing order, and each call walks from the start, so a loop over all
// indices takes quadratic time. The result sits in m_found, which the next call overwrites: copy
// it to keep it.
const QueuedRenderable& CRenderTreePool::GetRenderable(unsigned int group, unsigned int index) const
{
    const auto found = Groups().find(group);
    unsigned int seen = 0;
    if (found != Groups().end()) {
        const bool missing = ForEachEntry(*found->second, [&](CStateSet* stateSet, CRenderable* renderable) {
            // For index 2 the first two entries pass here with seen at 0 and 1; the third is
            // stored and the false below ends the walk.
            if (seen++ < index)
                return true;
            m_found = {stateSet, renderable};
            return false;
        });
        if (!missing)
            return m_found;
    }
    // Reached when the walk ran out: seen is then the number of entries in the group, or 0 for an
    // unknown one, and the check gets it together with the index.
    CheckRenderGroupEntry(group, index, int(seen));
    return m_found;
}

} // namespace kbe
