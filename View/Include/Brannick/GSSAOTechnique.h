#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCamera.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kbe {

class CRectangleOverlay;
class CRenderPassChain;
class CShaderProgram;
class CShaderUniform;
class CTexture;
class CTextureTarget;

/// Screen-space ambient occlusion of the chain's scene, from the view-space positions and normals
/// of the G-buffer: a quad pass estimates, per pixel, how much of a normal-oriented hemisphere of
/// 64 samples lies behind what the G-buffer holds; two quad passes blur that factor with a
/// separable Gaussian; a last quad pass darkens the picture drawn before it by the blurred factor.
///
/// A listener on the G-buffer pass runs the three occlusion passes only in frames after the scene
/// was marked SSAO-dirty (or the G-buffer pass was dirty or unfinished); in all other frames the
/// blend pass reuses the last result. The occlusion passes draw in the second sweep after the
/// G-buffer pass and read this frame's G-buffer.
///
/// The effects and the occlusion program (whose "projection" reads this technique's camera) carry
/// the chain in their names; the blur and blend programs are shared by name.
/// Built, owned and deleted by the chain's post-process manager, which registers the
/// passes when it is made; the passes belong to the chain. Frame thread only.
class BRANNICK_API CSSAOTechnique
{
public:
    /// The number of kernel samples the occlusion program holds.
    static constexpr int c_maxKernelSize = 64;

    /// Switches the three occlusion passes on for frames that need a new result. Technique
    /// values given to it (SetMinFramePerSecond, SetMinRenderVertexCount) reach the chain at
    /// every draw of the pass; Restore gives the chain back what it held before.
    class BRANNICK_API CSSAOUpdateListener : public CRenderScenePass::CRenderPassListener
    {
    public:
        void PreRender(CRenderScenePass* pass) override;
        void PostRender(CRenderScenePass*) override { }

        void SetMinFramePerSecond(unsigned int fps) { m_fps = fps; }
        void SetMinRenderVertexCount(unsigned int count) { m_vertexCount = count; }
        /// Puts back the chain's own values where the chain still holds those this listener
        /// wrote, and forgets them.
        void Restore(CRenderPassChain& chain);

    private:
        std::optional<unsigned int> m_fps;
        std::optional<unsigned int> m_vertexCount;
        // The chain's own values, from just before this listener first wrote its own.
        std::optional<unsigned int> m_savedFps;
        std::optional<unsigned int> m_savedVertexCount;
    };

    CSSAOTechnique(CRenderPassChain* chain, CScene* scene, CCamera* camera);
    /// Releases the resources first.
    virtual ~CSSAOTechnique();
    CSSAOTechnique(const CSSAOTechnique&) = delete;
    CSSAOTechnique& operator=(const CSSAOTechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);
    /// Whether the device runs the occlusion programs: a driver version 4 or later, or 3.3.
    static bool IsSupportedOnCurrentDevice();

    /// The noise texels (red, green, blue bytes of 4 × 4 pixels, row by row) and then the
    /// kernel, from one Mersenne Twister started at its standard seed: the same for every
    /// technique.
    static std::vector<std::uint8_t> MakeNoise();
    static std::vector<CVec3<float>> MakeKernel();

    /// Holds G-buffer attachments 0 and 1, builds the targets, effects and programs and
    /// switches the passes on. Throws the chain's duplicate-name CErrorException when the
    /// chain holds a target of one of the technique's names.
    virtual void CreateResources();

    /// The number of samples the occlusion reads, clamped to 1 .. 64.
    void SetKernelSize(int size);
    int GetKernelSize() const { return m_kernelSize; }
    void SetRadius(float radius);
    void SetIntensityRatio(float ratio);
    /// Tiled rendering: the picture is one tile, at this pixel offset, of a larger picture of
    /// this size whose occlusion was computed whole; a size of (0, 0) means no tiling.
    void SetSceneTileOffset(const CVec2<float>& offset);
    void SetSceneTotalTileSize(const CVec2<float>& size);

    /// Stored and given to the chain at every draw of the G-buffer pass while the technique
    /// lives; the chain gets its own value back when the technique goes. Before the first
    /// call they answer the chain's value at creation.
    void SetMinFramePerSecond(int fps);
    int GetMinFramePerSecond() const { return m_minFramePerSecond; }
    void SetMinRenderVertexCount(int count);
    int GetMinRenderVertexCount() const { return m_minRenderVertexCount; }

    /// The camera the occlusion program takes its projection from.
    void SetSSAOAutoLinkSourceCamera(CCamera* camera);
    void SetSSAOIsOpenTwoSideLighting(bool on);
    /// Passes the counts to the G-buffer and to the "ClipVolumePhongLighting" program.
    void SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount);
    /// With autoResize the G-buffer and the three occlusion targets follow the output size;
    /// without, they take the size (truncated) and keep it.
    void SetSSAOViewPortSize(bool autoResize, const CVec2<float>& size);
    /// Shows or hides the position, normal, raw and blurred occlusion views over the chain's
    /// "kbe_main_pass"; nothing without that pass.
    void SetDebugShow(bool show);

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }
    CScene* GetScene() const { return m_scene.get(); }
    CCamera* GetCamera() const { return m_camera.get(); }
    CSSAOUpdateListener* GetListener() const { return m_listener.get(); }
    CTexture* GetNoiseTexture() const { return m_noise.get(); }
    CShaderProgram* GetSSAOProgram() const { return m_ssaoProgram.get(); }

protected:
    /// Undoes CreateResources; the passes stay on the chain, off, and the G-buffer pass loses
    /// the listener.
    virtual void ReleaseResources();

    void GBufferPass();
    void SSAOPass();
    void GuassBlurPass();
    void BlendPass();

private:
    CRenderPassChain* m_chain;
    CRefPtr<CScene> m_scene;
    CRefPtr<CCamera> m_camera;
    unsigned int m_width = 32;
    unsigned int m_height = 32;
    // The blend pass is an output pass: the chain gives it its target, so it has none of its own.
    CRefPtr<CTextureTarget> m_ssaoTarget;
    CRefPtr<CTextureTarget> m_blurTarget;
    CRefPtr<CTextureTarget> m_blurPostTarget;
    CRefPtr<CTextureTarget> m_inputTarget;
    CRefPtr<CTexture> m_position;
    CRefPtr<CTexture> m_normal;
    CRefPtr<CTexture> m_noise;
    CRefPtr<CShaderUniform> m_kernelSizeUniform;
    CRefPtr<CShaderUniform> m_intensityUniform;
    CRefPtr<CShaderUniform> m_radiusUniform;
    CRefPtr<CShaderUniform> m_tileOffsetUniform;
    CRefPtr<CShaderUniform> m_tileSizeUniform;
    CRefPtr<CShaderProgram> m_ssaoProgram;
    CRefPtr<CShaderProgram> m_blurProgram;
    CRefPtr<CShaderProgram> m_blurPostProgram;
    CRefPtr<CShaderProgram> m_blendProgram;
    std::array<CRefPtr<CRectangleOverlay>, 4> m_debugOverlays;
    CRefPtr<CSSAOUpdateListener> m_listener;
    int m_minFramePerSecond;
    int m_minRenderVertexCount;
    int m_kernelSize = c_maxKernelSize;
    float m_intensityRatio = 1.5f;
    CVec2<float> m_tileOffset;
    CVec2<float> m_tileSize;
};

} // namespace kbe
