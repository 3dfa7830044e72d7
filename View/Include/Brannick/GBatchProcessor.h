#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kbe {

class CBatchPackage;
class CBatchRenderable;
class CPackerBase;
class CStaticBatch;

/// The packer a scene's batch processor builds: 1 the priority packer, any other value the
/// normal packer.
enum EnPackStrategy : std::int32_t
{
    PS_NORMAL = 0,
    PS_PRIORITY = 1
};

/// The batching of one scene: it collects the batch renderables that asked for processing
/// and, once per frame, gives each a static implementation when its render source has one
/// user and an instance implementation when it has more; it owns the packer of the chosen
/// strategy. The scene forwards its batch operations here. Frame thread; no locks.
class BRANNICK_API CBatchProcessor
{
public:
    CBatchProcessor();
    CBatchProcessor(const CBatchProcessor&) = delete;
    CBatchProcessor& operator=(const CBatchProcessor&) = delete;
    ~CBatchProcessor();

    /// Drops the packer; the static batches it held wait in a new one.
    void Clear();
    /// The frame's processing: pending renderables get their implementation, then the packer
    /// packs what waits in it.
    void PackBatchPackage();
    /// A new strategy replaces the packer; the static batches it held wait in the new one.
    void SetPackStrategy(EnPackStrategy strategy);
    EnPackStrategy GetPackStrategy() const { return m_strategy; }
    bool EnsurePacker();

    /// Held once however often it is asked.
    void RequestBatchProcess(const CRefPtr<CBatchRenderable>& renderable);
    void UnrequestBatchProcess(CBatchRenderable* renderable);
    bool IsBatchProcessRequested(const CBatchRenderable* renderable) const;
    void RequestPack(const std::wstring& group, CStaticBatch* batch);
    /// Builds no packer.
    void UnrequestPack(const std::wstring& group, CStaticBatch* batch);

    /// Empties the list first; stays empty without a packer.
    void GetAllBatchPackages(std::vector<CBatchPackage*>& packages) const;
    /// 0 and nothing written without a packer.
    std::uint64_t DumpMemory(std::wostream& out) const;
    CPackerBase* GetPacker() const { return m_packer.get(); }

private:
    /// Replaces the packer by one of the current strategy when it holds batches, else by none.
    void ReplacePacker();
    /// Where the renderable waits in m_pending; m_pending.size() when it does not.
    std::size_t PendingSlot(const CBatchRenderable* renderable) const;

    /// The renderables waiting for processing, in the order they asked (one leaving swaps
    /// the last into its place); each keeps its place (its process slot).
    std::vector<CRefPtr<CBatchRenderable>> m_pending;
    EnPackStrategy m_strategy = PS_NORMAL;
    std::unique_ptr<CPackerBase> m_packer;
};

} // namespace kbe
