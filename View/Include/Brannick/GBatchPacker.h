#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kbe {

class CBatchPackage;
class CStaticBatch;

/// A static batch waiting in a packer, with the group name it was requested under.
using BatchPackRequest = std::pair<std::wstring, CStaticBatch*>;

/// Packs the static batches of a scene into shared packages. The scene's batch processor
/// owns one and deletes it on Clear, on a change of pack strategy and with the scene.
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
    /// Appends every package the packer owns.
    virtual void GetAllBatchPackages(std::vector<CBatchPackage*>& packages) const = 0;
    /// Writes the batch memory table; answers its byte total.
    virtual std::uint64_t DumpMemory(std::wostream& out) const = 0;
    /// Whether requests wait for the next PackAll.
    virtual bool HasPendingRequests() const = 0;
    /// Hands out every batch the packer holds and forgets them, so that a packer replacing
    /// this one can take them over.
    virtual void TakeBatches(std::vector<BatchPackRequest>& batches) = 0;
};

/// Packs by group name; each group keeps its own requests.
class BRANNICK_API CNormalPacker : public CPackerBase
{
public:
    void PackAll() override;
    void RequestPack(const std::wstring& group, CStaticBatch* batch) override;
    void UnrequestPack(const std::wstring& group, CStaticBatch* batch) override;
    void GetAllBatchPackages(std::vector<CBatchPackage*>&) const override { }
    std::uint64_t DumpMemory(std::wostream&) const override { return 0; }
    bool HasPendingRequests() const override;
    void TakeBatches(std::vector<BatchPackRequest>& batches) override;

private:
    std::map<std::wstring, std::set<CStaticBatch*>> m_pending;
};

/// Packs in render-priority order; the group name is not used.
class BRANNICK_API CPriorityPacker : public CPackerBase
{
public:
    void PackAll() override;
    void RequestPack(const std::wstring& group, CStaticBatch* batch) override;
    void UnrequestPack(const std::wstring& group, CStaticBatch* batch) override;
    void GetAllBatchPackages(std::vector<CBatchPackage*>&) const override { }
    std::uint64_t DumpMemory(std::wostream&) const override { return 0; }
    bool HasPendingRequests() const override { return !m_pending.empty(); }
    void TakeBatches(std::vector<BatchPackRequest>& batches) override;

private:
    std::map<CStaticBatch*, std::wstring> m_pending;
};

} // namespace kbe
