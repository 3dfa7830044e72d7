#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCamera.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GRefNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CEffect;
class CRectangleOverlay;
class CRenderPassChain;
class CShaderUniform;
class CStateSet;
class CTexture;
class CTextureTarget;

/// Collects a wire-frame copy of every visible visual node whose outline is switched on. The
/// copies share one line state set and one effect of the visitor's own; the visitor only
/// collects: the technique attaches the copies after the walk. Frame thread only.
class BRANNICK_API WireFrameNodeVisitor : public CNodeVisitor
{
public:
    WireFrameNodeVisitor();
    /// Takes the visitor's effect out of the effect manager.
    ~WireFrameNodeVisitor() override;
    WireFrameNodeVisitor(const WireFrameNodeVisitor&) = delete;
    WireFrameNodeVisitor& operator=(const WireFrameNodeVisitor&) = delete;

    void Visit(CVisualNode* node) override;
    using CNodeVisitor::Visit;

    CStateSet* GetStateSet() const { return m_stateSet.get(); }
    CEffect* GetEffect() const { return m_effect.get(); }
    /// The copies made since the last ClearReferenceNodes, in the order of the walk.
    const std::vector<CRefPtr<CRefVisualNode>>& GetReferenceNodes() const { return m_nodes; }
    void ClearReferenceNodes() { m_nodes.clear(); }

private:
    CRefPtr<CStateSet> m_stateSet;
    CRefPtr<CEffect> m_effect;
    std::vector<CRefPtr<CRefVisualNode>> m_nodes;
};

/// Draws the edges of the chain's models: as the picture alone, over the scene, or as wire-frame
/// copies of the nodes. The screen modes read the G-buffer's position, normal and depth.
/// Built, owned and deleted by the chain's post-process manager, which registers the
/// passes when it is made; the passes belong to the chain. Frame thread only.
class BRANNICK_API COutLineTechnique
{
public:
    /// What the outline technique draws.
    enum EnSELECT_OUTLINE_MODE : std::int32_t
    {
        /// The outline picture alone; the main scene pass stops drawing.
        SOM_OUTLINE_ONLY = 0,
        /// The outline over the scene.
        SOM_OUTLINE_OVER_SCENE = 1,
        /// Wire-frame copies of the outlined nodes, no screen pass.
        SOM_WIRE_FRAME = 2
    };

    /// Builds nothing on the chain yet: CreateResources does.
    COutLineTechnique(CRenderPassChain* chain, CCamera* camera, EnSELECT_OUTLINE_MODE mode);
    /// Releases the resources first.
    virtual ~COutLineTechnique();
    COutLineTechnique(const COutLineTechnique&) = delete;
    COutLineTechnique& operator=(const COutLineTechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);

    /// Builds what the current mode needs. Throws the chain's duplicate-name CErrorException
    /// when the targets exist still (a second call without a release).
    virtual void CreateResources();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }
    CCamera* GetCamera() const { return m_camera.get(); }
    EnSELECT_OUTLINE_MODE GetMode() const { return m_mode; }
    EnSELECT_OUTLINE_MODE GetOutLineMode() const { return m_mode; }
    /// Moves the technique to the mode; nothing for the current mode or an unknown one.
    void SwitchMode(EnSELECT_OUTLINE_MODE mode);

    // The setters change the shared uniforms, which the shader reads at the next frame.
    void SetOutLineColor(const CColor& colour);
    void SetBackGroundColor(const CColor& colour);
    void SetModelFaceColor(const CColor& colour);
    /// The angle in degrees between two neighbours' normals beyond which they meet at an edge.
    void SetCriticalAngle(float degrees);
    /// How sharply a depth step must bend to count as an edge: higher finds more edges.
    void SetTolerance(float tolerance);
    /// Recolours the wire-frame copies, those made already included.
    void SetWireFrameColor(const CColor& colour);
    const CColor& GetOutLineColor() const { return m_outLineColor; }
    const CColor& GetBackGroundColor() const { return m_backGroundColor; }
    const CColor& GetModelFaceColor() const { return m_modelFaceColor; }
    const CColor& GetWireFrameColor() const { return m_wireFrameColor; }
    float GetCriticalAngle() const { return m_criticalAngle; }
    float GetTolerance() const { return m_tolerance; }
    /// The uniforms in the order "OutLineColor", "BackGroundColor", "ModelFaceColor",
    /// "CriticalAngle", "Tolerance".
    const std::array<CRefPtr<CShaderUniform>, 5>& GetUniforms() const { return m_uniforms; }
    const WireFrameNodeVisitor& GetWireFrameVisitor() const { return *m_visitor; }

    /// Collects the wire-frame copies again, after the host changed the scene.
    void UpdateWireFrameData();
    /// Shows the position, normal and depth textures over the main scene pass, or takes
    /// them away.
    void SetDebugShow(bool show);

protected:
    /// Undoes CreateResources; the passes stay on the chain, off.
    virtual void ReleaseResources();

    void GBufferPass();
    void OutLinePass();
    void BlendPass();
    void ReleaseBlendPass();
    void DrawWireFrame();
    void ReleaseWireFrame();

private:
    /// "kbe_main_pass" shows the scene or not.
    void SetMainPassActive(bool active);

    CRenderPassChain* m_chain;
    CRefPtr<CCamera> m_camera;
    CRefPtr<CTextureTarget> m_inputTarget;
    CRefPtr<CTextureTarget> m_outLineTarget;
    CRefPtr<CTexture> m_positionTexture;
    CRefPtr<CTexture> m_normalTexture;
    CRefPtr<CTexture> m_depthTexture;
    CRefPtr<CTexture> m_colorTexture;
    std::array<CRefPtr<CRectangleOverlay>, 3> m_overlays;
    std::array<CRefPtr<CShaderUniform>, 5> m_uniforms;
    EnSELECT_OUTLINE_MODE m_mode;
    float m_criticalAngle = 88.0f;
    float m_tolerance = 160.0f;
    CColor m_outLineColor;
    CColor m_backGroundColor;
    CColor m_modelFaceColor;
    CColor m_wireFrameColor;
    std::unique_ptr<WireFrameNodeVisitor> m_visitor;
    /// Whether the screen modes' G-buffer attachments, target, program and effect are held.
    bool m_screenResources = false;
};

} // namespace kbe
