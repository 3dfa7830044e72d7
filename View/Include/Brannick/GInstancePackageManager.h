#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kbe {

class CInstanceBatch;
class CRenderPool;
class CRenderSource;
class CStateSet;
class CVertexBuffer;
class CVertexDeclaration;

/// Draws one render source's geometry once for each of up to c_maxInstances instance
/// batches, each placed by its world matrix, which a per-instance stream carries: four
/// float4 texture-coordinate elements (the next free sets) in the stream after the source's
/// last, 64 bytes per instance in the matrix's memory order, step rate 1. The program of its
/// state set reads them.
///
/// It draws the source's buffers through copies of the source's vertex and index data; when
/// the source has since taken other buffers or ranges, the next UpdateInstanceData copies
/// them anew. Owned by its instance package; the source outlives it. Walking thread of the
/// cull (see CInstancePackageManager).
class BRANNICK_API CInstanceRenderable : public CRenderable
{
public:
    static constexpr std::size_t c_maxInstances = 1024;
    /// Floats of one instance: a 4 x 4 matrix.
    static constexpr std::uint32_t c_instanceFloats = 16;

    /// Copies the source's data; the state set is the source's instance state set and the
    /// primitive type a triangle list until a batch brings its own.
    explicit CInstanceRenderable(CRenderSource* source);
    ~CInstanceRenderable() override;
    CInstanceRenderable(const CInstanceRenderable&) = delete;
    CInstanceRenderable& operator=(const CInstanceRenderable&) = delete;

    /// Under the identity world matrix: each instance's matrix comes from its stream.
    void Render(CGraphicsDevice* device) override;
    using CRenderable::Render;
    /// The instance count is the number of batches held.
    void GetRenderOperation(CRenderOperation& operation) const override;
    bool IsInstancedRenderable() const override { return true; }
    std::uint64_t GetManageredMemBytes() const override;

    void AddBatch(CInstanceBatch* batch) { AddBatches(&batch, 1, false); }
    /// Stable batches are those whose nodes' world matrices change only with a move (see
    /// UpdateInstanceData).
    void AddBatches(CInstanceBatch* const* batches, std::size_t count, bool stable)
    {
        m_batches.insert(m_batches.end(), batches, batches + count);
        m_stable = m_stable && stable;
    }
    const std::vector<CInstanceBatch*>& GetBatches() const { return m_batches; }
    /// Keeps the list's room for the next frame.
    void ClearBatches()
    {
        m_batches.clear();
        m_stable = true;
    }

    /// Follows the source when it changed, makes the instance buffer big enough and writes
    /// every batch's matrix into it, unless the buffer already holds them: the same batches
    /// were written into it, all of them stable, and no node has moved since.
    void UpdateInstanceData();
    /// The per-instance buffer, null before the first UpdateInstanceData.
    CRefPtr<CVertexBuffer> GetInstanceBuffer() const;
    const CVertexBufferData& GetVertexData() const { return m_vertexData; }

private:
    /// Copies the source's data and builds the instanced declaration; the instance buffer
    /// goes with the old copy.
    void CopySource();
    /// Whether the source's data is other than what was copied.
    bool IsSourceChanged() const;
    void EnsureInstanceBuffer();

    CRenderSource* m_source;
    CVertexBufferData m_vertexData;
    CIndexBufferData m_indexData;
    /// The source's declaration that the instanced one was built from.
    const CVertexDeclaration* m_sourceDeclaration = nullptr;
    std::uint16_t m_instanceStream = 0;
    std::vector<CInstanceBatch*> m_batches;
    bool m_stable = true;
    /// What the instance buffer was last written with: the batches, the buffer itself (held,
    /// so that no other buffer takes its address) and the count of moves then.
    std::vector<CInstanceBatch*> m_written;
    CRefPtr<CVertexBuffer> m_writtenBuffer;
    std::uint64_t m_writtenMoves = 0;
};

/// The instanced renderables of one instance state set, primitive type and render source:
/// the next batch joins the renderable at the current index, the next one once that one is
/// full. Renderables are kept and reused from frame to frame.
struct BRANNICK_API CInstancePackage
{
    explicit CInstancePackage(const CRefPtr<CRenderSource>& source);
    CInstancePackage(const CInstancePackage&) = delete;
    CInstancePackage& operator=(const CInstancePackage&) = delete;
    ~CInstancePackage();

    void AddBatch(CInstanceBatch* batch) { AddBatches(&batch, 1, false); }
    /// The batches in order, filling the current renderable and the next ones.
    void AddBatches(CInstanceBatch* const* batches, std::size_t count, bool stable);

    std::vector<CRefPtr<CInstanceRenderable>> renderables;
    CRefPtr<CRenderSource> source;
    std::uint32_t current = 0;
    /// Its set's Clear count when the package last took a batch.
    std::uint64_t lastUsed = 0;
};

/// The instance packages of one scene pass: each frame the pass calls Clear before it
/// culls, its cull files batches with AddRenderable, and AddToRender queues the instanced
/// renderables afterwards. A pass keeps its own lists so that another pass's frame, prepared
/// between two of its draws, neither empties nor refills what it still draws. These three
/// never run at the same time: they belong to the thread that walks the pass's cull (the
/// frame thread, or the prepare worker of multi-thread preparation, after the frame thread's
/// Clear); cull workers hand their batches to the walking thread instead (see
/// CVisibleObjectCollection::AddInstanceBatch).
class BRANNICK_API CInstancePackageSet
{
public:
    static constexpr std::uint64_t c_idleClears = 64;

    CInstancePackageSet() = default;
    CInstancePackageSet(const CInstancePackageSet&) = delete;
    CInstancePackageSet& operator=(const CInstancePackageSet&) = delete;

    /// Files the batch under its instance state set, primitive type and source. A batch
    /// filed twice in a frame is drawn twice.
    void AddRenderable(CInstanceBatch* batch) { AddRenderables(&batch, 1, false); }
    /// Files batches that share the first one's instance state set, primitive type and
    /// source, as many AddRenderable calls would; stable as CInstanceRenderable::AddBatches.
    void AddRenderables(CInstanceBatch* const* batches, std::size_t count, bool stable);
    /// Writes the instance data of every renderable that holds batches and queues it: group
    /// 8 when its state set is transparent, else 3.
    void AddToRender(CRenderPool* pool);
    /// Empties the batch lists for the next frame. Packages that took no batch during the
    /// last c_idleClears clears of these lists are freed with their renderables and buffers;
    /// the others keep them.
    void Clear();
    void FreeAll();

    std::size_t GetPackageCount() const;
    /// The package of the three keys, or null.
    CInstancePackage* FindPackage(const CStateSet* instanceStateSet, EnPrimitiveType type,
                                  unsigned int sourceIdentity) const;
    std::uint64_t GetManageredMemBytes() const;

private:
    using SourceMap = std::unordered_map<unsigned int, std::unique_ptr<CInstancePackage>>;
    using TypeMap = std::unordered_map<std::int32_t, SourceMap>;
    using StateSetMap = std::unordered_map<std::uintptr_t, TypeMap>;

    /// What a package is filed under.
    struct CPackageKey
    {
        std::uintptr_t instanceStateSet;
        std::int32_t type;
        unsigned int sourceIdentity;
        bool operator==(const CPackageKey&) const = default;
    };

    StateSetMap m_packages;
    std::uint64_t m_clears = 0;
    /// The package the last batch went to, until the next Clear.
    CInstancePackage* m_last = nullptr;
    CPackageKey m_lastKey{};
};

/// Turns the opaque instance batches that a frame's cull meets into instanced draws,
/// grouped by instance state set, primitive type and render source. The render-system
/// backend makes it (CRenderSystemFactory::GetInstancePackageManager) and owns it, one for
/// every scene pass of the process; each scene pass files into its own package set
/// (GetPassPackages), and AddRenderable, AddToRender and Clear act on the set of callers
/// that name no pass. There is no lock: Lock, Unlock and IsLocked only record an owner id
/// for the host.
class BRANNICK_API CInstancePackageManager
{
public:
    static constexpr std::uint64_t c_idleClears = CInstancePackageSet::c_idleClears;

    /// The selected render system's manager; null without a registry or a factory for it.
    static CInstancePackageManager* GetInstance();

    CInstancePackageManager() = default;
    CInstancePackageManager(const CInstancePackageManager&) = delete;
    CInstancePackageManager& operator=(const CInstancePackageManager&) = delete;
    /// Frees every package.
    ~CInstancePackageManager();

    /// The package set of the pass, made on first ask; it stays at its address until
    /// ReleasePass. Frame thread, like ReleasePass.
    CInstancePackageSet& GetPassPackages(const void* pass);
    /// Frees the pass's set when the pass goes.
    void ReleasePass(const void* pass);

    void AddRenderable(CInstanceBatch* batch) { m_unnamed.AddRenderable(batch); }
    /// The set of callers that name no pass.
    CInstancePackageSet& GetUnnamedPackages() { return m_unnamed; }
    void AddToRender(CRenderPool* pool) { m_unnamed.AddToRender(pool); }
    void Clear() { m_unnamed.Clear(); }
    /// Frees the packages of every set, for when scenes go: the batches and sources they
    /// knew may be gone. Not while a frame is prepared or drawn.
    void FreeAll();

    void Lock(unsigned long id) { m_lockOwner = id; }
    void Unlock() { m_lockOwner = 0; }
    /// Whether another owner than id holds the lock.
    bool IsLocked(unsigned long id) const { return m_lockOwner != 0 && m_lockOwner != id; }

    /// The packages held by every set, for the memory report and tests.
    std::size_t GetPackageCount() const;
    /// The package of the three keys in the set of callers that name no pass, or null.
    CInstancePackage* FindPackage(const CStateSet* instanceStateSet, EnPrimitiveType type,
                                  unsigned int sourceIdentity) const
    {
        return m_unnamed.FindPackage(instanceStateSet, type, sourceIdentity);
    }
    std::uint64_t GetManageredMemBytes() const;

private:
    CInstancePackageSet m_unnamed;
    std::unordered_map<const void*, std::unique_ptr<CInstancePackageSet>> m_passes;
    unsigned long m_lockOwner = 0;
};

} // namespace kbe
