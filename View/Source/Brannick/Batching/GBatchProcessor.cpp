#include <Brannick/GBatchProcessor.h>

#include "Core/GSlottedList.h"

#include <Brannick/GBatchPackage.h>
#include <Brannick/GBatchPacker.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GStaticBatch.h>

namespace kbe {

CBatchProcessor::CBatchProcessor() = default;

CBatchProcessor::~CBatchProcessor()
{
    m_packer.reset();
    m_pending.clear();
}

void CBatchProcessor::ReplacePacker()
{
    if (!m_packer)
        return;
    // The packer's batches would otherwise be neither packed nor asked for again: those that
    // wait go on waiting in the next packer, and those its packages held, which leave them
    // as they go, ask to be packed again.
    std::vector<BatchPackRequest> batches;
    m_packer->TakeBatches(batches);
    std::vector<CBatchPackage*> packages;
    m_packer->GetAllBatchPackages(packages);
    std::vector<CStaticBatch*> packed;
    for (const CBatchPackage* package : packages)
        packed.insert(packed.end(), package->GetPackedBatchRenderableSet().begin(),
                      package->GetPackedBatchRenderableSet().end());
    m_packer.reset();
    if (batches.empty() && packed.empty())
        return;
    EnsurePacker();
    for (const auto& [group, batch] : batches)
        m_packer->RequestPack(group, batch);
    for (CStaticBatch* batch : packed)
        batch->OnAttach();
}

void CBatchProcessor::Clear()
{
    ReplacePacker();
}

void CBatchProcessor::SetPackStrategy(EnPackStrategy strategy)
{
    if (strategy == m_strategy)
        return;
    m_strategy = strategy;
    ReplacePacker();
}

bool CBatchProcessor::EnsurePacker()
{
    if (m_packer)
        return true;
    if (m_strategy == PS_PRIORITY)
        m_packer = std::make_unique<CPriorityPacker>();
    else
        m_packer = std::make_unique<CNormalPacker>();
    return true;
}

std::size_t CBatchProcessor::PendingSlot(const CBatchRenderable* renderable) const
{
    // A slot from another scene's processor, or from a list already processed, never counts.
    return CheckedSlot(m_pending, renderable, renderable->GetProcessSlot());
}

void CBatchProcessor::RequestBatchProcess(const CRefPtr<CBatchRenderable>& renderable)
{
    if (!renderable || PendingSlot(renderable.get()) != m_pending.size())
        return;
    renderable->SetProcessSlot(std::uint32_t(m_pending.size()));
    m_pending.push_back(renderable);
}

void CBatchProcessor::UnrequestBatchProcess(CBatchRenderable* renderable)
{
    const std::size_t slot = PendingSlot(renderable);
    if (slot == m_pending.size())
        return;
    EraseAtSlot(m_pending, slot,
                [](CBatchRenderable& moved, std::size_t at) { moved.SetProcessSlot(std::uint32_t(at)); });
}

bool CBatchProcessor::IsBatchProcessRequested(const CBatchRenderable* renderable) const
{
    return PendingSlot(renderable) != m_pending.size();
}

void CBatchProcessor::RequestPack(const std::wstring& group, CStaticBatch* batch)
{
    EnsurePacker();
    m_packer->RequestPack(group, batch);
}

void CBatchProcessor::UnrequestPack(const std::wstring& group, CStaticBatch* batch)
{
    if (m_packer)
        m_packer->UnrequestPack(group, batch);
}

void CBatchProcessor::PackBatchPackage()
{
    // Slices of moved batches are re-baked here, on the frame thread, before any cull worker
    // queues them.
    if (m_packer)
        m_packer->UpdateMovedBatches();
    // Requests waiting in the packer (a batch whose package was unpacked) are packed even in
    // a frame that processes nothing, or their siblings would stay one draw each.
    if (m_pending.empty() && !(m_packer && m_packer->HasPendingRequests()))
        return;
    EnsurePacker();
    // Processing may request again (a new static batch asks to be packed, not processed),
    // but it must not see a set that changes under it.
    std::vector<CRefPtr<CBatchRenderable>> pending;
    pending.swap(m_pending);
    for (const CRefPtr<CBatchRenderable>& renderable : pending) {
        const CRefPtr<CRenderSource> source = renderable->GetRenderSource();
        if (source)
            renderable->SetBatchType(source->GetUseCount() >= 2 ? BT_INSTANCE : BT_STATIC);
    }
    pending.clear();
    m_packer->PackAll();
}

void CBatchProcessor::GetAllBatchPackages(std::vector<CBatchPackage*>& packages) const
{
    packages.clear();
    if (m_packer)
        m_packer->GetAllBatchPackages(packages);
}

std::uint64_t CBatchProcessor::DumpMemory(std::wostream& out) const
{
    return m_packer ? m_packer->DumpMemory(out) : 0;
}

} // namespace kbe
