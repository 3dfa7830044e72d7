/*
 * Keeps renderables to be combined sorted by type, one collection for each. A request makes the
 * collection of its type when there is none yet, and packing, reporting and listing walk the
 * collections made so far. Pack chooses between plain and priority packing from the strategy of
 * the current manager, so that manager has to be set before it is called.
 */
#include <Brannick/GRenderCmbPacker.h>

#include <Brannick/GMemoryReport.h>
#include <Brannick/GRenderCmbCollection.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GStringAlign.h>

#include <Orvell/CSingleton.h>

namespace kbe {

CRenderCmbNormalPacker::~CRenderCmbNormalPacker() = default;

// The map slot is taken by reference, so filling it here stores the new collection. The packer
// owns it; callers get a plain pointer.
CRenderCmbCollection* CRenderCmbNormalPacker::GetOrCreateCollection(EnRenderableType type)
{
    std::unique_ptr<CRenderCmbCollection>& collection = m_collections[type];
    if (!collection)
        collection = std::make_unique<CRenderCmbCollection>(type);
    return collection.get();
}

void CRenderCmbNormalPacker::Pack()
{
    // The manager made itself the current one before packing: the strategy is its own.
    const CRenderCmbManage* manager = CSingleton<CRenderCmbGlobalManage>::GetInstance().GetCurrentViewRenderCmbManage();
    // Without a current manager this is false, and every collection takes the plain Pack. Stream
    // types take it under any strategy.
    const bool byPriority = manager && manager->GetPrimitiveRenderCombineStrategy() != PRCS_PACK;
    for (const auto& [type, collection] : m_collections) {
        if (!byPriority || type == RT_STREAM || type == RT_STREAM_MULTI_BINDING)
            collection->Pack();
        else
            collection->PackByPriority();
    }
}

void CRenderCmbNormalPacker::RequestRenderCmbPack(EnRenderableType type, CRenderable* renderable)
{
    GetOrCreateCollection(type)->RequestRenderable(renderable);
}

void CRenderCmbNormalPacker::UnrequestRenderCmbPack(EnRenderableType type, CRenderable* renderable)
{
    GetOrCreateCollection(type)->UnrequestRenderable(renderable);
}

std::uint64_t CRenderCmbNormalPacker::DumpMemoryInfo(std::wostream& out)
{
    std::vector<CMemoryReportEntry> entries;
    for (const auto& [type, collection] : m_collections) {
        const std::uint64_t count = collection->GetRenderCmbPackageNum();
        entries.push_back({L"[" + ToWString<std::int32_t>(type) + ToWString<std::uint64_t>(count) + L"]", count,
                           collection->GetManageredMemBytes()});
    }
    return WriteCollectionMemoryReport(out, L"Renderable Combine Module Memory Dump", L"RenderCmbCollectionName",
                                       entries, MemoryReportFixedKilobytes);
}

void CRenderCmbNormalPacker::GetAllRenderCmbPackages(std::vector<CRenderCmbPackage*>& packages)
{
    for (const auto& [type, collection] : m_collections)
        collection->GetAllRenderCmbPackages(packages);
}

// No type is passed in, so every collection is asked to drop the renderable, whichever one it was
// requested from.
void CRenderCmbNormalPacker::ForgetRenderable(CRenderable* renderable)
{
    for (const auto& [type, collection] : m_collections)
        collection->UnrequestRenderable(renderable);
}

} // namespace kbe
