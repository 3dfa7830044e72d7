#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GLayerElement.h>
#include <Brannick/GRenderPass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShader.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CVec2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

namespace kbe {

class CEffect;
class COverlayElement;
class CRectangleOverlay;
class CRenderPassChain;
class CGraphicsDevice;
class CRenderQuadPass;
class CRenderScenePass;
class CShaderProgram;
class CStateSet;
class CTextureTarget;

/// The steps every screen-space technique of a pass chain takes the same way: registering
/// and finding its passes by name, making its texture targets, building its shader programs
/// and hanging debug views over the main scene pass. Frame thread only, like the chain.
class BRANNICK_API CPostProcessHelper
{
public:
    /// The kinds of pass a technique registers.
    enum EnPassKind : std::int32_t
    {
        PK_INPUT = 0, ///< CInputRenderPass
        PK_QUAD = 1, ///< CRenderQuadPass
        PK_SCENE = 2 ///< CRenderScenePass
    };

    /// One pass of a technique's registration table.
    struct CPassEntry
    {
        const wchar_t* name;
        EnPassKind kind;
    };

    /// Where a stage's source comes from: a file under the resource folder (a relative path
    /// such as "Shaders/Standard_quad_vs.glsl"), or, when no file is named, a text held in
    /// the library.
    struct CShaderSource
    {
        std::wstring file;
        std::string text;
    };

    /// A shader program of a technique: its name and its two stages. Programs are shared by
    /// name: a program that is complete already is answered as it is.
    struct CProgramRecipe
    {
        std::wstring program;
        std::wstring vertexShader;
        CShaderSource vertexSource;
        std::wstring fragmentShader;
        CShaderSource fragmentSource;
        /// Called once the stages have their source, before they go on the program, only
        /// when the program was not complete: version lines, defines and uniforms.
        std::function<void(CShader& vertex, CShader& fragment)> configure;
        /// The language of the program and its stages; SL_AUTO is the selected render
        /// system's. A source written for one language names it.
        EnShaderLanguage language = SL_AUTO;
    };

    /// The pass group of every technique pass.
    static constexpr CRenderPass::EnRenderPassGroup c_passGroup = CRenderPass::RPG_THIRD;

    /// What makes an effect or scheme name unique to a chain: the chain's address as 16
    /// upper-case hexadecimal digits, the same on every C++ runtime.
    static std::wstring ChainSuffix(const CRenderPassChain* chain);
    /// The name with the chain's suffix: the name of an effect or scheme of that chain alone.
    static std::wstring ChainName(const std::wstring& name, const CRenderPassChain* chain)
    {
        return name + ChainSuffix(chain);
    }

    /// Creates the pass in the post-process group, switched off. Throws the chain's
    /// duplicate-name CErrorException for a name the chain holds.
    static CRenderPass* RegisterPass(CRenderPassChain& chain, const CPassEntry& entry);
    /// RegisterPass for every entry, in order.
    template <std::size_t N>
    static void RegisterPasses(CRenderPassChain& chain, const CPassEntry (&entries)[N])
    {
        for (const CPassEntry& entry : entries)
            RegisterPass(chain, entry);
    }
    /// The pass of that name, created again with the kind in the group when the chain has
    /// none of that name (the host may have destroyed it). A pass of that name of another
    /// kind is answered as it is.
    static CRenderPass* GetOrCreatePass(CRenderPassChain& chain, const CPassEntry& entry,
                                        CRenderPass::EnRenderPassGroup group = c_passGroup);

    /// The pass of the entry (GetOrCreatePass, in the post-process group) switched on, with
    /// the target (for an output pass the chain gives it its target at every layout) and the
    /// output setting; the technique sets its flag and effect itself.
    static CRenderPass* SwitchPassOn(CRenderPassChain& chain, const CPassEntry& entry, CRenderTarget* target,
                                     bool output);
    /// Switches off every pass of the entries the chain holds; they stay on the chain.
    template <std::size_t N>
    static void SwitchPassesOff(CRenderPassChain& chain, const CPassEntry (&entries)[N])
    {
        for (const CPassEntry& entry : entries)
            SwitchPassOff(chain, entry);
    }
    static void SwitchPassOff(CRenderPassChain& chain, const CPassEntry& entry);

    /// A scene pass of the first pass group, ahead of the group's others (the host's main
    /// pass among them): what it draws is there when they read it, in the same frame. Throws
    /// the chain's duplicate-name CErrorException for a name it holds.
    static CRenderScenePass* CreateLeadingScenePass(CRenderPassChain& chain, const std::wstring& name);

    /// A 2D texture target of the chain (32 × 32, R8G8B8A8, depth 2, stencil 6, 4 samples,
    /// multisampled as asked) that follows the chain's output size; null when the backend
    /// makes none. Throws the chain's duplicate-name CErrorException for a name it holds.
    static CTextureTarget* CreateAutoResizeTexture(CRenderPassChain& chain, const std::wstring& name,
                                                   EnDepthFormat depthFormat, FrameBufferType buffers,
                                                   bool multiSample);

    /// The recipe's program in the recipe's language; null when the backend runs no programs. A stage that is not
    /// complete gets its source (a file that cannot be read is logged by the stage and leaves it incomplete: the
    /// program is answered all the same).
    static CShaderProgram* BuildProgram(const CProgramRecipe& recipe);
    /// Unloads and removes the recipe's program and its two stages, in the language
    /// BuildProgram used; nothing without a backend, and names it does not hold are skipped.
    static void RemoveProgram(const CProgramRecipe& recipe);

    /// The chain's effect of the name (ChainName) with a new technique whose new state set
    /// (given back in `states`) reads the textures on units 0, 1, ... with texture-coordinate
    /// set 0, clamped to the edge and filtered as asked: the effect of a quad pass that reads
    /// other passes' pictures.
    static CEffect* CreateQuadEffect(CRenderPassChain& chain, const std::wstring& effect,
                                     std::initializer_list<CTexture*> textures, CTextureState::EnFilterMode filter,
                                     CStateSet*& states);
    /// Removes the chain's effect of the name from the effect manager; nothing when absent.
    static void RemoveEffect(CRenderPassChain& chain, const std::wstring& effect);

    /// Shows the element over the viewport of the chain's "kbe_main_pass"; false (nothing
    /// changes) when the chain has no such scene pass or the element is null.
    static bool AddMainPassOverlay(CRenderPassChain& chain, COverlayElement* element);
    /// Takes the element off that viewport; nothing without the pass.
    static void RemoveMainPassOverlay(CRenderPassChain& chain, COverlayElement* element);

    /// For a quad pass's own drawing: the pass's device, its viewport the whole target and the
    /// target's colour and depth cleared; null when the pass has no device or no target.
    static CGraphicsDevice* ClearQuadPassTarget(CRenderQuadPass* pass, const CColor& clear);

    /// One debug view of a technique: a picture shown 256 × 256 pixels large on the top edge
    /// of the main scene pass's viewport, aligned and offset as given.
    struct CDebugView
    {
        CTexture* texture;
        CLayerElement::EnHorizontalAlignment horizontal;
        CVec2<float> offset;
    };

    /// What a debug view without a picture shows.
    enum EnMissingPicture : std::int32_t
    {
        MP_EMPTY_VIEW = 0, ///< the view, blue
        MP_NO_VIEW = 1 ///< nothing
    };

    /// Shows each view once (one overlay each in `overlays`, kept only when the viewport took
    /// it) or takes every shown view off the viewport. Without a "kbe_main_pass" scene pass
    /// the overlays are dropped and nothing is shown.
    static void ShowDebugViews(CRenderPassChain& chain, std::span<CRefPtr<CRectangleOverlay>> overlays,
                               std::span<const CDebugView> views, bool show, EnMissingPicture missing);
    /// The same for a fixed number of views, one overlay each.
    template <std::size_t N>
    static void ShowDebugViews(CRenderPassChain& chain, std::array<CRefPtr<CRectangleOverlay>, N>& overlays,
                               const CDebugView (&views)[N], bool show, EnMissingPicture missing)
    {
        ShowDebugViews(chain, std::span<CRefPtr<CRectangleOverlay>>(overlays), std::span<const CDebugView>(views), show,
                       missing);
    }

    CPostProcessHelper() = delete;
};

} // namespace kbe
