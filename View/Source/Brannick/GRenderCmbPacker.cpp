/*
 * Sorts pack requests by renderable type, with one collection per type that is created on first
 * use and owned here. Requests are only handed to the collections; Pack then lets each of them do
 * the merging. Queries about packages and memory gather the results of all collections.
 */
#include <Brannick/GRenderCmbPacker.h>

#include <Brannick/GRenderCmbCollection.h>
#include <Brannick/GRenderCmbPackage.h>

namespace kbe {

CRenderCmbNormalPacker::~CRenderCmbNormalPacker()
{
    for (const auto& [type, collection] : m_collections)
        delete collection;
}

CRenderCmbCollection* CRenderCmbNormalPacker::GetOrCreateCollection(EnRenderableType type)
{
    // The map inserts a null entry for a new type, and the reference lets the line below fill that
    // same entry.
    CRenderCmbCollection*& collection = m_collections[type];
    if (!collection)
        collection = new CRenderCmbCollection(type);
    return collection;
}

void CRenderCmbNormalPacker::Pack()
{
    for (const auto& [type, collection] : m_collections)
        collection->Pack();
}

void CRenderCmbNormalPacker::RequestRenderCmbPack(EnRenderableType type, CRenderable* renderable)
{
    GetOrCreateCollection(type)->RequestRenderable(renderable);
}

void CRenderCmbNormalPacker::UnrequestRenderCmbPack(EnRenderableType type, CRenderable* renderable)
{
    // Withdrawing from a type not seen before also creates its collection.
    GetOrCreateCollection(type)->UnrequestRenderable(renderable);
}

// Writes nothing to the stream; the result is the sum over all packages.
std::uint64_t CRenderCmbNormalPacker::DumpMemoryInfo(std::wostream&)
{
    std::vector<CRenderCmbPackage*> packages;
    GetAllRenderCmbPackages(packages);
    std::uint64_t bytes = 0;
    for (const CRenderCmbPackage* package : packages)
        bytes += package->GetManageredMemBytes();
    return bytes;
}

void CRenderCmbNormalPacker::GetAllRenderCmbPackages(std::vector<CRenderCmbPackage*>& packages)
{
    for (const auto& [type, collection] : m_collections)
        collection->GetAllRenderCmbPackages(packages);
}

// No type is given, so every collection is asked to drop the renderable.
void CRenderCmbNormalPacker::ForgetRenderable(CRenderable* renderable)
{
    for (const auto& [type, collection] : m_collections)
        collection->UnrequestRenderable(renderable);
}

} // namespace kbe
