#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <vector>

namespace kbe {

class CRenderCmbPackage;
class CRenderCmbPackerBase;
class CRenderCmbTree;
class CRenderable;
class CScene;

/// The combine kind of a renderable: which collection, package and linker serve it.
enum EnRenderableType : std::int32_t
{
    RT_NOT_COMBINABLE = 0,
    /// A primitive renderable that is no multi-index renderable.
    RT_PRIMITIVE = 1,
    /// A multi-index renderable with compressed geometry data.
    RT_COMPRESSED_MULTI_INDEX = 3,
    RT_MULTI_INDEX = 4,
    /// A stream renderable with at most one vertex-buffer binding.
    RT_STREAM = 8,
    RT_STREAM_MULTI_BINDING = 9
};

/// Which packer a manager uses.
enum EnRenderCmbStrategy : std::int32_t
{
    RCS_NORMAL_PACKER = 0,
    /// No packer: nothing is ever combined.
    RCS_NO_PACKER = 1
};

/// How the collections place primitive renderables by priority.
enum EnPrimRenderCmbStrategy : std::int32_t
{
    PRCS_PACK = 0,
    PRCS_PRIORITY_RUN = 1,
    PRCS_PRIORITY_STEP = 2
};

/// How the stream collections place the pieces of stream renderables.
enum EnStreamRenderCmbStrategy : std::int32_t
{
    SRCS_IN_SET_ORDER = 0,
    SRCS_SEQUENTIAL = 1,
    SRCS_BY_PRIORITY_MATCH = 2,
    SRCS_BY_PRIORITY_HINT = 3
};

/// The render-combine manager of one scene: merges the scene's small renderables of like kind,
/// state set and geometry into combine packages, each drawn with one call, and keeps the
/// combine tree (the packages and the nodes left apart) that the scene pass culls instead of
/// the scene root while the cull-scene optimisation is in effect.
///
/// Reference counted; the registry (CRenderCmbGlobalManage) holds it. The pending renderables
/// are not counted: a renderable that is destroyed leaves the set (CRenderable's destructor).
/// Frame thread.
class BRANNICK_API CRenderCmbManage : public CReferenced
{
public:
    /// No renderable is packed by the frame step, and no scene walk is made, until more than
    /// this many are waiting.
    static constexpr std::uint64_t c_threshold = 1000;
    /// The limit of the first combine and of a re-combine.
    static constexpr std::uint64_t c_packAllLimit = 10000000;

    CRenderCmbManage();

    // ---- Frame step and packing ----
    /// The frame step (idle is false from the scene pass, true from the host's idle time):
    /// nothing before the first pack; then a scene walk after more than 1000 reported
    /// additions, a pack of at most the limit when more than 1000 wait, and the tree rebuilt
    /// when it is dirty.
    void UpdateRenderCmbProcess(bool idle);
    /// Takes at most limit pending renderables, lowest address first: those that cannot be
    /// combined become unsupported nodes of the tree, the others go to the packer, which packs
    /// them. Makes this manager the current view's; sets combine mode also when nothing waits.
    void Pack(std::uint64_t limit);
    /// Whether UpdateRenderCmbProcess(true) would pack.
    bool IsNeedFreeTimeAutoBatchRenderCombine() const;

    // ---- Requests ----
    /// The renderables waiting for the next pack; each waits once. Not counted.
    void RequestRenderable(CRenderable* renderable) { m_pending.insert(renderable); }
    void UnrequestRenderable(CRenderable* renderable) { m_pending.erase(renderable); }
    void EmptyContainer() { m_pending.clear(); }
    std::size_t GetPendingRenderableNum() const { return m_pending.size(); }
    void RequestRenderCmbPack(EnRenderableType type, CRenderable* renderable);
    void UnrequestRenderCmbPack(EnRenderableType type, CRenderable* renderable);
    /// One more renderable was added to (or shown in) a served scene.
    void UpdateNewAddRenderableNum() { ++m_newAddRenderableNum; }
    /// The tree must be built again.
    void DirtyRenderCmbTree() { m_treeDirty = true; }
    bool IsRenderCmbTreeDirty() const { return m_treeDirty; }
    /// A renderable being destroyed leaves every set of the manager, its packer and its tree.
    void ForgetRenderable(CRenderable* renderable);

    // ---- Scenes, tree, packages, memory ----
    /// The scenes whose renderables this manager combines; a scene is served once.
    void SetScene(CScene* scene) { m_scenes.insert(scene); }
    bool FindScene(CScene* scene) const { return m_scenes.count(scene) != 0; }
    /// Not a new reference.
    CRenderCmbTree* GetRenderCmbTree() const { return m_tree.get(); }
    /// Empties the vector, then adds every package of the packer.
    void GetAllRenderCmbPackages(std::vector<CRenderCmbPackage*>& packages) const;
    /// The packer's memory report; 0 and nothing written without a packer.
    std::uint64_t DumpMemoryInfo(std::wostream& out) const;
    /// Switches the manager off, empties its sets and its tree and deletes its packer (which
    /// unpacks every package).
    void Clear();

    // ---- Settings ----
    /// A different strategy deletes the packer, so that the next request builds the new one.
    void SetPackStrategy(EnRenderCmbStrategy strategy);
    EnRenderCmbStrategy GetPackStrategy() const { return m_packStrategy; }
    void SetPrimitiveRenderCombineStrategy(EnPrimRenderCmbStrategy strategy) { m_primitiveStrategy = strategy; }
    EnPrimRenderCmbStrategy GetPrimitiveRenderCombineStrategy() const { return m_primitiveStrategy; }
    void SetStreamRenderCombineStrategy(EnStreamRenderCmbStrategy strategy) { m_streamStrategy = strategy; }
    EnStreamRenderCmbStrategy GetStreamRenderCombineStrategy() const { return m_streamStrategy; }
    void SetAutoBatchRenderableNumLimitOnPaint(std::uint64_t limit) { m_onPaintLimit = limit; }
    std::uint64_t AutoBatchRenderableNumLimitOnPaint() const { return m_onPaintLimit; }
    void SetAutoBatchRenderableNumLimitFreeTime(std::uint64_t limit) { m_freeTimeLimit = limit; }
    std::uint64_t AutoBatchRenderableNumLimitFreeTime() const { return m_freeTimeLimit; }
    /// Combining for this manager; off until switched on.
    void SetIsEnableRenderCmb(bool enable) { m_enabled = enable; }
    bool IsRenderCmbEnable() const { return m_enabled; }
    /// Whether a first pack has run.
    bool IsOnRenderableCombineMode() const { return m_combineMode; }
    void SetIsEnableAutoBatchRenderCombine(bool enable) { m_autoCombine = enable; }
    bool IsEnableAutoBatchRenderCombine() const { return m_autoCombine; }
    /// Asks that the scene pass cull the combine tree instead of the scene root (on by
    /// default); the answer says whether the optimisation is in effect: enabled, in combine
    /// mode and asked for.
    void SetIsEnableCullSceneOptimization(bool enable) { m_cullSceneOptimization = enable; }
    bool IsEnableCullSceneOptimization() const { return m_enabled && m_combineMode && m_cullSceneOptimization; }
    /// Merged buffers in GPU memory (off by default).
    void SetIsVBOEnable(bool enable) { m_vbo = enable; }
    bool IsVBOEnable() const { return m_vbo; }
    void SetIsSpreadCompressedMultIndexRender(bool spread) { m_spreadCompressedMultiIndex = spread; }
    bool IsSpreadCompressedMultIndexRender() const { return m_spreadCompressedMultiIndex; }
    /// Whether renderables whose own state set is transparent are combined (off by default).
    void SetIsCmbTransparentObj(bool combine) { m_combineTransparent = combine; }
    bool IsCmbTransparentObj() const { return m_combineTransparent; }
    /// Whether a renderable leaving its package gets its own buffers back (on by default).
    void SetRestoreData(bool restore) { m_restoreData = restore; }
    bool IsRestoreData() const { return m_restoreData; }

protected:
    ~CRenderCmbManage() override;

    /// The combine kind of a renderable (a reference renderable's by its final source); strips
    /// and fans are not combined.
    static EnRenderableType RenderableType(CRenderable* renderable);
    /// False under RCS_NO_PACKER.
    bool InitPacker();
    void UpdateNewAddRenderCombine();
    void UpdateBatchRenderCombine(std::uint64_t limit);
    void UpdateRenderCmbRree();

    std::set<CRenderable*> m_pending;
    EnRenderCmbStrategy m_packStrategy = RCS_NORMAL_PACKER;
    std::unique_ptr<CRenderCmbPackerBase> m_packer;
    bool m_vbo = false;
    bool m_spreadCompressedMultiIndex = true;
    bool m_combineTransparent = false;
    std::set<CScene*> m_scenes;
    CRefPtr<CRenderCmbTree> m_tree;
    std::uint64_t m_onPaintLimit = 5000;
    std::uint64_t m_freeTimeLimit = 5000;
    std::uint64_t m_newAddRenderableNum = 0;
    bool m_enabled = false;
    bool m_combineMode = false;
    bool m_treeDirty = false;
    bool m_cullSceneOptimization = true;
    bool m_autoCombine = true;
    bool m_restoreData = true;
    EnStreamRenderCmbStrategy m_streamStrategy = SRCS_BY_PRIORITY_HINT;
    EnPrimRenderCmbStrategy m_primitiveStrategy = PRCS_PACK;
};

} // namespace kbe
