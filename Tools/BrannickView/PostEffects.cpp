/*
 * Turns the asked-for screen-space effects on at the chain's post-process manager. For the outline
 * it first walks the scene and moves plain state sets into named effects, then creates the
 * technique. The names collect in one list shared by the visitor and the owning object, whose
 * destructor removes the effects by them.
 */
#include "PostEffects.h"

#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GOutLineTechnique.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GVisualNode.h>

#include <map>

namespace kbe::view {
namespace {

/// Switches every visual node's outline on and moves plain state sets into effects, one
/// effect per state set.
class CMaterialVisitor : public CNodeVisitor
{
public:
    explicit CMaterialVisitor(std::vector<std::wstring>& names) : m_names(names) { }

    void Visit(CVisualNode* node) override
    {
        node->SetOutLineEnable(true);
        for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i) {
            CRenderable* renderable = node->GetRenderable(i);
            CStateSet* states = renderable->GetStateSet();
            // A renderable that already has an effect keeps it, and one without a state set has
            // nothing to move.
            if (renderable->GetEffect() || !states)
                continue;
            // A state set met for the first time gets a null entry here, filled through the
            // reference; later renderables with the same set reuse its effect.
            CEffect*& effect = m_effects[states];
            if (!effect) {
                // The number is the list's size before the push: two distinct state sets give
                // material0 and material1.
                m_names.push_back(L"BrannickView_material" + std::to_wstring(m_names.size()));
                effect = CEffectManager::GetInstance()->GetOrCreate(m_names.back());
                effect->CreateTechnique()->AddStateSet(states);
            }
            renderable->SetEffect(effect);
        }
        CNodeVisitor::Visit(node);
    }
    using CNodeVisitor::Visit;

private:
    std::vector<std::wstring>& m_names;
    std::map<const CStateSet*, CEffect*> m_effects;
};

} // namespace

CPostEffects::CPostEffects(CRenderPassChain& chain, CScene& scene, CCamera& camera, const CViewOptions& options)
{
    CPostProcessManager& manager = *chain.GetPostProcessTechManager();
    if (options.outline) {
        CMaterialVisitor materials(m_effects);
        scene.GetRootNode()->AcceptVisitor(&materials);
        manager.CreateOrGetOutLineTechnique(&camera, COutLineTechnique::EnSELECT_OUTLINE_MODE(*options.outline));
    }
    if (options.fxaa)
        manager.CreateOrGetFXAATechnique();
    if (options.colorGrading)
        manager.CreateOrGetColorGradingTechnique();
}

CPostEffects::~CPostEffects()
{
    for (const std::wstring& name : m_effects)
        CEffectManager::GetInstance()->Remove(name);
}

} // namespace kbe::view
