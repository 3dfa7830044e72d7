#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderCmbCollection.h>

#include <cstdint>
#include <map>
#include <vector>

namespace kbe {

class CStateSet;
class CStreamRenderCmbPackage;
class CStreamRenderCmbLinker;
struct CStreamRenderableStateSetParam;

/// The state set of stream pieces with these state parameters, shared by every piece of equal
/// parameters (StreamStateSetParamEqual) in the process: made once from InitStreamStateSet and
/// the parameters' given values. The cache holds a reference on each set and on the texture
/// states and shader its key names; it is bounded, and emptied by the combine registry's Clear
/// (a set handed out lives on while a package still holds it). Guarded: any thread may ask.
BRANNICK_API CStateSet* GetOrCreateStreamStateSet(const CStreamRenderableStateSetParam& param);
/// The settings every stream state set starts from: both faces, lighting off.
BRANNICK_API void InitStreamStateSet(CStateSet& stateSet);
/// Releases every cached stream state set.
BRANNICK_API void FreeStreamStateSets();
/// The number of cached stream state sets.
BRANNICK_API std::uint64_t GetStreamStateSetCount();

/// The geometry-declaration collection of stream renderables: it walks each pending stream
/// piece by piece (the geometry between two state changes), gives each piece the shared state
/// set of its state parameters and places it into a stream package by the current manager's
/// stream strategy. A stream can so be spread over several packages; its one linker keeps a
/// record per piece. Frame thread, inside the manager's pack.
class BRANNICK_API CStreamRenderableCollection : public CGeometryDeclCollection
{
public:
    using CGeometryDeclCollection::CGeometryDeclCollection;
    ~CStreamRenderableCollection() override;

    /// Runs the routine of the current manager's stream strategy; an unknown strategy packs
    /// nothing and leaves everything pending.
    void Pack() override;
    /// The inherited report plus the stream lookup.
    std::uint64_t GetManageredMemBytes() const override;

    /// Address order; each piece into the first package of its state set and geometry that is
    /// not built yet and has room (FindOrCreateStreamPackage); then every touched package packs.
    void PackInSetOrder();
    /// Ascending priority; a piece continues the current package while its state set and
    /// geometry are those of the piece before and the package has room, else opens a new one.
    void PackSequential();
    /// Ascending priority; as PackInSetOrder, but only a package of the piece's priority is
    /// continued.
    void PackByPriorityMatch();
    /// Ascending priority; a piece joins the newest package of its state set and geometry while
    /// that has room and the same priority, or any priority (taking it over) when the piece
    /// before had the same state set and geometry.
    void PackByPriorityHint();

protected:
    CStreamRenderCmbPackage* FindOrCreateStreamPackage(CStateSet* stateSet, const CRenderOperation& operation,
                                                       int priority);
    CStreamRenderCmbPackage* FindOrCreateStreamPackageByHint(CStateSet* stateSet, const CRenderOperation& operation,
                                                             const CPreviousPlacement& previous, int priority);
    /// A new stream package with the state set, in the package set and the current tree.
    CStreamRenderCmbPackage* CreateStreamPackage(CStateSet* stateSet);

private:
    /// Walks the pieces of each renderable in the order given, placing each with choose(state
    /// set, operation, geometry key, renderable), and packs what was touched (by priority when
    /// asked); nothing stays pending.
    template <class Choose>
    void PackPieces(const std::vector<CRenderable*>& renderables, bool byPriority, Choose&& choose);
    /// The pending renderables in ascending priority.
    std::vector<CRenderable*> PendingByPriority() const;
    /// A new stream package stored in the stream lookup under its state set and geometry key.
    CStreamRenderCmbPackage* CreateLookedUpPackage(CStateSet* stateSet, std::uint32_t key);

    /// Within one key in insertion order; no references. Lives during one pack.
    std::map<const CStateSet*, std::multimap<std::uint32_t, CStreamRenderCmbPackage*>> m_streamLookup;
};

} // namespace kbe
