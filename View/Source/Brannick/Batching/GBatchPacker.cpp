/*
 * Gathers static batches that wait to be packed and sorts them into packages that share a state
 * set, vertex layout and primitive type. Requests pile up until PackAll. The normal packer then
 * hands batches down by group name, state set and layout key, and the lowest level fills packages
 * up to a primitive limit. The priority packer instead keeps one pending map, sorts it by priority
 * and cuts the result into runs. Both assign batches to packages first and build the packages
 * afterwards, and both reuse packages whose members have left.
 */
#include <Brannick/GBatchPacker.h>

#include <Brannick/GBatchHelper.h>
#include <Brannick/GBatchPackage.h>
#include <Brannick/GMemoryReport.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStaticBatch.h>
#include <Brannick/GStringAlign.h>

#include <algorithm>

namespace kbe {

namespace {

// Batches may share a package only if this key matches. A batch without vertex data still gets a
// key, computed from a null declaration.
std::uint32_t LayoutKey(const CStaticBatch* batch)
{
    const CVertexBufferData* data = batch->GetVertexData();
    return ComputeBatchLayoutKey(data ? data->GetVertexDeclaration() : nullptr, batch->GetIndexData() != nullptr,
                                 batch->PrimitiveType());
}

/// The first package (in address order) without members, else a new one added to the set.
CBatchPackage* TakeFreePackage(std::set<CRefPtr<CBatchPackage>>& packages)
{
    // Emptied packages stay in the set for reuse. The caller must add a batch before asking again,
    // or the same package would be found free a second time.
    for (CBatchPackage* package : packages)
        if (!package->IsPacking())
            return package;
    auto* package = new CBatchPackage;
    // The set's reference owns the new package, so the raw pointer returned here is good only
    // while the package stays in the set.
    packages.insert(package);
    return package;
}

/// A package opened for the batch: the state set to draw with and the batch's primitive type.
CBatchPackage* OpenPackage(std::set<CRefPtr<CBatchPackage>>& packages, CStateSet* stateSet, const CStaticBatch* batch)
{
    // A reused package may still carry the state set and primitive type of its former members, so
    // both are set anew each time.
    CBatchPackage* package = TakeFreePackage(packages);
    package->SetStateSet(stateSet);
    package->SetPrimitiveType(batch->PrimitiveType());
    return package;
}

void DeletePackages(std::set<CRefPtr<CBatchPackage>>& packages)
{
    // A package's members leave it as it goes; take each out of the set first.
    while (!packages.empty()) {
        // This reference keeps the package alive past the erase. If it is the last one, the
        // package is destroyed at the end of the iteration, when the set no longer lists it.
        const CRefPtr<CBatchPackage> package = *packages.begin();
        packages.erase(packages.begin());
    }
}

void UpdateMoved(const std::set<CRefPtr<CBatchPackage>>& packages)
{
    for (CBatchPackage* package : packages)
        if (package->HasMovedBatches())
            package->UpdateMovedBatches();
}

// Estimated cost of one tree node per entry, used by the memory totals below.
constexpr std::uint64_t c_batchNodeBytes = c_treeNodeBytes<CStaticBatch*>;
constexpr std::uint64_t c_packageNodeBytes = c_treeNodeBytes<CRefPtr<CBatchPackage>>;

} // namespace

// ---- CBatchLayoutGroup ----------------------------------------------------------------------

CBatchLayoutGroup::CBatchLayoutGroup(CStateSet* stateSet) : m_stateSet(stateSet)
{ }

CBatchLayoutGroup::~CBatchLayoutGroup()
{
    DeletePackages(m_packages);
}

// Fills packages from the pending batches in request order. New batches go only to empty packages,
// so packages that already have members are neither extended nor rebuilt by this call.
void CBatchLayoutGroup::Pack()
{
    // Packages opened in this call. They are built after the loop, once their member lists are
    // complete.
    std::set<CBatchPackage*> filled;
    CBatchPackage* current = nullptr;
    std::uint64_t primitives = 0;
    for (CStaticBatch* batch : m_pending) {
        if (!current) {
            primitives = 0;
            current = OpenPackage(m_packages, m_stateSet.get(), batch);
            filled.insert(current);
        }
        current->AddBatchRenderable(batch);
        primitives += batch->GetPrimitiveCount();
        // The limit is tested after adding, so a package may run over it by its last batch. If the
        // limit were 1000, batches of 600, 300 and 200 would share one package of 1100 and the
        // next batch would open another. A total of exactly 1000 leaves the package open.
        if (primitives > c_batchPackagePrimitives)
            current = nullptr;
    }
    // Assigning a new vector gives the storage back, where clear() would keep the capacity that
    // the memory total counts.
    m_pending = std::vector<CStaticBatch*>();
    for (CBatchPackage* package : filled)
        package->Pack();
}

std::uint64_t CBatchLayoutGroup::GetManageredMemBytes() const
{
    std::uint64_t bytes = sizeof(CBatchLayoutGroup) + c_packageNodeBytes * m_packages.size() +
        sizeof(CStaticBatch*) * m_pending.capacity();
    for (const CBatchPackage* package : m_packages)
        bytes += package->GetManageredMemBytes();
    return bytes;
}

// ---- CBatchStateGroup -----------------------------------------------------------------------

CBatchStateGroup::CBatchStateGroup(CStateSet* stateSet) : m_stateSet(stateSet)
{ }

CBatchStateGroup::~CBatchStateGroup() = default;

// Splits the batches of one state set by layout key, then packs just the layout groups that
// received something.
void CBatchStateGroup::Pack()
{
    std::set<CBatchLayoutGroup*> touched;
    for (CStaticBatch* batch : m_pending) {
        // The map holds pointers to groups, so the addresses collected in touched stay valid while
        // further entries are added.
        std::unique_ptr<CBatchLayoutGroup>& group = m_layoutGroups[LayoutKey(batch)];
        if (!group)
            group = std::make_unique<CBatchLayoutGroup>(m_stateSet.get());
        group->AddPending(batch);
        touched.insert(group.get());
    }
    for (CBatchLayoutGroup* group : touched)
        group->Pack();
    m_pending = std::vector<CStaticBatch*>();
}

std::uint64_t CBatchStateGroup::GetManageredMemBytes() const
{
    std::uint64_t bytes = sizeof(CBatchStateGroup) + sizeof(CStaticBatch*) * m_pending.capacity() +
        c_treeNodeBytes<std::pair<const std::uint32_t, std::unique_ptr<CBatchLayoutGroup>>> * m_layoutGroups.size();
    for (const auto& [key, group] : m_layoutGroups)
        bytes += group->GetManageredMemBytes();
    return bytes;
}

// ---- CBatchCollection -----------------------------------------------------------------------

CBatchCollection::~CBatchCollection() = default;

// Reads each batch's state set now rather than at request time, so a batch is grouped by the state
// it has when it is packed.
void CBatchCollection::Pack()
{
    std::set<CBatchStateGroup*> touched;
    std::set<CStaticBatch*> waiting;
    for (CStaticBatch* batch : m_pending) {
        CStateSet* stateSet = batch->GetPackStateSet();
        // Without a state set to pack with the batch waits, and holds up nobody else.
        if (!stateSet) {
            waiting.insert(batch);
            continue;
        }
        std::unique_ptr<CBatchStateGroup>& group = m_stateGroups[stateSet];
        if (!group)
            group = std::make_unique<CBatchStateGroup>(stateSet);
        group->AddPending(batch);
        touched.insert(group.get());
    }
    // Swapped before the groups pack: batches without a state set are left for the next call, and
    // a request that comes in during packing joins them instead of being lost.
    m_pending.swap(waiting);
    for (CBatchStateGroup* group : touched)
        group->Pack();
}

// Counts empty packages kept for reuse as well as those with members.
std::uint64_t CBatchCollection::GetPackageCount() const
{
    std::uint64_t count = 0;
    for (const auto& [stateSet, group] : m_stateGroups)
        for (const auto& [key, layout] : group->GetLayoutGroups())
            count += layout->GetPackages().size();
    return count;
}

std::uint64_t CBatchCollection::GetManageredMemBytes() const
{
    std::uint64_t bytes = sizeof(CBatchCollection) + c_batchNodeBytes * m_pending.size();
    for (const auto& [stateSet, group] : m_stateGroups)
        bytes += group->GetManageredMemBytes();
    return bytes;
}

// ---- CNormalPacker --------------------------------------------------------------------------

CNormalPacker::~CNormalPacker() = default;

void CNormalPacker::PackAll()
{
    for (const auto& [name, collection] : m_collections)
        collection->Pack();
}

void CNormalPacker::RequestPack(const std::wstring& group, CStaticBatch* batch)
{
    std::unique_ptr<CBatchCollection>& collection = m_collections[group];
    if (!collection)
        collection = std::make_unique<CBatchCollection>();
    collection->AddPending(batch);
}

// Looks the group up with find, as operator[] would leave an empty collection behind for an
// unknown name.
void CNormalPacker::UnrequestPack(const std::wstring& group, CStaticBatch* batch)
{
    const auto found = m_collections.find(group);
    if (found != m_collections.end())
        found->second->RemovePending(batch);
}

// Appends to the vector, whereas the priority packer replaces its contents. A caller that wants
// the same result from both passes an empty vector.
void CNormalPacker::GetAllBatchPackages(std::vector<CBatchPackage*>& packages) const
{
    for (const auto& [name, collection] : m_collections)
        for (const auto& [stateSet, group] : collection->GetStateGroups())
            for (const auto& [key, layout] : group->GetLayoutGroups())
                packages.insert(packages.end(), layout->GetPackages().begin(), layout->GetPackages().end());
}

// Batches that wait for a state set count too, so the processor goes on calling PackAll until they
// have one.
bool CNormalPacker::HasPendingRequests() const
{
    return std::any_of(m_collections.begin(), m_collections.end(),
                       [](const auto& entry) { return !entry.second->GetPending().empty(); });
}

// Hands over waiting batches with their group name, so that they can be requested again from
// another packer. Batches already in packages are not included.
void CNormalPacker::TakeBatches(std::vector<BatchPackRequest>& batches)
{
    for (const auto& [name, collection] : m_collections) {
        for (CStaticBatch* batch : collection->TakePending())
            batches.emplace_back(name, batch);
    }
}

void CNormalPacker::UpdateMovedBatches()
{
    for (const auto& [name, collection] : m_collections)
        for (const auto& [stateSet, group] : collection->GetStateGroups())
            for (const auto& [key, layout] : group->GetLayoutGroups())
                UpdateMoved(layout->GetPackages());
}

std::uint64_t CNormalPacker::DumpMemory(std::wostream& out) const
{
    std::vector<CMemoryReportEntry> entries;
    for (const auto& [name, collection] : m_collections) {
        const std::uint64_t count = collection->GetPackageCount();
        // The package count becomes part of the row's name: a collection "trees" with 3 packages
        // is listed as "trees[3]".
        entries.push_back(
            {name + L"[" + ToWString<std::uint64_t>(count) + L"]", count, collection->GetManageredMemBytes()});
    }
    return WriteCollectionMemoryReport(out, L"Batch Module Memory Dump", L"BatchCollectionName", entries,
                                       MemoryReportKilobytes);
}

// ---- CPriorityPacker ------------------------------------------------------------------------

CPriorityPacker::~CPriorityPacker()
{
    DeletePackages(m_packages);
}

CBatchPackage* CPriorityPacker::GetFreePackage()
{
    return TakeFreePackage(m_packages);
}

// Packs in ascending priority. Only neighbours in that order may share a package, so equal state
// sets that are separated by another one end up in separate packages.
void CPriorityPacker::PackAll()
{
    std::vector<CStaticBatch*> batches;
    batches.reserve(m_pending.size());
    for (const auto& [batch, group] : m_pending)
        batches.push_back(batch);
    // The stable sort leaves batches of equal priority in the order of the pending map.
    std::stable_sort(batches.begin(), batches.end(),
                     [](const CStaticBatch* a, const CStaticBatch* b) { return a->Priority() < b->Priority(); });
    if (batches.empty())
        return;
    // A vector rather than a set, so the packages are built in priority order.
    std::vector<CBatchPackage*> opened;
    CBatchPackage* current = nullptr;
    CStateSet* runStateSet = nullptr;
    std::uint32_t runKey = 0;
    std::uint64_t primitives = 0;
    for (CStaticBatch* batch : batches) {
        CStateSet* stateSet = batch->GetPackStateSet();
        const std::uint32_t key = LayoutKey(batch);
        // State sets A, A, B, A give three packages, since merging the last A into the first would
        // move it ahead of B. The limit is tested before adding: at a limit of 1000, batches of
        // 600 and 400 fill a package and the next opens another. The test for current covers the
        // first batch, whose state set and key could equal the starting values.
        if (!current || stateSet != runStateSet || key != runKey || primitives >= c_batchPackagePrimitives) {
            runStateSet = stateSet;
            runKey = key;
            primitives = 0;
            current = OpenPackage(m_packages, stateSet, batch);
            opened.push_back(current);
        }
        current->AddBatchRenderable(batch);
        primitives += batch->GetPrimitiveCount();
    }
    for (CBatchPackage* package : opened)
        package->PackByPriority();
    m_pending.clear();
}

void CPriorityPacker::RequestPack(const std::wstring& group, CStaticBatch* batch)
{
    // A batch that is already pending keeps the group name of its first request. The name plays no
    // part in packing here and is kept for TakeBatches.
    m_pending.emplace(batch, group);
}

void CPriorityPacker::UnrequestPack(const std::wstring&, CStaticBatch* batch)
{
    m_pending.erase(batch);
}

void CPriorityPacker::GetAllBatchPackages(std::vector<CBatchPackage*>& packages) const
{
    packages.assign(m_packages.begin(), m_packages.end());
}

void CPriorityPacker::TakeBatches(std::vector<BatchPackRequest>& batches)
{
    for (const auto& [batch, group] : m_pending)
        batches.emplace_back(group, batch);
    m_pending.clear();
}

void CPriorityPacker::UpdateMovedBatches()
{
    UpdateMoved(m_packages);
}

std::uint64_t CPriorityPacker::DumpMemory(std::wostream& out) const
{
    std::uint64_t pendingBytes = 0, packageBytes = 0;
    for (const auto& [batch, group] : m_pending)
        pendingBytes += batch->GetManageredMemBytes();
    for (const CBatchPackage* package : m_packages)
        packageBytes += package->GetManageredMemBytes();
    WriteMemoryReportLine(out, CenterAlignString(L"Batch Module Memory Dump", 100, L'-'));
    WriteMemoryReportLine(out, MemoryReportRow(CenterAlignString(L"Collection - Number", 50, L' '), L"KB"));
    WriteMemoryReportLine(out, std::wstring(100, L'-'));
    WriteMemoryReportLine(
        out,
        MemoryReportRow(
            LeftAlignString(L"UnpackedRenderable - " + ToWString<std::uint64_t>(m_pending.size()), 50, L' '),
            MemoryReportKilobytes(pendingBytes)));
    WriteMemoryReportLine(
        out,
        MemoryReportRow(LeftAlignString(L"PackedPackage - " + ToWString<std::uint64_t>(m_packages.size()), 50, L' '),
                        MemoryReportKilobytes(packageBytes)));
    WriteMemoryReportLine(out, std::wstring(100, L'-'));
    WriteMemoryReportLine(out, L"");
    // The returned total adds the container nodes and the packer itself, which the two printed
    // rows leave out.
    return pendingBytes + packageBytes +
        c_treeNodeBytes<std::pair<CStaticBatch* const, std::wstring>> * m_pending.size() +
        c_packageNodeBytes * m_packages.size() + sizeof(CPriorityPacker);
}

} // namespace kbe
