/*
 * Drives render combining: renderables wait in a pending set until an update moves a bounded
 * number of them into the packer, which then merges them. The packer is made on first need and
 * dropped by Clear or by a change of strategy. Pack also reports to the tree which nodes it took
 * over or could not support and marks the tree dirty, and the next update rebuilds it. Packing
 * runs with this manager set as the current one in the global manager, since packages find the
 * manager and its tree there.
 */
#include <Brannick/GRenderCmbManage.h>

#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbCollection.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbPacker.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GRenderCmbVisitor.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderable.h>

#include <Orvell/CSingleton.h>

namespace kbe {

CRenderCmbManage::CRenderCmbManage() : m_tree(new CRenderCmbTree)
{ }

CRenderCmbManage::~CRenderCmbManage()
{
    Clear();
}

void CRenderCmbManage::Clear()
{
    // Updates return at once from here on until combining is enabled again; the pack strategy is
    // kept.
    m_enabled = false;
    m_combineMode = false;
    m_pending.clear();
    m_scenes.clear();
    m_treeDirty = false;
    m_tree->Clear();
    // The collections go with the packer and let their members go without asking for them again.
    m_packer.reset();
}

void CRenderCmbManage::SetPackStrategy(EnRenderCmbStrategy strategy)
{
    if (strategy == m_packStrategy)
        return;
    // Only the packer goes. The next InitPacker builds one for the new strategy, while renderables
    // still pending stay pending.
    m_packStrategy = strategy;
    m_packer.reset();
}

bool CRenderCmbManage::InitPacker()
{
    if (m_packer)
        return true;
    if (m_packStrategy == RCS_NO_PACKER)
        return false;
    m_packer = std::make_unique<CRenderCmbNormalPacker>();
    return true;
}

EnRenderableType CRenderCmbManage::RenderableType(CRenderable* renderable)
{
    if (!renderable)
        return RT_NOT_COMBINABLE;
    // A reference is classified by the renderable it refers to.
    if (renderable->IsRefRenderable())
        renderable = static_cast<CRefRenderable*>(renderable)->GetSource(true);
    if (!renderable)
        return RT_NOT_COMBINABLE;
    EnRenderableType type = RT_NOT_COMBINABLE;
    if (const auto* multi = dynamic_cast<const CMultiIndexRenderable*>(renderable))
        type = multi->GetGeometryDataType() == GDT_MULTI_INDEX ? RT_COMPRESSED_MULTI_INDEX : RT_MULTI_INDEX;
    else if (dynamic_cast<const CPrimitiveRenderable*>(renderable))
        type = RT_PRIMITIVE;
    else if (const auto* stream = dynamic_cast<const CStreamRenderable*>(renderable))
        type = stream->GetVertexBufferBindingNum() > 1 ? RT_STREAM_MULTI_BINDING : RT_STREAM;
    const EnPrimitiveType primitive = renderable->PrimitiveType();
    // Strips and fans are refused whatever the class: laid end to end in one buffer, their
    // primitives would join across members.
    if (primitive == OT_LINE_STRIP || primitive == OT_TRIANGLE_STRIP || primitive == OT_TRIANGLE_FAN)
        return RT_NOT_COMBINABLE;
    return type;
}

void CRenderCmbManage::UpdateRenderCmbProcess(bool idle)
{
    if (!m_enabled || !m_combineMode)
        return;
    UpdateNewAddRenderCombine();
    // Both limits count renderables, not time: Pack compares them with the number it has taken.
    UpdateBatchRenderCombine(idle ? m_freeTimeLimit : m_onPaintLimit);
    UpdateRenderCmbRree();
}

void CRenderCmbManage::UpdateNewAddRenderCombine()
{
    if (m_newAddRenderableNum <= c_threshold)
        return;
    m_newAddRenderableNum = 0;
    if (m_scenes.empty())
        return;
    CRenderCmbVisitor visitor;
    (*m_scenes.begin())->GetRootNode()->AcceptVisitor(&visitor);
}

void CRenderCmbManage::UpdateBatchRenderCombine(std::uint64_t limit)
{
    // The test is strict, so a pending set of exactly the threshold size goes on waiting.
    if (m_autoCombine && m_pending.size() > c_threshold)
        Pack(limit);
}

void CRenderCmbManage::UpdateRenderCmbRree()
{
    // The tree is kept also while the optimisation is off: the scene pass then culls its
    // packages beside the scene root, which skips what they draw.
    if (m_treeDirty) {
        m_tree->BuildRenderCmbTree();
        m_treeDirty = false;
    }
    m_tree->EmptyContainer();
}

bool CRenderCmbManage::IsNeedFreeTimeAutoBatchRenderCombine() const
{
    return m_enabled && m_combineMode && m_autoCombine && m_pending.size() > c_threshold;
}

void CRenderCmbManage::Pack(std::uint64_t limit)
{
    CSingleton<CRenderCmbGlobalManage>::GetInstance().SetCurrentViewRenderCmbManage(this);
    // Combine mode is switched on even with nothing to pack, which lets later calls of
    // UpdateRenderCmbProcess get past their first test.
    if (m_pending.empty() || !InitPacker()) {
        m_combineMode = true;
        return;
    }
    if (m_treeDirty)
        UpdateRenderCmbRree();
    std::uint64_t taken = 0;
    // With 250 pending and a limit of 100, this run takes 100 and leaves 150 for later updates.
    while (!m_pending.empty() && taken < limit) {
        CRenderable* renderable = *m_pending.begin();
        m_pending.erase(m_pending.begin());
        ++taken;
        CSceneNode* node = renderable->GetSceneNode();
        const EnRenderableType type = RenderableType(renderable);
        const CStateSet* own = renderable->GetStateSet();
        if (type == RT_NOT_COMBINABLE) {
            m_tree->RequestUnsupportNode(node);
        } else if (!m_combineTransparent && own && own->IsTransparent()) {
            m_tree->RequestUnsupportNode(node);
            m_tree->RemoveChild(node);
        } else {
            m_packer->RequestRenderCmbPack(type, renderable);
            m_tree->RemoveChild(node);
        }
    }
    // Merging waits until the loop has handed over all it took, so that a package is built with
    // its members gathered.
    m_packer->Pack();
    m_combineMode = true;
    m_treeDirty = true;
}

void CRenderCmbManage::RequestRenderCmbPack(EnRenderableType type, CRenderable* renderable)
{
    // A request may create the packer; the matching withdrawal below never does, as without a
    // packer there is nothing to withdraw.
    if (InitPacker())
        m_packer->RequestRenderCmbPack(type, renderable);
}

void CRenderCmbManage::UnrequestRenderCmbPack(EnRenderableType type, CRenderable* renderable)
{
    if (m_packer)
        m_packer->UnrequestRenderCmbPack(type, renderable);
}

void CRenderCmbManage::ForgetRenderable(CRenderable* renderable)
{
    // The pending set, the tree and the packer can each know the renderable, so all three have to
    // drop it.
    m_pending.erase(renderable);
    m_tree->ForgetRenderable(renderable);
    if (m_packer)
        m_packer->ForgetRenderable(renderable);
}

void CRenderCmbManage::GetAllRenderCmbPackages(std::vector<CRenderCmbPackage*>& packages) const
{
    packages.clear();
    if (m_packer)
        m_packer->GetAllRenderCmbPackages(packages);
}

std::uint64_t CRenderCmbManage::DumpMemoryInfo(std::wostream& out) const
{
    return m_packer ? m_packer->DumpMemoryInfo(out) : 0;
}

} // namespace kbe
