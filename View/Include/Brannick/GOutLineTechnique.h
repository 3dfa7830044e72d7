#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCamera.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>

namespace kbe {

class CRenderPassChain;

/// Draws the edges of the chain's models: as the picture alone, over the scene, or as wire-frame
/// copies of the nodes.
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

    COutLineTechnique(CRenderPassChain* chain, CCamera* camera, EnSELECT_OUTLINE_MODE mode);
    /// Releases the resources first.
    virtual ~COutLineTechnique();
    COutLineTechnique(const COutLineTechnique&) = delete;
    COutLineTechnique& operator=(const COutLineTechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);

    /// Builds the targets, effects and programs and switches the passes on; for now it builds
    /// nothing and the passes stay off.
    virtual void CreateResources();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }
    CCamera* GetCamera() const { return m_camera.get(); }
    EnSELECT_OUTLINE_MODE GetMode() const { return m_mode; }
    /// Moves the technique to the mode.
    void SwitchMode(EnSELECT_OUTLINE_MODE mode);

protected:
    /// Undoes CreateResources; the passes stay on the chain, off.
    virtual void ReleaseResources();

private:
    CRenderPassChain* m_chain;
    CRefPtr<CCamera> m_camera;
    EnSELECT_OUTLINE_MODE m_mode;
};

} // namespace kbe
