#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kbe {

class CBatchPackage;
class CStateSet;
class CStaticBatch;

/// A static batch waiting in a packer, with the group name it was requested under.
using BatchPackRequest = std::pair<std::wstring, CStaticBatch*>;

/// A package closes once it holds more primitives than this (normal packer), or takes a
/// further batch only while it holds fewer (priority packer).
constexpr std::uint64_t c_batchPackagePrimitives = 10240;

/// Packs the static batches of a scene into shared packages. The scene's batch processor
/// owns one and deletes it on Clear, on a change of pack strategy and with the scene;
/// deleting a packer deletes its packages, whose members leave them without unpacking.
/// Batches are not counted. Frame thread.
class BRANNICK_API CPackerBase
{
public:
    CPackerBase() = default;
    CPackerBase(const CPackerBase&) = delete;
    CPackerBase& operator=(const CPackerBase&) = delete;
    virtual ~CPackerBase() = default;

    /// Packs every pending request.
    virtual void PackAll() = 0;
    virtual void RequestPack(const std::wstring& group, CStaticBatch* batch) = 0;
    virtual void UnrequestPack(const std::wstring& group, CStaticBatch* batch) = 0;
    /// Writes the batch memory table; answers its byte total.
    virtual std::uint64_t DumpMemory(std::wostream& out) const = 0;
    /// Appends every package the packer owns, empty ones included.
    virtual void GetAllBatchPackages(std::vector<CBatchPackage*>& packages) const = 0;
    /// Whether requests wait for the next PackAll.
    virtual bool HasPendingRequests() const = 0;
    /// Hands out every batch waiting in the packer and forgets them, so that a packer
    /// replacing this one can take them over.
    virtual void TakeBatches(std::vector<BatchPackRequest>& batches) = 0;
    /// Re-bakes the slices of packed batches whose nodes moved (frame thread, before culling).
    virtual void UpdateMovedBatches() = 0;
};

/// The batches of one state set and one layout key, and the packages they fill.
class BRANNICK_API CBatchLayoutGroup
{
public:
    explicit CBatchLayoutGroup(CStateSet* stateSet);
    CBatchLayoutGroup(const CBatchLayoutGroup&) = delete;
    CBatchLayoutGroup& operator=(const CBatchLayoutGroup&) = delete;
    /// Deletes its packages.
    ~CBatchLayoutGroup();

    /// Batches come in address order (their state group hands them on in its order).
    void AddPending(CStaticBatch* batch) { m_pending.push_back(batch); }
    /// Fills packages (emptied ones first) in address order, closing one once it holds more
    /// than c_batchPackagePrimitives, then packs them.
    void Pack();
    const std::set<CRefPtr<CBatchPackage>>& GetPackages() const { return m_packages; }
    std::uint64_t GetManageredMemBytes() const;

private:
    std::vector<CStaticBatch*> m_pending;
    std::set<CRefPtr<CBatchPackage>> m_packages;
    CRefPtr<CStateSet> m_stateSet;
};

/// The batches of one state set within a group name, by layout key.
class BRANNICK_API CBatchStateGroup
{
public:
    explicit CBatchStateGroup(CStateSet* stateSet);
    CBatchStateGroup(const CBatchStateGroup&) = delete;
    CBatchStateGroup& operator=(const CBatchStateGroup&) = delete;
    ~CBatchStateGroup();

    /// Batches come in address order (their collection hands them on in its order).
    void AddPending(CStaticBatch* batch) { m_pending.push_back(batch); }
    void Pack();
    const std::map<std::uint32_t, std::unique_ptr<CBatchLayoutGroup>>& GetLayoutGroups() const
    {
        return m_layoutGroups;
    }
    std::uint64_t GetManageredMemBytes() const;

private:
    std::vector<CStaticBatch*> m_pending;
    CRefPtr<CStateSet> m_stateSet;
    std::map<std::uint32_t, std::unique_ptr<CBatchLayoutGroup>> m_layoutGroups;
};

/// The batches requested under one group name, by state set.
class BRANNICK_API CBatchCollection
{
public:
    CBatchCollection() = default;
    CBatchCollection(const CBatchCollection&) = delete;
    CBatchCollection& operator=(const CBatchCollection&) = delete;
    ~CBatchCollection();

    void AddPending(CStaticBatch* batch) { m_pending.insert(batch); }
    void RemovePending(CStaticBatch* batch) { m_pending.erase(batch); }
    const std::set<CStaticBatch*>& GetPending() const { return m_pending; }
    std::set<CStaticBatch*> TakePending() { return std::exchange(m_pending, {}); }
    /// Packs every pending batch that has a state set to pack with; one without stays
    /// pending and keeps nothing else from being packed.
    void Pack();
    const std::map<CStateSet*, std::unique_ptr<CBatchStateGroup>>& GetStateGroups() const { return m_stateGroups; }
    std::uint64_t GetPackageCount() const;
    std::uint64_t GetManageredMemBytes() const;

private:
    std::set<CStaticBatch*> m_pending;
    std::map<CStateSet*, std::unique_ptr<CBatchStateGroup>> m_stateGroups;
};

/// Packs by group name, then by state set, then by vertex layout.
class BRANNICK_API CNormalPacker : public CPackerBase
{
public:
    CNormalPacker() = default;
    ~CNormalPacker() override;

    void PackAll() override;
    void RequestPack(const std::wstring& group, CStaticBatch* batch) override;
    /// A group name without a collection makes none.
    void UnrequestPack(const std::wstring& group, CStaticBatch* batch) override;
    std::uint64_t DumpMemory(std::wostream& out) const override;
    void GetAllBatchPackages(std::vector<CBatchPackage*>& packages) const override;
    bool HasPendingRequests() const override;
    void TakeBatches(std::vector<BatchPackRequest>& batches) override;
    void UpdateMovedBatches() override;

    const std::unordered_map<std::wstring, std::unique_ptr<CBatchCollection>>& GetCollections() const
    {
        return m_collections;
    }

private:
    std::unordered_map<std::wstring, std::unique_ptr<CBatchCollection>> m_collections;
};

/// Packs every request in ascending priority order into runs of one state set and layout;
/// the group name is not used.
class BRANNICK_API CPriorityPacker : public CPackerBase
{
public:
    CPriorityPacker() = default;
    /// Deletes its packages.
    ~CPriorityPacker() override;

    void PackAll() override;
    void RequestPack(const std::wstring& group, CStaticBatch* batch) override;
    void UnrequestPack(const std::wstring& group, CStaticBatch* batch) override;
    std::uint64_t DumpMemory(std::wostream& out) const override;
    /// Replaces the list's contents with its packages.
    void GetAllBatchPackages(std::vector<CBatchPackage*>& packages) const override;
    bool HasPendingRequests() const override { return !m_pending.empty(); }
    void TakeBatches(std::vector<BatchPackRequest>& batches) override;
    void UpdateMovedBatches() override;

private:
    /// The first package without members, else a new one.
    CBatchPackage* GetFreePackage();

    // The group name a batch was requested under, so that a packer taking over keeps it.
    std::map<CStaticBatch*, std::wstring> m_pending;
    std::set<CRefPtr<CBatchPackage>> m_packages;
};

} // namespace kbe
