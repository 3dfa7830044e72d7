/*
 * Collects the static batches that wait for packing until TakeBatches hands them over and empties
 * the queue. The normal packer files them by group, the priority packer by batch.
 */
#include <Brannick/GBatchPacker.h>

namespace kbe {

// Until batch packages exist, requests wait in the packers and every static batch draws its
// own data: packing leaves them where they are.

// ---- CNormalPacker --------------------------------------------------------------------------

void CNormalPacker::PackAll()
{ }

void CNormalPacker::RequestPack(const std::wstring& group, CStaticBatch* batch)
{
    m_pending[group].insert(batch);
}

void CNormalPacker::UnrequestPack(const std::wstring& group, CStaticBatch* batch)
{
    // The group's entry stays behind even when its last batch goes.
    m_pending[group].erase(batch);
}

bool CNormalPacker::HasPendingRequests() const
{
    // Looks into each group, because an entry may be empty.
    for (const auto& [group, batches] : m_pending)
        if (!batches.empty())
            return true;
    return false;
}

// Appends to the caller's list without clearing what it already holds.
void CNormalPacker::TakeBatches(std::vector<BatchPackRequest>& batches)
{
    for (const auto& [group, pending] : m_pending)
        for (CStaticBatch* batch : pending)
            batches.emplace_back(group, batch);
    m_pending.clear();
}

// ---- CPriorityPacker ------------------------------------------------------------------------

void CPriorityPacker::PackAll()
{ }

void CPriorityPacker::RequestPack(const std::wstring& group, CStaticBatch* batch)
{
    m_pending.emplace(batch, group);
}

// The batch alone is the key, so the group is not needed.
void CPriorityPacker::UnrequestPack(const std::wstring&, CStaticBatch* batch)
{
    m_pending.erase(batch);
}

void CPriorityPacker::TakeBatches(std::vector<BatchPackRequest>& batches)
{
    for (const auto& [batch, group] : m_pending)
        batches.emplace_back(group, batch);
    m_pending.clear();
}

} // namespace kbe
