/*
 * Sorts requested renderables into groups that can be drawn together and fills render packages
 * from them. The type collection moves its pending set into geometry collections chosen by key;
 * each of those then places its own pending renderables in packages, ties them to a package with a
 * linker, and packs the packages once all are placed. One path groups by state set and geometry
 * and fills packages up to a triangle limit, the other goes by priority and looks packages up per
 * state set and geometry key. Renderables that cannot be placed are reported to the combine tree
 * through their scene node. The equality and hash of stream state parameters also live here and
 * must agree with each other.
 */
#include <Brannick/GRenderCmbCollection.h>

#include <Brannick/GBatchHelper.h>
#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderCmbCollection.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

namespace kbe {

namespace {

CRenderCmbManage* CurrentManager()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance().GetCurrentViewRenderCmbManage();
}

// Type and index use are set before the call, so a renderable that leaves them untouched counts as
// an indexed triangle list.
CRenderOperation OperationOf(const CRenderable& renderable)
{
    CRenderOperation operation;
    operation.primitiveType = OT_TRIANGLE_LIST;
    operation.useIndexes = true;
    renderable.GetRenderOperation(operation);
    return operation;
}

using StreamParam = CStreamRenderableStateSetParam;

// The values compared bit for bit: every 32-bit field before the texture-state pointers.
constexpr std::size_t c_streamScalarBytes = offsetof(StreamParam, textureCount) + sizeof(StreamParam::textureCount);
// The hash reads this range as 32-bit words, so a remainder would be left out of the hash while
// equality still compared it.
static_assert(c_streamScalarBytes % sizeof(std::uint32_t) == 0);

constexpr std::uint64_t c_hashBasis = 2166136261u;
constexpr std::uint64_t c_hashPrime = 16777619u;

// Equality and hash both take their loop bound from here, so they look at the same slots even when
// the count exceeds the number of units.
std::uint32_t UsedTextureStates(const StreamParam& param)
{
    return std::min(param.textureCount, c_streamTextureUnits);
}

const CTexture* TextureOf(const CTextureState* state)
{
    return state ? state->GetTexture() : nullptr;
}

// Two different state objects are the same when they hold the same texture. A null state equals a
// state without a texture.
bool SameTextureState(const CTextureState* a, const CTextureState* b)
{
    return a == b || TextureOf(a) == TextureOf(b);
}

// Uniforms are compared by position, so the same values in another order are unequal.
bool SameUniforms(const std::vector<CRefPtr<CShaderUniform>>& a, const std::vector<CRefPtr<CShaderUniform>>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const CShaderUniform* x = a[i].get();
        const CShaderUniform* y = b[i].get();
        if (x == y)
            continue;
        if (!x || !y || x->GetDataType() != y->GetDataType())
            return false;
        // Sizes are compared first so that a shorter value is never read past its end.
        const std::uint64_t size = x->GetDataSize();
        // Data that is null on one side makes the pair unequal; null on both sides with equal
        // sizes passes.
        if (size != y->GetDataSize() || (x->GetData() == nullptr) != (y->GetData() == nullptr))
            return false;
        if (x->GetData() && std::memcmp(x->GetData(), y->GetData(), std::size_t(size)) != 0)
            return false;
    }
    return true;
}

// Programs are compared by identity and uniforms by value, so two separate parameter blocks can
// still be equal.
bool SameShader(const ShaderProgramAndUniform* a, const ShaderProgramAndUniform* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->program == b->program && SameUniforms(a->vertexUniforms, b->vertexUniforms) &&
        SameUniforms(a->fragmentUniforms, b->fragmentUniforms);
}

// The word is sign-extended before the XOR, so one with its top bit set also flips the upper half
// of the hash: 0x80000000 enters as 0xFFFFFFFF80000000.
std::uint64_t HashWord(std::uint64_t hash, std::uint32_t word)
{
    return (hash * c_hashPrime) ^ std::uint64_t(std::int64_t(std::int32_t(word)));
}

// The low half goes in first, then the high half, which is zero where pointers have 32 bits.
std::uint64_t HashPointer(std::uint64_t hash, const void* pointer)
{
    const auto bits = std::uint64_t(reinterpret_cast<std::uintptr_t>(pointer));
    return HashWord(HashWord(hash, std::uint32_t(bits)), std::uint32_t(bits >> 32));
}

} // namespace

bool StreamStateSetParamEqual(const CStreamRenderableStateSetParam& a, const CStreamRenderableStateSetParam& b)
{
    // The range ends with textureCount, so once this passes both sides have the same count and the
    // loop may use that of a.
    if (std::memcmp(&a, &b, c_streamScalarBytes) != 0)
        return false;
    for (std::uint32_t i = 0; i < UsedTextureStates(a); ++i)
        if (!SameTextureState(a.textureStates[i], b.textureStates[i]))
            return false;
    return SameShader(a.shader, b.shader);
}

// Parameters that compare equal must hash equal, so nothing may enter here that equality ignores.
// The reverse is allowed: parameters that differ just in uniform values share a hash and are told
// apart by equality.
std::size_t CStreamStateSetParamHash::operator()(const CStreamRenderableStateSetParam& param) const
{
    std::uint64_t hash = c_hashBasis;
    std::uint32_t words[c_streamScalarBytes / sizeof(std::uint32_t)];
    std::memcpy(words, &param, c_streamScalarBytes);
    for (const std::uint32_t word : words)
        hash = HashWord(hash, word);
    // The texture is hashed and not its state object, because equality accepts two states with one
    // texture. Hashing the state pointer would send equal parameters to different buckets.
    for (std::uint32_t i = 0; i < UsedTextureStates(param); ++i)
        hash = HashPointer(hash, TextureOf(param.textureStates[i]));
    // Equal shaders have one program and as many uniforms; their values are left to equality.
    if (const ShaderProgramAndUniform* shader = param.shader) {
        hash = HashPointer(hash, shader->program.get());
        hash = HashWord(hash, std::uint32_t(shader->vertexUniforms.size()));
        hash = HashWord(hash, std::uint32_t(shader->fragmentUniforms.size()));
    }
    return std::size_t(hash);
}

// Gives the number that decides which renderables may share a merged buffer. Without a declaration
// it is the layout key alone.
std::uint32_t ComputeGeometryKey(const CRenderOperation& operation)
{
    const CVertexDeclaration* declaration =
        operation.vertexData ? operation.vertexData->GetVertexDeclaration() : nullptr;
    std::uint32_t key = ComputeBatchLayoutKey(declaration, operation.useIndexes, operation.primitiveType);
    if (!declaration)
        return key;
    // The layout key holds each element's stream, offset, type and semantic; the vertex sizes
    // of its streams also decide how a member's bytes land in the merged buffer.
    const CVertexBufferBinding* binding = operation.vertexData->GetVertexBufferBinding();
    for (const CVertexElement& element : declaration->GetElements()) {
        const CRefPtr<CVertexBuffer> buffer = binding ? binding->GetBuffer(element.GetSource()) : nullptr;
        // An unbound stream enters as size 0. Sizes are folded in once per element in declaration
        // order, so two elements in a 32-byte stream put 32 in twice. The product wraps in 32
        // bits.
        key = (key ^ (buffer ? std::uint32_t(buffer->GetElementSize()) : 0u)) * 16777619u;
    }
    return key;
}

// The pointer starts at byte 0, the geometry key fills bytes 8 to 11 and the id bytes 12 and 13.
// State sets count by address, so two with equal contents give different keys.
CRenderCmbCollectionKey::CRenderCmbCollectionKey(const CStateSet* stateSet, std::uint32_t geometryKey,
                                                 std::uint16_t renderCmbId)
{
    static_assert(sizeof(stateSet) <= 8);
    std::memcpy(bytes.data(), &stateSet, sizeof(stateSet));
    std::memcpy(bytes.data() + 8, &geometryKey, 4);
    std::memcpy(bytes.data() + 12, &renderCmbId, 2);
}

// ---- Geometry-declaration collection ------------------------------------------------------------

void CGeometryDeclCollection::LeaveApart(CRenderable* renderable)
{
    // Without a manager or a scene node there is no one to tell, and the renderable is just left
    // out of the packages.
    if (const CRenderCmbManage* manager = CurrentManager())
        if (CSceneNode* node = renderable->GetSceneNode())
            manager->GetRenderCmbTree()->RequestUnsupportNode(node);
}

// Packages are reference counted and may outlive this object, so their plain pointer back to it is
// cleared.
CGeometryDeclCollection::~CGeometryDeclCollection()
{
    // A package that someone else still holds keeps no members and no owner.
    for (const CRefPtr<CRenderCmbPackage>& package : m_packages) {
        package->ReleaseMembers(false);
        package->m_collection = nullptr;
    }
}

void CGeometryDeclCollection::SetStateSet(CStateSet* stateSet)
{
    m_stateSet = stateSet;
}

// Erasing drops the collection's reference, so the package may be destroyed here unless someone
// else holds it. An unknown package changes nothing.
void CGeometryDeclCollection::RemoveRenderCmbPackage(CRenderCmbPackage* package)
{
    const auto found =
        std::find_if(m_packages.begin(), m_packages.end(),
                     [package](const CRefPtr<CRenderCmbPackage>& held) { return held.get() == package; });
    if (found != m_packages.end())
        m_packages.erase(found);
}

// Appends without clearing, which lets the type collection gather the packages of several
// collections in one list. The pointers carry no reference.
void CGeometryDeclCollection::GetAllRenderCmbPackages(std::vector<CRenderCmbPackage*>& packages) const
{
    for (const CRefPtr<CRenderCmbPackage>& package : m_packages)
        packages.push_back(package.get());
}

// Takes the first package that is not packing, in the order of the set, and makes a new one when
// there is none. The result is null for a type that has no package class.
CRenderCmbPackage* CGeometryDeclCollection::GetIdleRenderCmbPackage()
{
    for (const CRefPtr<CRenderCmbPackage>& package : m_packages)
        if (!package->IsPacking())
            return package.get();
    return CreateRenderCmbPackage();
}

CRenderCmbPackage* CGeometryDeclCollection::CreateRenderCmbPackage()
{
    CRefPtr<CRenderCmbPackage> package;
    if (m_type == RT_PRIMITIVE || m_type == RT_MULTI_INDEX)
        package = new CPrimRenderCmbPackage(this);
    else if (m_type == RT_COMPRESSED_MULTI_INDEX)
        package = new CCpsMultiIndexRenderCmbPackage(this);
    else if (m_type == RT_STREAM || m_type == RT_STREAM_MULTI_BINDING)
        package = new CStreamRenderCmbPackage(this);
    else
        return nullptr;
    // The set's reference keeps the package alive once the local one ends, so the plain pointer
    // returned below stays valid while the collection holds it.
    m_packages.insert(package);
    if (const CRenderCmbManage* manager = CurrentManager())
        manager->GetRenderCmbTree()->RequestRenderCmbPackage(package.get());
    return package.get();
}

// Looks for a package with the same state set and geometry key that still has room and a fitting
// priority, and otherwise opens a new one. The sums it reads are kept up by the caller after each
// placement.
CRenderCmbPackage* CGeometryDeclCollection::FindOrCreateRenderCmbPackage(CStateSet* stateSet,
                                                                         const CRenderOperation& operation,
                                                                         const CPreviousPlacement* previous,
                                                                         int priority)
{
    const std::uint32_t key = ComputeGeometryKey(operation);
    std::multimap<std::uint32_t, CRenderCmbPackage*>& byKey = m_lookup[stateSet];
    const CRenderCmbManage* manager = CurrentManager();
    if (const auto [first, last] = byKey.equal_range(key); first != last) {
        // New packages are put at the end of their key's range, so the last entry is the newest.
        // Older ones are not tried again, even if they have room.
        CRenderCmbPackage* found = std::prev(last)->second;
        const std::uint64_t count = operation.useIndexes ? found->GetSumIndexNum() : found->GetSumVertexNum();
        // The limit is tested before the renderable is added, so the last one taken can carry the
        // package past it. A sum of 900 counts as 300 triangles.
        if (count / 3 < RenderCmbTriangleLimit) {
            if (found->Priority() == priority)
                return found;
            // A change of priority is accepted only if the renderable placed just before had the
            // same state set and key; otherwise something else was placed in between.
            const bool continues = previous && previous->stateSet == stateSet && previous->geometryKey == key;
            // Without a manager the strategy is PRCS_PACK, under which a different priority opens
            // a new package.
            const EnPrimRenderCmbStrategy strategy = manager ? manager->GetPrimitiveRenderCombineStrategy() : PRCS_PACK;
            if (continues &&
                (strategy == PRCS_PRIORITY_RUN ||
                 (strategy == PRCS_PRIORITY_STEP && std::int64_t(priority) - found->Priority() == 1))) {
                // The package moves on to the new priority, so a run can keep climbing. Under
                // PRCS_PRIORITY_STEP a package at 4 takes a renderable of 5 and then one of 6, but
                // at 4 it refuses 6. PRCS_PRIORITY_RUN accepts any difference.
                found->SetPriority(priority);
                return found;
            }
        }
    }
    CRenderCmbPackage* package = CreateRenderCmbPackage();
    if (!package)
        return nullptr;
    // The upper bound as a hint places the entry after those with an equal key, which the search
    // for the newest package relies on.
    byKey.emplace_hint(byKey.upper_bound(key), key, package);
    package->SetStateSet(stateSet);
    package->SetPriority(priority);
    package->SetPrimitiveType(operation.primitiveType);
    if (manager) {
        package->SetVBOFlag(manager->IsVBOEnable());
        package->SetIsSpreadCompressedMultIndexRender(manager->IsSpreadCompressedMultIndexRender());
    }
    return package;
}

// A renderable that already has a linker keeps it as it is, whatever package is passed. A null
// result means it cannot join, and both callers then leave it apart; that return comes before the
// node check at the end, so LeaveApart has to do the report.
CRenderCmbLinker* CGeometryDeclCollection::GetOrCreateRenderCmbLinker(CRenderable* renderable,
                                                                      CRenderCmbPackage* package)
{
    CRenderCmbLinker* linker = renderable->GetRenderCmbLinker();
    if (!linker) {
        const CVertexBufferData* vertices = nullptr;
        const CIndexBufferData* indices = nullptr;
        if (m_type == RT_PRIMITIVE || m_type == RT_MULTI_INDEX) {
            linker = new CPrimRenderCmbLinker(renderable, package);
            const CRenderOperation operation = OperationOf(*renderable);
            vertices = operation.vertexData;
            indices = operation.indexData;
        } else if (auto* compressed = dynamic_cast<CMultiIndexRenderable*>(
                       renderable->IsRefRenderable() ? static_cast<CRefRenderable*>(renderable)->GetSource(true)
                                                     : renderable);
                   compressed && m_type == RT_COMPRESSED_MULTI_INDEX) {
            // Counted from its compact lists and corners, not from an expansion. A compact
            // package expands its members' own lists at every draw, which a reference
            // renderable does not have: it is drawn apart.
            if (compressed != renderable && !package->IsSpreadCompressedMultIndexRend())
                return nullptr;
            // The counts come from the compact data of the source renderable, which for a
            // reference is the one it refers to.
            linker = new CCpsMultiIndexRenderCmbLinker(renderable, package);
            vertices = compressed->GetCompactVertexData();
            indices = compressed->GetCompactIndexData();
        } else if (m_type == RT_STREAM || m_type == RT_STREAM_MULTI_BINDING) {
            // Its counts are kept per piece, in the records the stream pack adds.
            linker = new CStreamRenderCmbLinker(renderable, package);
        } else {
            return nullptr;
        }
        // The package's reference, released when the renderable leaves it.
        linker->Ref();
        // State and counts are set before the linker is attached to the renderable. Stream linkers
        // get a vertex count of 0 here, as neither pointer was filled.
        linker->SetRenderCmbState(CRenderCmbLinker::RCS_LINKED);
        linker->SetRenderVertexNum(vertices ? vertices->GetVertexCount() : 0);
        if (indices && indices->GetIndexCount() > 0)
            linker->SetRenderIndexNum(indices->GetIndexCount());
        renderable->SetRenderCmbLinker(linker);
    }
    // A node counts as combined only when all its renderables have linkers. With three renderables
    // the first two calls request it as unsupported, and the call that links the third withdraws
    // that.
    if (auto* node = dynamic_cast<CVisualNode*>(renderable->GetSceneNode()))
        if (const CRenderCmbManage* manager = CurrentManager()) {
            bool allLinked = true;
            for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i)
                if (!node->GetRenderable(i)->GetRenderCmbLinker())
                    allLinked = false;
            if (allLinked)
                manager->GetRenderCmbTree()->UnRequestUnsupportNode(node);
            else
                manager->GetRenderCmbTree()->RequestUnsupportNode(node);
        }
    return linker;
}

// Fills one package after another with the pending renderables. Those left apart add nothing to
// the sum, and the package in use stays open for the next one.
void CGeometryDeclCollection::Pack()
{
    CRenderCmbPackage* current = nullptr;
    std::uint64_t sum = 0;
    std::set<CRefPtr<CRenderCmbPackage>> touched;
    const CRenderCmbManage* manager = CurrentManager();
    // The set is emptied before the loop, so a renderable requested during the work waits for the
    // next call instead of changing the set being walked.
    const std::set<CRenderable*> pending = std::exchange(m_pending, {});
    for (CRenderable* renderable : pending) {
        if (!current) {
            sum = 0;
            current = GetIdleRenderCmbPackage();
            if (!current) {
                LeaveApart(renderable);
                continue;
            }
            current->SetStateSet(m_stateSet.get());
            current->SetPrimitiveType(renderable->PrimitiveType());
            if (manager) {
                current->SetIsSpreadCompressedMultIndexRender(manager->IsSpreadCompressedMultIndexRender());
                current->SetVBOFlag(manager->IsVBOEnable());
            }
            // Holds a reference until the packing at the end, so a package dropped from the
            // collection meanwhile is not destroyed.
            touched.insert(current);
        }
        const CRenderCmbLinker* linker = GetOrCreateRenderCmbLinker(renderable, current);
        if (!linker) {
            LeaveApart(renderable);
            continue;
        }
        current->AddRenderable(renderable);
        // Indices decide the size when there are any, otherwise vertices do. The division rounds
        // down, so 10 vertices count as 3 triangles.
        const std::uint64_t count =
            linker->GetRenderIndexNum() != 0 ? linker->GetRenderIndexNum() : linker->GetRenderVertexNum();
        sum += count / 3;
        // The renderable that passes the limit stays in this package, and the next one starts with
        // another. A single mesh larger than the limit is therefore still placed.
        if (sum > RenderCmbTriangleLimit)
            current = nullptr;
    }
    // Packing waits until all members are placed, so each package is packed once per call.
    for (const CRefPtr<CRenderCmbPackage>& package : touched)
        package->Pack();
}

// Places renderables from the lowest priority up, so that equal priorities come one after another.
void CGeometryDeclCollection::PackByPriority()
{
    std::vector<CRenderable*> pending(m_pending.begin(), m_pending.end());
    m_pending.clear();
    // The set is ordered by pointer, and the stable sort keeps that order among equal priorities.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const CRenderable* a, const CRenderable* b) { return a->Priority() < b->Priority(); });
    std::set<CRefPtr<CRenderCmbPackage>> touched;
    for (CRenderable* renderable : pending) {
        const CRenderOperation operation = OperationOf(*renderable);
        // With no previous placement given, a package is shared only at equal priority. The state
        // set is the renderable's own, because this collection can hold several.
        CRenderCmbPackage* package =
            FindOrCreateRenderCmbPackage(renderable->GetStateSet(), operation, nullptr, renderable->Priority());
        if (!package) {
            LeaveApart(renderable);
            continue;
        }
        touched.insert(package);
        if (!GetOrCreateRenderCmbLinker(renderable, package)) {
            LeaveApart(renderable);
            continue;
        }
        package->AddRenderable(renderable);
        // The next lookup compares these sums with the triangle limit, so they must grow with each
        // member before another renderable is placed.
        if (operation.vertexData)
            package->UpdateSumVertexNum(package->GetSumVertexNum() + operation.vertexData->GetVertexCount());
        if (operation.useIndexes && operation.indexData)
            package->UpdateSumIndexNum(package->GetSumIndexNum() + operation.indexData->GetIndexCount());
    }
    for (const CRefPtr<CRenderCmbPackage>& package : touched)
        package->PackByPriority();
    // The map holds plain pointers without references, so none may stay behind for a later round,
    // when its package could be gone.
    m_lookup.clear();
}

std::uint64_t CGeometryDeclCollection::GetManageredMemBytes() const
{
    std::uint64_t bytes = sizeof(*this) + c_treeNodeBytes<CRenderable*> * m_pending.size() +
        c_treeNodeBytes<CRefPtr<CRenderCmbPackage>> * m_packages.size();
    for (const CRefPtr<CRenderCmbPackage>& package : m_packages)
        bytes += package->GetManageredMemBytes();
    return bytes;
}

// ---- Type collection ----------------------------------------------------------------------------

CRenderCmbCollection::~CRenderCmbCollection() = default;

// A renderable may still wait here or already have been handed to a collection, so it is taken out
// at both levels.
void CRenderCmbCollection::UnrequestRenderable(CRenderable* renderable)
{
    m_pending.erase(renderable);
    for (const auto& [key, collection] : m_collections)
        collection->UnrequestRenderable(renderable);
}

CGeometryDeclCollection* CRenderCmbCollection::GetOrCreateGeometryDeclCollection(const CRenderCmbCollectionKey& key,
                                                                                 CStateSet* stateSet)
{
    // A new key first gets an empty slot, which is then filled in place. The state set is stored
    // only at creation; later calls with the same key leave it alone.
    std::unique_ptr<CGeometryDeclCollection>& collection = m_collections[key];
    if (!collection) {
        if (m_type == RT_STREAM || m_type == RT_STREAM_MULTI_BINDING)
            collection = std::make_unique<CStreamRenderableCollection>(m_type);
        else
            collection = std::make_unique<CGeometryDeclCollection>(m_type);
        collection->SetStateSet(stateSet);
    }
    return collection.get();
}

// Empties the pending set into the geometry collections. The callable returns the key and the
// state set for a new collection, and both packing paths differ just in that callable.
template <class MakeKey>
void CRenderCmbCollection::SortPending(MakeKey makeKey)
{
    const std::set<CRenderable*> pending = std::exchange(m_pending, {});
    for (CRenderable* renderable : pending) {
        const auto* visual = dynamic_cast<const CVisualNode*>(renderable->GetSceneNode());
        // Without a visual node the id is 0. Both callers put the id in the key, so renderables
        // with different ids do not meet in one collection.
        const std::uint16_t id = visual ? visual->RenderCmbId() : 0;
        const auto [key, stateSet] = makeKey(*renderable, id);
        GetOrCreateGeometryDeclCollection(key, stateSet)->RequestRenderable(renderable);
    }
}

void CRenderCmbCollection::Pack()
{
    // A renderable without a state set takes that of its scene, so it shares a collection with
    // those that name the scene's state set themselves.
    SortPending([](const CRenderable& renderable, std::uint16_t id) {
        CStateSet* stateSet = renderable.GetStateSet();
        const CSceneNode* node = renderable.GetSceneNode();
        if (!stateSet && node && node->Scene())
            stateSet = node->Scene()->GetStateSet();
        return std::pair(CRenderCmbCollectionKey(stateSet, ComputeGeometryKey(OperationOf(renderable)), id), stateSet);
    });
    // Runs over all collections, including those that got nothing new this time.
    for (const auto& [key, collection] : m_collections)
        collection->Pack();
}

void CRenderCmbCollection::PackByPriority()
{
    // The key holds the id alone, so one collection sees all state sets and layouts and can order
    // them by priority together. The split by state set and geometry happens later, in its package
    // lookup.
    SortPending([](const CRenderable&, std::uint16_t id) {
        return std::pair(CRenderCmbCollectionKey(nullptr, 0, id), static_cast<CStateSet*>(nullptr));
    });
    for (const auto& [key, collection] : m_collections)
        collection->PackByPriority();
}

std::uint64_t CRenderCmbCollection::GetRenderCmbPackageNum() const
{
    std::uint64_t count = 0;
    for (const auto& [key, collection] : m_collections)
        count += collection->GetRenderCmbPackageNum();
    return count;
}

void CRenderCmbCollection::GetAllRenderCmbPackages(std::vector<CRenderCmbPackage*>& packages) const
{
    for (const auto& [key, collection] : m_collections)
        collection->GetAllRenderCmbPackages(packages);
}

std::uint64_t CRenderCmbCollection::GetManageredMemBytes() const
{
    // A map node holds just the pointer to its collection; the collection adds its own size in the
    // loop below.
    std::uint64_t bytes = sizeof(*this) + c_treeNodeBytes<CRenderable*> * m_pending.size() +
        c_treeNodeBytes<std::pair<const CRenderCmbCollectionKey, std::unique_ptr<CGeometryDeclCollection>>> *
            m_collections.size();
    for (const auto& [key, collection] : m_collections)
        bytes += collection->GetManageredMemBytes();
    return bytes;
}

} // namespace kbe
