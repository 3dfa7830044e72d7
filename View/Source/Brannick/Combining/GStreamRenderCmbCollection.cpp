/*
 * Combines the pieces of stream renderables into packages that share a state set and a geometry
 * key. Pack picks a strategy, which fixes the order of the pending streams and the rule for
 * choosing a package; PackPieces then walks each stream piece by piece, records it on the stream's
 * linker, and builds the packages once all pieces are assigned. State sets come from a
 * process-wide cache under a mutex, so that equal parameters yield the same pointer and packages
 * can be looked up by it. The pending requests and the lookup last for one pass only.
 */
#include <Brannick/GStreamRenderCmbCollection.h>

#include <Brannick/GBatchHelper.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CColor.h>
#include <Orvell/CErrorException.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace kbe {

namespace {

using Param = CStreamRenderableStateSetParam;

// Can be null. The callers here then fall back to SRCS_BY_PRIORITY_HINT, or leave a new package's
// VBO flag as it is.
CRenderCmbManage* CurrentManager()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance().GetCurrentViewRenderCmbManage();
}

/// The pieces one stream can have: their numbers take 15 bits of their records.
constexpr unsigned int c_pieceNumberLimit = 0x8000;

/// More distinct piece states than this start the cache afresh, so that a stream of ever new
/// colours cannot grow it without end.
constexpr std::size_t c_stateSetCacheLimit = 4096;

/// A copy of the parameters that holds what they name, so that the pointers stay valid for as
/// long as the entry lives.
struct CStateSetKey
{
    Param param;
    CRefPtr<CTextureState> textureStates[c_streamTextureUnits];
    CRefPtr<ShaderProgramAndUniform> shader;

    explicit CStateSetKey(const Param& from) : param(from), shader(from.shader)
    {
        for (std::uint32_t i = 0; i < c_streamTextureUnits; ++i)
            textureStates[i] = from.textureStates[i];
    }
};

// Hashing the parameters alone is enough: the references in the key are taken from the same
// parameters and add nothing to its identity.
struct CKeyHash
{
    std::size_t operator()(const CStateSetKey& key) const { return CStreamStateSetParamHash()(key.param); }
};

struct CKeyEqual
{
    bool operator()(const CStateSetKey& a, const CStateSetKey& b) const
    {
        return StreamStateSetParamEqual(a.param, b.param);
    }
};

// The mutex guards the map, and each function that reaches the map holds it throughout. The map
// owns a reference to every state set in it.
struct CStateSetCache
{
    std::mutex mutex;
    std::unordered_map<CStateSetKey, CRefPtr<CStateSet>, CKeyHash, CKeyEqual> sets;
};

CStateSetCache& Cache()
{
    // Never destroyed: the registry empties it, also from its own destructor at exit, which
    // may run after a static cache would be gone.
    static CStateSetCache* const cache = new CStateSetCache;
    return *cache;
}

// Tells whether the stream set a value at all, while On tells which way a switch was set.
// GIVEN_LIGHTING without ON_LIGHTING turns lighting off; without GIVEN_LIGHTING the default of
// InitStreamStateSet stays.
bool Given(const Param& param, std::uint32_t bit)
{
    return (param.givenBits & bit) != 0;
}

bool On(const Param& param, std::uint32_t bit)
{
    return (param.onBits & bit) != 0;
}

// One colour fills all four material terms. An alpha of 254 or less also turns on blending and
// stops depth writes, while the depth test stays on; at 255 blending and depth are left alone.
void ApplyColour(CStateSet& stateSet, const Param& param)
{
    const CColor colour = CColor::FromInteger(param.color);
    stateSet.SetAmbient(colour);
    stateSet.SetDiffuse(colour);
    stateSet.SetSpecular(colour);
    stateSet.SetEmissive(colour);
    stateSet.SetShininess(1.0f);
    if (colour.a < 255) {
        stateSet.SetSceneBlending(SBT_TRANSPARENT_ALPHA);
        stateSet.SetDepthTestEnabled(true);
        stateSet.SetDepthWriteEnabled(false);
    }
}

void ApplyShader(CStateSet& stateSet, const ShaderProgramAndUniform& shader)
{
    for (const CRefPtr<CShaderUniform>& uniform : shader.vertexUniforms)
        stateSet.AddUniform(CShader::ST_VERTEX, uniform.get());
    for (const CRefPtr<CShaderUniform>& uniform : shader.fragmentUniforms)
        stateSet.AddUniform(CShader::ST_FRAGMENT, uniform.get());
    stateSet.SetShaderProgram(shader.program.get());
}

void AddTextures(CStateSet& stateSet, const Param& param)
{
    // Copies: the stream's own states may belong to another set, and a set owns its states.
    try {
        for (std::uint32_t i = 0; i < std::min(param.textureCount, c_streamTextureUnits); ++i)
            if (param.textureStates[i])
                stateSet.CreateTextureState(*param.textureStates[i]);
    } catch (const CErrorException&) {
        // More units than the device drives: the piece draws with those it has, as the
        // stream's replay does.
    }
}

// The order matters: defaults first, then the colour, then what the stream gave explicitly, so
// that later calls override earlier ones. A colour with alpha 128 turns depth writes off, but
// GIVEN_DEPTH_WRITE with ON_DEPTH_WRITE turns them on again further down.
CRefPtr<CStateSet> MakeStreamStateSet(const Param& param)
{
    CRefPtr<CStateSet> stateSet = new CStateSet;
    InitStreamStateSet(*stateSet);
    if (Given(param, Param::GIVEN_COLOR))
        ApplyColour(*stateSet, param);
    if (Given(param, Param::GIVEN_LINE_WIDTH))
        stateSet->SetLineWidth(param.lineWidth);
    if (Given(param, Param::GIVEN_LINE_STIPPLE))
        stateSet->SetLineStipple(param.lineStippleFactor, param.lineStipplePattern);
    if (Given(param, Param::GIVEN_LINE_SMOOTH))
        stateSet->SetLineSmoothing(On(param, Param::ON_LINE_SMOOTH));
    if (Given(param, Param::GIVEN_FACE_MODE))
        stateSet->SetFaceMode(EnFaceMode(param.faceMode));
    if (Given(param, Param::GIVEN_POLYGON_MODE))
        stateSet->SetPolygonMode(EnPolygonMode(param.polygonMode));
    if (Given(param, Param::GIVEN_POLYGON_OFFSET))
        stateSet->SetPolygonOffset(param.polygonOffsetFactor, param.polygonOffsetUnits);
    if (Given(param, Param::GIVEN_ALPHA_TEST)) {
        stateSet->SetAlphaTestFunction(EnFragTestFunc(param.alphaTestFunction));
        stateSet->SetAlphaTestReferenceValue(param.alphaReference);
    }
    if (Given(param, Param::GIVEN_POINT_SIZE))
        stateSet->SetPointSize(param.pointSize);
    if (Given(param, Param::GIVEN_DEPTH_FUNC))
        stateSet->SetDepthTestFunction(EnFragTestFunc(param.depthFunction));
    if (Given(param, Param::GIVEN_CLIP_PLANE))
        stateSet->SetClipPlaneEnabled(On(param, Param::ON_CLIP_PLANE));
    if (Given(param, Param::GIVEN_BLENDING)) {
        if (On(param, Param::ON_BLENDING)) {
            stateSet->SetSceneBlending(EnSceneBlendFactor(param.blendSource),
                                       EnSceneBlendFactor(param.blendDestination));
            stateSet->SetSceneBlendingOperation(EnSceneBlendOperation(param.blendOperation));
        } else {
            // One and zero with addition let the source replace the destination. This has to be
            // set explicitly, since a translucent colour may have switched blending on above.
            stateSet->SetSceneBlending(SBF_ONE, SBF_ZERO);
            stateSet->SetSceneBlendingOperation(SBO_ADD);
        }
    }
    if (Given(param, Param::GIVEN_LIGHTING))
        stateSet->SetLightingEnabled(On(param, Param::ON_LIGHTING));
    if (Given(param, Param::GIVEN_TWO_SIDED))
        stateSet->SetLightModelTwoSided(On(param, Param::ON_TWO_SIDED));
    if (Given(param, Param::GIVEN_SHADER) && On(param, Param::ON_SHADER) && param.shader)
        ApplyShader(*stateSet, *param.shader);
    if (Given(param, Param::GIVEN_DEPTH_TEST))
        stateSet->SetDepthTestEnabled(On(param, Param::ON_DEPTH_TEST));
    if (Given(param, Param::GIVEN_DEPTH_WRITE))
        stateSet->SetDepthWriteEnabled(On(param, Param::ON_DEPTH_WRITE));
    // The bit works the other way round from the rest: textures are added unless it is given.
    if (!Given(param, Param::GIVEN_TEXTURE_OFF))
        AddTextures(*stateSet, param);
    if (Given(param, Param::GIVEN_POLYGON_STIPPLE))
        stateSet->SetPolygonStippleByFillPattern(EnPolygonFillPattern(param.polygonStipple));
    return stateSet;
}

bool IsJoinable(EnPrimitiveType type)
{
    return type != OT_LINE_STRIP && type != OT_TRIANGLE_STRIP && type != OT_TRIANGLE_FAN;
}

/// Whether every record of the stream can become a piece: the piece walk ends at a record
/// without a buffer at stream 0, and pieces are numbered in 15 bits. A stream combined in part
/// would lose the rest, as its node no longer draws it.
bool IsWhollyCombinable(const CStreamRenderable& stream)
{
    const unsigned int records = stream.GetVertexBufferBindingNum();
    // A stream of exactly 32768 records still passes, as its pieces are numbered from 0 to 32767.
    if (records == 0 || records > c_pieceNumberLimit)
        return false;
    CVertexBufferData local(nullptr, nullptr, true);
    CRenderOperation operation;
    const unsigned char* cursor = nullptr;
    for (;;) {
        // Pointed back at the local data before each record, so that no record starts from a
        // pointer left by the one before. The cursor, in contrast, must carry over, as it holds
        // the place in the stream.
        operation.vertexData = &local;
        if (!stream.GetStreamRenderOperation(operation, cursor))
            return true;
        const CVertexBufferBinding* binding =
            operation.vertexData ? operation.vertexData->GetVertexBufferBinding() : nullptr;
        if (!binding || !binding->GetBuffer(0))
            return false;
    }
}

} // namespace

// Sets the baseline that MakeStreamStateSet starts from; a face mode or lighting switch given by
// the stream is applied afterwards and wins.
void InitStreamStateSet(CStateSet& stateSet)
{
    // The stream's own replay draws under the scene's fog, so its pieces keep the device's
    // global fog too (no fog override).
    stateSet.SetFaceMode(FM_FRONT_AND_BACK);
    stateSet.SetLightingEnabled(false);
}

// The returned pointer is borrowed from the cache. Emptying the cache drops its reference, so
// whoever keeps the state set for longer needs a reference of its own.
CStateSet* GetOrCreateStreamStateSet(const CStreamRenderableStateSetParam& param)
{
    CStateSetCache& cache = Cache();
    // Held over both the search and the making, so that two threads asking for equal parameters
    // get one state set and not two.
    const std::lock_guard lock(cache.mutex);
    CStateSetKey key(param);
    if (const auto found = cache.sets.find(key); found != cache.sets.end())
        return found->second.get();
    // Checked only when a new entry is due: with 4096 sets held, the next new one empties the map
    // and is then its sole entry. Known parameters are still found at the limit.
    if (cache.sets.size() >= c_stateSetCacheLimit)
        cache.sets.clear();
    // The set is made from param and not from key, so it does not matter whether the key has been
    // moved from by then.
    return cache.sets.emplace(std::move(key), MakeStreamStateSet(param)).first->second.get();
}

// Releases the cache's references only; a state set that something else still refers to lives on.
// Equal parameters requested later get a newly made set.
void FreeStreamStateSets()
{
    CStateSetCache& cache = Cache();
    const std::lock_guard lock(cache.mutex);
    cache.sets.clear();
}

std::uint64_t GetStreamStateSetCount()
{
    CStateSetCache& cache = Cache();
    const std::lock_guard lock(cache.mutex);
    return cache.sets.size();
}

// ---- Stream collection ---------------------------------------------------------------------------

CStreamRenderableCollection::~CStreamRenderableCollection()
{
    // The lookup holds plain pointers, so clearing it destroys no package.
    m_streamLookup.clear();
}

// Set order takes the pending streams as their container yields them; the other strategies sort
// them by priority first. Without a manager the hint strategy is used.
void CStreamRenderableCollection::Pack()
{
    const CRenderCmbManage* manager = CurrentManager();
    switch (manager ? manager->GetStreamRenderCombineStrategy() : SRCS_BY_PRIORITY_HINT) {
    case SRCS_IN_SET_ORDER:
        PackInSetOrder();
        break;
    case SRCS_SEQUENTIAL:
        PackSequential();
        break;
    case SRCS_BY_PRIORITY_MATCH:
        PackByPriorityMatch();
        break;
    case SRCS_BY_PRIORITY_HINT:
        PackByPriorityHint();
        break;
    }
}

// Lowest priority value first. The sort is stable, so streams of equal priority keep their order
// in the pending container: priorities 2, 1, 1 come out as the two ones in that order, then the 2.
std::vector<CRenderable*> CStreamRenderableCollection::PendingByPriority() const
{
    std::vector<CRenderable*> sorted(m_pending.begin(), m_pending.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CRenderable* a, const CRenderable* b) { return a->Priority() < b->Priority(); });
    return sorted;
}

// Shared walk of all strategies. Choose is called for each joinable piece with its state set,
// operation, geometry key and stream, and returns the package to take it, or null to end that
// stream. Since choose sees the pieces in walking order, it may keep state from one to the next.
template <class Choose>
void CStreamRenderableCollection::PackPieces(const std::vector<CRenderable*>& renderables, bool byPriority,
                                             Choose&& choose)
{
    // Holds a reference to each package that got a piece, once however many it got, so that each
    // is packed a single time after all the streams are walked.
    std::set<CRefPtr<CStreamRenderCmbPackage>> touched;
    for (CRenderable* renderable : renderables) {
        // A stream that already has a linker has its pieces in packages: adding them again
        // would draw them twice and pile records onto its linker.
        if (renderable->GetRenderCmbLinker())
            continue;
        // A reference replays its source in colours of its own, which the source's pieces do
        // not carry: merged, it would draw in the source's.
        const auto* stream = dynamic_cast<const CStreamRenderable*>(renderable);
        if (!stream || !IsWhollyCombinable(*stream)) {
            LeaveApart(renderable);
            continue;
        }
        const bool highlight = stream->IsHightLight();
        Param param{};
        CVertexBufferData pieceVertices(nullptr, nullptr, true);
        CRenderOperation operation;
        operation.primitiveType = OT_TRIANGLE_LIST;
        operation.useIndexes = true;
        operation.vertexData = &pieceVertices;
        unsigned int vertexOffset = 0;
        unsigned int indexOffset = 0;
        const unsigned char* cursor = nullptr;
        std::uint16_t pieces = 0;
        CStreamRenderCmbLinker* linker = nullptr;
        while (stream->GetCommandParameter(param, operation, &vertexOffset, &indexOffset, cursor, highlight)) {
            // Equal parameters give the same pointer while the cache keeps its entry, which is
            // what lets the strategies compare state sets by address.
            CStateSet* stateSet = GetOrCreateStreamStateSet(param);
            const std::uint32_t key = ComputeGeometryKey(operation);
            // Strips and fans cannot be joined: one after another in one draw, each would run
            // on from the last vertex of the one before.
            CStreamRenderCmbPackage* package = IsJoinable(operation.primitiveType)
                ? choose(stateSet, operation, key, *renderable)
                : CreateStreamPackage(stateSet);
            if (!package)
                break;
            package->SetPrimitiveType(operation.primitiveType);
            touched.insert(CRefPtr<CStreamRenderCmbPackage>(package));
            package->AddRenderable(renderable);
            // Fetched again for every piece, as each may go to another package. The cast relies on
            // this collection's linkers being CStreamRenderCmbLinker.
            linker = static_cast<CStreamRenderCmbLinker*>(GetOrCreateRenderCmbLinker(renderable, package));
            auto info = std::make_unique<StreamRenderDataInfo>();
            info->vertexCount = operation.vertexData ? operation.vertexData->GetVertexCount() : 0;
            // The offsets belong to this piece and must be stored before they are set back to zero
            // for the next one below.
            info->vertexCommandOffset = vertexOffset;
            info->indexCommandOffset = indexOffset;
            info->piece = pieces;
            if (operation.useIndexes && operation.indexData)
                info->indexCount = operation.indexData->GetIndexCount();
            package->UpdateSumIndexNum(package->GetSumIndexNum() + info->indexCount);
            package->UpdateSumVertexNum(package->GetSumVertexNum() + info->vertexCount);
            // Hands over ownership of the record, so the package sums above have to read its
            // counts before this.
            linker->AddRenderCmbPackageDataInfo(package, std::move(info));
            ++pieces;
            vertexOffset = 0;
            indexOffset = 0;
            operation.vertexData = &pieceVertices;
        }
        // No linker means that no piece was placed, and the stream is left to draw by itself.
        // Otherwise the linker is told how many pieces were recorded.
        if (linker)
            linker->SetPrimitiveNum(pieces);
        else
            LeaveApart(renderable);
    }
    m_pending.clear();
    // Forgetting the packages here, before they are built, means a later pass starts new ones and
    // does not add to these.
    m_streamLookup.clear();
    for (const CRefPtr<CStreamRenderCmbPackage>& package : touched)
        byPriority ? package->PackByPriority() : package->Pack();
}

void CStreamRenderableCollection::PackInSetOrder()
{
    // Every piece is passed with priority 1, whatever its stream has, and the packages are built
    // by Pack, not PackByPriority.
    PackPieces(std::vector<CRenderable*>(m_pending.begin(), m_pending.end()), false,
               [this](CStateSet* stateSet, const CRenderOperation& operation, std::uint32_t, const CRenderable&) {
                   return FindOrCreateStreamPackage(stateSet, operation, 1);
               });
}

void CStreamRenderableCollection::PackByPriorityMatch()
{
    PackPieces(
        PendingByPriority(), true,
        [this](CStateSet* stateSet, const CRenderOperation& operation, std::uint32_t, const CRenderable& renderable) {
            return FindOrCreateStreamPackage(stateSet, operation, renderable.Priority());
        });
}

// The placement before the first piece: no state set, every key bit set; no piece matches it.
constexpr CGeometryDeclCollection::CPreviousPlacement c_noPlacement{nullptr, std::numeric_limits<std::uint32_t>::max()};

// Remembers the state set and key of the last piece that reached choose, also across streams. The
// exchange hands out the old placement and stores the new one in a single step. Strips and fans
// bypass choose, so they do not count as a previous piece.
void CStreamRenderableCollection::PackByPriorityHint()
{
    CPreviousPlacement previous = c_noPlacement;
    PackPieces(
        PendingByPriority(), true,
        [&](CStateSet* stateSet, const CRenderOperation& operation, std::uint32_t key, const CRenderable& renderable) {
            const CPreviousPlacement before = std::exchange(previous, {stateSet, key});
            return FindOrCreateStreamPackageByHint(stateSet, operation, before, renderable.Priority());
        });
}

// Joins only runs of neighbouring pieces and never goes back to an earlier package. Pieces with
// keys A, A, B, A make three packages, where a lookup could have put the last A with the first
// two.
void CStreamRenderableCollection::PackSequential()
{
    CStreamRenderCmbPackage* current = nullptr;
    CPreviousPlacement previous = c_noPlacement;
    PackPieces(PendingByPriority(), true,
               [&](CStateSet* stateSet, const CRenderOperation& operation, std::uint32_t key, const CRenderable&) {
                   const CPreviousPlacement before = std::exchange(previous, {stateSet, key});
                   // Three indices, or three vertices without indices, count as a triangle. A
                   // package at exactly the limit still takes one more piece; one above it does
                   // not.
                   const bool full = current &&
                       (operation.useIndexes ? current->GetSumIndexNum() : current->GetSumVertexNum()) / 3 >
                           RenderCmbTriangleLimit;
                   if (!current || before.stateSet != stateSet || before.geometryKey != key || full)
                       current = CreateStreamPackage(stateSet);
                   return current;
               });
}

namespace {

// Looks at what the package holds, not at the size of the piece to come, so the last piece may
// carry it past the limit. The division rounds down: 3 * limit - 1 indices count as limit - 1
// triangles and leave room, 3 * limit do not.
bool HasRoom(const CRenderCmbPackage& package, const CRenderOperation& operation)
{
    return (operation.useIndexes ? package.GetSumIndexNum() : package.GetSumVertexNum()) / 3 < RenderCmbTriangleLimit;
}

} // namespace

// Takes the oldest package of the same state set and key that is not built yet and has room. Only
// SRCS_BY_PRIORITY_MATCH also demands equal priority; otherwise the priority is not compared.
CStreamRenderCmbPackage* CStreamRenderableCollection::FindOrCreateStreamPackage(CStateSet* stateSet,
                                                                                const CRenderOperation& operation,
                                                                                int priority)
{
    const std::uint32_t key = ComputeGeometryKey(operation);
    const CRenderCmbManage* manager = CurrentManager();
    const EnStreamRenderCmbStrategy strategy =
        manager ? manager->GetStreamRenderCombineStrategy() : SRCS_BY_PRIORITY_HINT;
    if (const auto byState = m_streamLookup.find(stateSet); byState != m_streamLookup.end()) {
        const auto [first, last] = byState->second.equal_range(key);
        for (auto entry = first; entry != last; ++entry) {
            CStreamRenderCmbPackage* package = entry->second;
            // A built package is not filled again: its merged buffers are final.
            if (package->GetVertexBufferData()->GetVertexCount() != 0 || !HasRoom(*package, operation))
                continue;
            if (strategy != SRCS_BY_PRIORITY_MATCH || package->Priority() == priority)
                return package;
        }
    }
    CStreamRenderCmbPackage* package = CreateLookedUpPackage(stateSet, key);
    // Under set order only triangle lists pass their priority on; other primitives leave the new
    // package's priority as created.
    if (package &&
        (strategy == SRCS_BY_PRIORITY_MATCH ||
         (strategy == SRCS_IN_SET_ORDER && operation.primitiveType == OT_TRIANGLE_LIST)))
        package->SetPriority(priority);
    return package;
}

// Considers only the newest package of the state set and key. It is joined if its priority is
// equal, or if the piece just before had the same state set and key; the package then takes over
// the new priority. Pieces of priority 1 and 2 in a row share a package that ends with 2, but with
// a different piece between them the second gets its own.
CStreamRenderCmbPackage*
CStreamRenderableCollection::FindOrCreateStreamPackageByHint(CStateSet* stateSet, const CRenderOperation& operation,
                                                             const CPreviousPlacement& previous, int priority)
{
    const std::uint32_t key = ComputeGeometryKey(operation);
    if (const auto byState = m_streamLookup.find(stateSet); byState != m_streamLookup.end()) {
        // An empty range must be ruled out first, as std::prev would otherwise step outside it.
        if (const auto [first, last] = byState->second.equal_range(key); first != last) {
            CStreamRenderCmbPackage* newest = std::prev(last)->second;
            if (HasRoom(*newest, operation)) {
                if (newest->Priority() == priority)
                    return newest;
                if (previous.stateSet == stateSet && previous.geometryKey == key) {
                    newest->SetPriority(priority);
                    return newest;
                }
            }
        }
    }
    CStreamRenderCmbPackage* package = CreateLookedUpPackage(stateSet, key);
    if (package)
        package->SetPriority(priority);
    return package;
}

CStreamRenderCmbPackage* CStreamRenderableCollection::CreateLookedUpPackage(CStateSet* stateSet, std::uint32_t key)
{
    CStreamRenderCmbPackage* package = CreateStreamPackage(stateSet);
    if (!package)
        return nullptr;
    std::multimap<std::uint32_t, CStreamRenderCmbPackage*>& byKey = m_streamLookup[stateSet];
    // Inserting at the upper bound puts the package behind those with the same key. The hint
    // search depends on this order to find the newest one last in the range.
    byKey.emplace_hint(byKey.upper_bound(key), key, package);
    return package;
}

// Does not enter the package in the lookup, so no other piece can find it there. Strips, fans and
// sequential runs use it directly for that reason.
CStreamRenderCmbPackage* CStreamRenderableCollection::CreateStreamPackage(CStateSet* stateSet)
{
    auto* package = static_cast<CStreamRenderCmbPackage*>(CreateRenderCmbPackage());
    if (!package)
        return nullptr;
    package->SetStateSet(stateSet);
    if (const CRenderCmbManage* manager = CurrentManager())
        package->SetVBOFlag(manager->IsVBOEnable());
    return package;
}

// The base class's count is taken as it is, so only the size this class adds to it is counted
// here, plus the tree nodes of both map levels. After a pass the lookup is empty and its nodes add
// nothing.
std::uint64_t CStreamRenderableCollection::GetManageredMemBytes() const
{
    using ByKey = std::multimap<std::uint32_t, CStreamRenderCmbPackage*>;
    std::uint64_t bytes = CGeometryDeclCollection::GetManageredMemBytes() +
        (sizeof(*this) - sizeof(CGeometryDeclCollection)) +
        c_treeNodeBytes<std::pair<const CStateSet* const, ByKey>> * m_streamLookup.size();
    for (const auto& [stateSet, byKey] : m_streamLookup)
        bytes += c_treeNodeBytes<ByKey::value_type> * byKey.size();
    return bytes;
}

} // namespace kbe
