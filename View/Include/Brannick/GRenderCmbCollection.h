#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kbe {

class CRenderCmbLinker;
class CRenderable;
struct CStreamRenderableStateSetParam;

/// Packages hold at most about this many triangles (or vertices divided by 3).
constexpr std::uint64_t RenderCmbTriangleLimit = 10240;

/// Equal keys for render operations of one primitive type, indexing and vertex layout: the
/// streams, semantics, sets, element types and offsets of the declaration in element order.
/// Members sharing a package are copied with the merged buffer's layout, so geometry that
/// differs in any of these must not share one.
BRANNICK_API std::uint32_t ComputeGeometryKey(const CRenderOperation& operation);

/// Stream pieces of equal state share one state set: equal when every value up to the texture
/// count is identical, each used texture state is the same one or holds the same texture, and
/// both name no shader or the same program with uniforms of the same types and bytes.
BRANNICK_API bool StreamStateSetParamEqual(const CStreamRenderableStateSetParam& a,
                                           const CStreamRenderableStateSetParam& b);

/// Hashes only what StreamStateSetParamEqual compares, textures by the texture they hold, so
/// equal parameters always meet in one bucket; pointers of unused slots and padding never count.
struct BRANNICK_API CStreamStateSetParamHash
{
    std::size_t operator()(const CStreamRenderableStateSetParam& param) const;
};

/// What renderables sharing a geometry-declaration collection have in common, compared byte by
/// byte: the state set, the geometry key and the render-combine id of the visual node.
struct CRenderCmbCollectionKey
{
    std::array<unsigned char, 16> bytes{};

    CRenderCmbCollectionKey(const CStateSet* stateSet, std::uint32_t geometryKey, std::uint16_t renderCmbId);
    bool operator<(const CRenderCmbCollectionKey& other) const { return bytes < other.bytes; }
};

/// The renderables of one state set, geometry key and render-combine id, and the packages they
/// fill. Holds one reference on each of its packages; each package points back to it. Owned by
/// its type collection. Frame thread, inside the manager's pack.
class BRANNICK_API CGeometryDeclCollection
{
public:
    explicit CGeometryDeclCollection(EnRenderableType type) : m_type(type) { }
    virtual ~CGeometryDeclCollection();
    CGeometryDeclCollection(const CGeometryDeclCollection&) = delete;
    CGeometryDeclCollection& operator=(const CGeometryDeclCollection&) = delete;

    void RequestRenderable(CRenderable* renderable) { m_pending.insert(renderable); }
    void UnrequestRenderable(CRenderable* renderable) { m_pending.erase(renderable); }
    /// Fills packages in address order, a package closing once the running sum of its
    /// members' triangles exceeds RenderCmbTriangleLimit; then packs every package it touched.
    virtual void Pack();
    /// Places the renderables in ascending priority, each into the last package of its own
    /// state set and geometry key made during this pack while that has room and the same
    /// priority, else into a new one; then packs every package it touched by priority.
    virtual void PackByPriority();
    /// Releases the collection's reference on the package (which may destroy it).
    virtual void RemoveRenderCmbPackage(CRenderCmbPackage* package);
    void SetStateSet(CStateSet* stateSet);
    std::uint64_t GetRenderCmbPackageNum() const { return m_packages.size(); }
    /// Appends every package.
    void GetAllRenderCmbPackages(std::vector<CRenderCmbPackage*>& packages) const;
    /// The collection, its pending and package entries and its packages.
    virtual std::uint64_t GetManageredMemBytes() const;

    /// The state set and geometry key of the renderable placed before, which lets the
    /// priority strategies continue its package at the next priority.
    struct CPreviousPlacement
    {
        const CStateSet* stateSet;
        std::uint32_t geometryKey;
    };
    /// The package of this pack's look-up for the state set and the operation's geometry key
    /// that was made last, when it has room and its priority is the given one (or, by the
    /// manager's primitive strategy, continues the previous placement: any priority, or the
    /// next one); else a new package registered with the current manager's tree. Null for a
    /// kind without packages.
    CRenderCmbPackage* FindOrCreateRenderCmbPackage(CStateSet* stateSet, const CRenderOperation& operation,
                                                    const CPreviousPlacement* previous, int priority);

protected:
    /// A renderable that no package of the collection can take is drawn by its node from the
    /// tree.
    static void LeaveApart(CRenderable* renderable);
    /// The first package without members, else a new one of the collection's kind registered
    /// with the current manager's tree; null for a kind without packages.
    CRenderCmbPackage* GetIdleRenderCmbPackage();
    /// The renderable's linker to the package, created in RCS_LINKED with the renderable's
    /// counts when it has none; the node becomes unsupported while some renderable of it has
    /// no linker. Null when no linker kind serves the collection's type.
    CRenderCmbLinker* GetOrCreateRenderCmbLinker(CRenderable* renderable, CRenderCmbPackage* package);
    /// A new package of the collection's kind in the package set, registered with the tree;
    /// null for a kind without packages.
    CRenderCmbPackage* CreateRenderCmbPackage();

    std::set<CRenderable*> m_pending;
    std::set<CRefPtr<CRenderCmbPackage>> m_packages;
    /// Built by PackByPriority and emptied at its end; within one key in insertion order.
    std::map<const CStateSet*, std::multimap<std::uint32_t, CRenderCmbPackage*>> m_lookup;
    CRefPtr<CStateSet> m_stateSet;
    EnRenderableType m_type;
};

/// The renderables of one combine kind, sorted into geometry-declaration collections when
/// packed. Owned by the packer. Frame thread.
class BRANNICK_API CRenderCmbCollection
{
public:
    explicit CRenderCmbCollection(EnRenderableType type) : m_type(type) { }
    virtual ~CRenderCmbCollection();
    CRenderCmbCollection(const CRenderCmbCollection&) = delete;
    CRenderCmbCollection& operator=(const CRenderCmbCollection&) = delete;

    void RequestRenderable(CRenderable* renderable) { m_pending.insert(renderable); }
    void UnrequestRenderable(CRenderable* renderable);
    /// Each pending renderable joins the collection of its key (its own state set, else its
    /// scene's); every collection packs in key order; nothing stays pending.
    void Pack();
    /// As Pack, with collections told apart by render-combine id alone; each packs by
    /// priority.
    void PackByPriority();
    std::uint64_t GetRenderCmbPackageNum() const;
    /// The collection, its entries and its geometry-declaration collections.
    std::uint64_t GetManageredMemBytes() const;
    void GetAllRenderCmbPackages(std::vector<CRenderCmbPackage*>& packages) const;
    EnRenderableType GetRenderableType() const { return m_type; }

private:
    /// Empties the pending set into the collections of the keys made for each renderable.
    template <class MakeKey>
    void SortPending(MakeKey makeKey);
    CGeometryDeclCollection* GetOrCreateGeometryDeclCollection(const CRenderCmbCollectionKey& key, CStateSet* stateSet);

    std::map<CRenderCmbCollectionKey, std::unique_ptr<CGeometryDeclCollection>> m_collections;
    std::set<CRenderable*> m_pending;
    EnRenderableType m_type;
};

} // namespace kbe
