/*
 * Gathers batches that share an instance state set, primitive type and source into packages, and
 * draws each package in instanced calls of at most c_maxInstances. CInstancePackageSet drives a
 * round: AddRenderables files batches, AddToRender writes their matrices and queues the filled
 * renderables, and Clear empties them but keeps recently used objects for reuse. A
 * CInstanceRenderable refers to the vertex and index buffers of its source and adds a stream of
 * its own with one matrix per instance. CInstancePackageManager keeps one set per pass besides an
 * unnamed one, so passes do not mix their instances.
 */
#include <Brannick/GInstancePackageManager.h>

#include "Scene/GCellInstanceRun.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GInstanceBatch.h>
#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>

#include <algorithm>

namespace kbe {

namespace {

/// One float4 row of the instance matrix.
constexpr std::uint64_t c_rowBytes = 16;

} // namespace

// ---- CInstanceRenderable --------------------------------------------------------------------

CInstanceRenderable::CInstanceRenderable(CRenderSource* source) : m_source(source)
{
    // Reserving the limit up front spares regrowth while batches are gathered.
    m_batches.reserve(c_maxInstances);
    CopySource();
    CRenderable::SetStateSet(source->GetInstanceStateSet().get());
    CRenderable::SetPrimitiveType(OT_TRIANGLE_LIST);
}

CInstanceRenderable::~CInstanceRenderable() = default;

// Takes over the source's buffers and builds a declaration with the source's elements plus the
// instance matrix. Everything is reset first, so a source without vertex data leaves an empty
// renderable and a null m_sourceDeclaration, not remains of the previous copy.
void CInstanceRenderable::CopySource()
{
    m_vertexData.SetVertexBufferBinding(nullptr, false);
    m_vertexData.SetVertexStartIndex(0);
    m_vertexData.SetVertexCount(0);
    m_indexData = CIndexBufferData();
    m_sourceDeclaration = nullptr;
    const CVertexBufferData* vertices = m_source->GetVertexData();
    if (!vertices)
        return;
    m_vertexData.Copy(*vertices);
    if (const CIndexBufferData* indices = m_source->GetIndexData())
        m_indexData.Copy(*indices);
    m_sourceDeclaration = vertices->GetVertexDeclaration();

    VertexElementList elements;
    std::uint16_t firstSet = 0;
    m_instanceStream = 0;
    if (m_sourceDeclaration) {
        elements = m_sourceDeclaration->GetElements();
        firstSet = m_sourceDeclaration->GetNextFreeTextureCoordinate();
        // The instance stream lies one above the highest stream the source declares: with streams
        // 0 and 1 in use, the matrices go to stream 2. IsSourceChanged relies on this when it
        // compares only the streams below it.
        m_instanceStream = std::uint16_t(m_sourceDeclaration->GetMaxSource() + 1);
    }
    // The matrix becomes four float4 texture coordinates at offsets 0, 16, 32 and 48, so 64 bytes
    // per instance. If the first free set of the source is 2, the rows take sets 2 to 5, and the
    // shader has to read them there.
    for (std::uint16_t row = 0; row < 4; ++row)
        elements.emplace_back(m_instanceStream, row * c_rowBytes, VET_FLOAT4, VES_TEXTURE_COORDINATES,
                              std::uint16_t(firstSet + row));
    CVertexDeclarationMananger* declarations = CVertexDeclarationMananger::GetInstance();
    m_vertexData.SetVertexDeclaration(declarations ? declarations->GetOrCreateDeclarationStream(elements) : nullptr);
    // A stale instance buffer of the source's binding is not ours to keep.
    if (CVertexBufferBinding* binding = m_vertexData.GetVertexBufferBinding())
        if (binding->IsBufferBound(m_instanceStream))
            binding->SetBinding(m_instanceStream, nullptr);
}

// Compares buffer references and ranges, not contents. New contents written into the same buffers
// need no new copy, because this renderable draws from those very buffers.
bool CInstanceRenderable::IsSourceChanged() const
{
    const CVertexBufferData* vertices = m_source->GetVertexData();
    // A source whose data was released for baking keeps drawing what it had.
    if (!vertices)
        return false;
    if (vertices->GetVertexDeclaration() != m_sourceDeclaration ||
        vertices->GetVertexStartIndex() != m_vertexData.GetVertexStartIndex() ||
        vertices->GetVertexCount() != m_vertexData.GetVertexCount())
        return true;
    // The copy holds references on the buffers it took, so no other buffer can have their
    // addresses meanwhile.
    // Only the streams below the instance stream are the source's (its declaration reads no
    // other).
    const CVertexBufferBinding* theirs = vertices->GetVertexBufferBinding();
    const CVertexBufferBinding* ours = m_vertexData.GetVertexBufferBinding();
    for (std::uint16_t stream = 0; stream < m_instanceStream; ++stream)
        if ((theirs ? theirs->GetBuffer(stream) : nullptr) != (ours ? ours->GetBuffer(stream) : nullptr))
            return true;
    const CIndexBufferData* indices = m_source->GetIndexData();
    // A source without index data matches only an unindexed copy; a buffer or count left in
    // m_indexData means the source has lost its indices since.
    if (!indices)
        return m_indexData.GetIndexBuffer() != nullptr || m_indexData.GetIndexCount() != 0;
    return indices->GetIndexBuffer() != m_indexData.GetIndexBuffer() ||
        indices->GetStartIndex() != m_indexData.GetStartIndex() ||
        indices->GetIndexCount() != m_indexData.GetIndexCount();
}

CRefPtr<CVertexBuffer> CInstanceRenderable::GetInstanceBuffer() const
{
    const CVertexBufferBinding* binding = m_vertexData.GetVertexBufferBinding();
    return binding ? binding->GetBuffer(m_instanceStream) : nullptr;
}

void CInstanceRenderable::EnsureInstanceBuffer()
{
    CVertexBufferBinding* binding = m_vertexData.GetVertexBufferBinding();
    const CVertexDeclaration* declaration = m_vertexData.GetVertexDeclaration();
    if (!binding || !declaration)
        return;
    const CRefPtr<CVertexBuffer> held = binding->GetBuffer(m_instanceStream);
    // A buffer of 10 elements serves 7 batches as it is, while 12 batches get a new one of 12.
    if (held && held->GetElementNum() >= m_batches.size())
        return;
    CHardwareBufferManager* buffers = CHardwareBufferManager::GetInstancePtr();
    if (!buffers)
        return;
    // Exactly as many as now: the buffer grows with the instances and never shrinks.
    const CRefPtr<CVertexBuffer> made = buffers->CreateVertexBuffer(
        declaration->GetVertexSize(m_instanceStream), m_batches.size(), BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false);
    // A step rate of 1 advances the matrix once per instance instead of once per vertex.
    if (made)
        made->SetInstanceDataStepRate(1);
    binding->SetBinding(m_instanceStream, made);
}

// Brings the renderable up to date before it is queued. CopySource unbinds the instance buffer, so
// EnsureInstanceBuffer has to come after it, and the buffer is fetched only once both are done.
void CInstanceRenderable::UpdateInstanceData()
{
    if (IsSourceChanged())
        CopySource();
    EnsureInstanceBuffer();
    const CRefPtr<CVertexBuffer> buffer = GetInstanceBuffer();
    // EnsureInstanceBuffer can end without a large enough buffer, so the size is checked again
    // before anything is written past its end.
    if (!buffer || buffer->GetElementNum() < m_batches.size())
        return;
    // The count is read before the matrices are, so a move counted during the write shows up as a
    // difference next time and causes another write.
    const std::uint64_t moves = CCellInstanceRun::MoveCount();
    // The matrices in the buffer are kept only if nothing they depend on has changed: the same
    // batches in the same order, the same buffer and the same move count. While m_stable is false
    // they are written every time.
    if (m_stable && buffer == m_writtenBuffer && moves == m_writtenMoves && m_batches == m_written)
        return;
    m_written = m_batches;
    m_writtenBuffer = buffer;
    m_writtenMoves = moves;
    // LO_DISCARD gives up the old contents, so the matrices of all batches are written again, not
    // just the changed ones. Their order in m_batches becomes the instance order.
    auto* out = static_cast<float*>(buffer->Lock(0, m_batches.size() * buffer->GetElementSize(), LO_DISCARD, true));
    if (out)
        for (const CInstanceBatch* batch : m_batches)
            out += batch->GetInstanceMatrix(out);
    if (buffer->IsLocked())
        buffer->Unlock();
}

// The operation receives pointers to this renderable's own members, so it may be used only while
// the renderable lives. An index count of zero selects an unindexed draw with null index data.
void CInstanceRenderable::GetRenderOperation(CRenderOperation& operation) const
{
    operation.vertexData = const_cast<CVertexBufferData*>(&m_vertexData);
    operation.useIndexes = m_indexData.GetIndexCount() != 0;
    operation.indexData = operation.useIndexes ? const_cast<CIndexBufferData*>(&m_indexData) : nullptr;
    operation.srcRenderable = const_cast<CInstanceRenderable*>(this);
    operation.primitiveType = PrimitiveType();
    operation.instanceCount = m_batches.size();
}

void CInstanceRenderable::Render(CGraphicsDevice* device)
{
    static const CMatrix4<float> identity;
    // Each instance brings its own world transform, so the device's world matrix is set to the
    // identity for the draw; otherwise a shader that also uses it would apply a leftover transform
    // on top. The push and pop give the caller its matrix back.
    device->PushWorldMatrix();
    device->SetWorldMatrix(identity);
    CRenderOperation operation;
    GetRenderOperation(operation);
    device->DrawRenderOperation(operation);
    device->PopWorldMatrix();
}

std::uint64_t CInstanceRenderable::GetManageredMemBytes() const
{
    std::uint64_t bytes = CRenderable::GetManageredMemBytes() + sizeof(CInstanceRenderable) - sizeof(CRenderable) +
        (m_batches.capacity() + m_written.capacity()) * sizeof(CInstanceBatch*);
    // Only the instance buffer is added here; the buffers referred to from the source are not.
    if (const CRefPtr<CVertexBuffer> buffer = GetInstanceBuffer())
        bytes += buffer->GetBufferSize();
    return bytes;
}

// ---- CInstancePackage -----------------------------------------------------------------------

CInstancePackage::CInstancePackage(const CRefPtr<CRenderSource>& renderSource) : source(renderSource)
{ }

CInstancePackage::~CInstancePackage()
{
    // The renderables were built on the source, so they go before the reference to it is given up.
    renderables.clear();
    source.reset();
}

// Fills the renderables front to back, each up to c_maxInstances before the next one is begun.
// With room for 3 and 5 batches to add, the first pass takes 3, then the second moves current on
// and takes the other 2.
void CInstancePackage::AddBatches(CInstanceBatch* const* batches, std::size_t count, bool stable)
{
    while (count != 0) {
        if (renderables.empty() || renderables[current]->GetBatches().size() >= CInstanceRenderable::c_maxInstances) {
            // In a new package current is already 0, the slot about to be filled, so it moves on
            // only if a full renderable stands there. After a Clear the existing renderables are
            // filled again, and a new one is made only past the end of the list.
            if (!renderables.empty())
                ++current;
            if (current == renderables.size()) {
                // Every batch of a package has its instance state set and primitive type.
                renderables.emplace_back(new CInstanceRenderable(source.get()));
                renderables.back()->CRenderable::SetStateSet((*batches)->GetInstanceStateSet());
                renderables.back()->CRenderable::SetPrimitiveType((*batches)->PrimitiveType());
            }
        }
        CInstanceRenderable& renderable = *renderables[current];
        const std::size_t room = CInstanceRenderable::c_maxInstances - renderable.GetBatches().size();
        const std::size_t taken = std::min(room, count);
        renderable.AddBatches(batches, taken, stable);
        batches += taken;
        count -= taken;
    }
}

// ---- CInstancePackageManager ----------------------------------------------------------------

CInstancePackageManager* CInstancePackageManager::GetInstance()
{
    // The result is null while no factory is selected, so callers have to test it.
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->GetInstancePackageManager() : nullptr;
}

CInstancePackageManager::~CInstancePackageManager()
{
    FreeAll();
}

// Creates the set on first use. Sets are held by pointer, so the returned reference stays valid
// while other passes are added, until ReleasePass is called for this one. The pass address serves
// only as a key and is not dereferenced.
CInstancePackageSet& CInstancePackageManager::GetPassPackages(const void* pass)
{
    std::unique_ptr<CInstancePackageSet>& set = m_passes[pass];
    if (!set)
        set = std::make_unique<CInstancePackageSet>();
    return *set;
}

void CInstancePackageManager::ReleasePass(const void* pass)
{
    m_passes.erase(pass);
}

void CInstancePackageManager::FreeAll()
{
    m_unnamed.FreeAll();
    // The sets stay: their passes hold them.
    for (auto& [pass, set] : m_passes)
        set->FreeAll();
}

std::size_t CInstancePackageManager::GetPackageCount() const
{
    std::size_t count = m_unnamed.GetPackageCount();
    for (const auto& [pass, set] : m_passes)
        count += set->GetPackageCount();
    return count;
}

std::uint64_t CInstancePackageManager::GetManageredMemBytes() const
{
    // m_unnamed is a member whose own report includes its size, so that size is subtracted first
    // to count it once.
    std::uint64_t bytes =
        sizeof(CInstancePackageManager) - sizeof(CInstancePackageSet) + m_unnamed.GetManageredMemBytes();
    for (const auto& [pass, set] : m_passes)
        bytes += sizeof(decltype(m_passes)::value_type) + set->GetManageredMemBytes();
    return bytes;
}

// ---- CInstancePackageSet --------------------------------------------------------------------

void CInstancePackageSet::AddRenderables(CInstanceBatch* const* batches, std::size_t count, bool stable)
{
    if (count == 0)
        return;
    // The whole run is filed under the key of its first batch, so the caller must pass batches
    // that agree in state set, primitive type and source.
    const CInstanceBatch* batch = *batches;
    const CRefPtr<CRenderSource>& source = batch->GetSource();
    if (!source)
        return;
    // The cull meets the instances of one package one after the other, mostly.
    const CPackageKey key{std::uintptr_t(batch->GetInstanceStateSet()), batch->PrimitiveType(), source->GetIdentity()};
    // A run with the same key as the previous one skips the three map lookups. It need not touch
    // lastUsed either: Clear resets m_last, so the first run after a Clear goes through the lookup
    // and records the current round.
    if (!m_last || !(key == m_lastKey)) {
        std::unique_ptr<CInstancePackage>& package = m_packages[key.instanceStateSet][key.type][key.sourceIdentity];
        if (!package)
            package = std::make_unique<CInstancePackage>(source);
        package->lastUsed = m_clears;
        m_last = package.get();
        m_lastKey = key;
    }
    m_last->AddBatches(batches, count, stable);
}

void CInstancePackageSet::AddToRender(CRenderPool* pool)
{
    for (auto& [stateSet, types] : m_packages)
        for (auto& [type, sources] : types)
            for (auto& [identity, package] : sources)
                for (const CRefPtr<CInstanceRenderable>& renderable : package->renderables) {
                    // Renderables are filled in order, so the first empty one ends the package;
                    // those behind it are left over from a fuller round.
                    if (renderable->GetBatches().empty())
                        break;
                    // The matrices are written before the entry is queued, so the instance buffer
                    // matches the gathered batches by the time it is drawn.
                    renderable->UpdateInstanceData();
                    QueuedRenderable entry;
                    entry.stateSet = renderable->GetStateSet();
                    entry.renderable = renderable.get();
                    // An entry without a state set counts as opaque.
                    const bool transparent = entry.stateSet && entry.stateSet->IsTransparent();
                    pool->AddRenderable(transparent ? RENDER_QUEUE_TRANSPARENT : RENDER_QUEUE_OPAQUE, entry);
                }
}

// Ends a round. Packages used recently keep their renderables and buffers, so instances that
// return need no rebuilding. A package last used when m_clears was 10 has an age of 1 at the next
// Clear, and goes at the first one that brings its age above c_idleClears.
void CInstancePackageSet::Clear()
{
    // The cached package may be among those erased below, so the shortcut is given up first.
    m_last = nullptr;
    ++m_clears;
    for (auto types = m_packages.begin(); types != m_packages.end();) {
        for (auto sources = types->second.begin(); sources != types->second.end();) {
            for (auto package = sources->second.begin(); package != sources->second.end();) {
                if (m_clears - package->second->lastUsed > c_idleClears) {
                    package = sources->second.erase(package);
                    // erase has already returned the following package, so the increment below
                    // must be skipped or one would be missed.
                    continue;
                }
                for (const CRefPtr<CInstanceRenderable>& renderable : package->second->renderables)
                    renderable->ClearBatches();
                package->second->current = 0;
                ++package;
            }
            // Levels left without packages are erased too, so the maps do not collect keys of
            // state sets that are no longer drawn.
            sources = sources->second.empty() ? types->second.erase(sources) : std::next(sources);
        }
        types = types->second.empty() ? m_packages.erase(types) : std::next(types);
    }
}

void CInstancePackageSet::FreeAll()
{
    // m_last points into the maps and would dangle once they are cleared.
    m_last = nullptr;
    m_packages.clear();
}

std::size_t CInstancePackageSet::GetPackageCount() const
{
    std::size_t count = 0;
    for (const auto& [stateSet, types] : m_packages)
        for (const auto& [type, sources] : types)
            count += sources.size();
    return count;
}

// Searches with find, unlike the operator[] chain in AddRenderables, so a query leaves no empty
// levels behind. The state set is matched by address alone.
CInstancePackage* CInstancePackageSet::FindPackage(const CStateSet* instanceStateSet, EnPrimitiveType type,
                                                   unsigned int sourceIdentity) const
{
    const auto types = m_packages.find(std::uintptr_t(instanceStateSet));
    if (types == m_packages.end())
        return nullptr;
    const auto sources = types->second.find(type);
    if (sources == types->second.end())
        return nullptr;
    const auto package = sources->second.find(sourceIdentity);
    return package == sources->second.end() ? nullptr : package->second.get();
}

std::uint64_t CInstancePackageSet::GetManageredMemBytes() const
{
    // Map entries are counted by the size of their values, without the containers' node overhead,
    // so the sum is an estimate.
    std::uint64_t bytes = sizeof(CInstancePackageSet);
    for (const auto& [stateSet, types] : m_packages) {
        bytes += sizeof(StateSetMap::value_type);
        for (const auto& [type, sources] : types) {
            bytes += sizeof(TypeMap::value_type);
            for (const auto& [identity, package] : sources) {
                bytes += sizeof(SourceMap::value_type) + sizeof(CInstancePackage) +
                    package->renderables.capacity() * sizeof(CRefPtr<CInstanceRenderable>);
                for (const CRefPtr<CInstanceRenderable>& renderable : package->renderables)
                    bytes += renderable->GetManageredMemBytes();
            }
        }
    }
    return bytes;
}

} // namespace kbe
