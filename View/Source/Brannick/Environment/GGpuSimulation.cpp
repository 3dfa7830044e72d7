/*
 * Builds the pieces of a simulation that keeps its elements as float texels. Texel data becomes an
 * image, the image fills a render target, and lookup quads give a draw the position of each
 * element's texel. A copy pass draws one texture into another target through a program built from
 * shader files. Programs are built and removed by name through the same recipe type, so removal
 * needs the names used for building.
 */
#include "Environment/GGpuSimulation.h"

#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GImage.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShader.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CErrorException.h>

namespace kbe::simulation {

// Without a texture manager the largest side counts as 0, so every size throws. With a largest
// side of 4096, 4096 x 1 passes, while 4097 x 1 and 0 x 8 throw.
void CheckPoolSize(const std::wstring& what, std::int32_t width, std::int32_t height)
{
    const CTextureManager* textures = CTextureManager::GetInstance();
    const std::int32_t largest = textures ? textures->GetMaxTextureSize() : 0;
    if (width < 1 || height < 1 || width > largest || height > largest)
        KBE_THROW(what + L" needs a pool of 1 to " + std::to_wstring(largest) + L" texels a side, not " +
                  std::to_wstring(width) + L" x " + std::to_wstring(height) + L".");
}

CRefPtr<CImage> FloatImage(const float* texels, std::uint32_t width, std::uint32_t height)
{
    CRefPtr<CImage> image = new CImage;
    image->SetPixelType(PDT_FLOAT);
    image->SetData(texels, width, height, 1, PF_FLOAT32_RGBA, 0);
    return image;
}

CTextureTarget* CreateFloatTarget(CRenderPassChain& chain, const std::wstring& name, std::uint32_t width,
                                  std::uint32_t height, const float* texels)
{
    CTextureTarget* target = chain.CreateRenderTexture(
        name, CRenderTargetDesc(width, height, PF_FLOAT32_RGBA, DF_DEFAULT, false, 4, SF_DEFAULT), TEX_TYPE_2D,
        FrameBufferType(FBT_COLOUR | FBT_DEPTH), false);
    // Nothing can be filled without a texture, so the target goes back as it came, null included.
    if (!target || !target->GetTexture())
        return target;
    // The size is tied to the element count; a resize with the window would break the match of
    // texels to elements.
    target->SetAutoResize(false, 1.0f, 1.0f);
    CTexture* texture = target->GetTexture();
    texture->InitByImage(FloatImage(texels, width, height).get());
    // On the GPU now: an upload left for a later touch would overwrite what a pass drew into
    // the texture by then.
    texture->Touch();
    return target;
}

// A texel holds one element's data, so linear filtering would blend neighbouring elements into
// values that belong to none. When no texture state comes back, the state set gets no settings
// here.
void AddNearestTexture(CStateSet& states, CTexture* texture)
{
    if (CTextureState* state = states.CreateTextureState(texture, 0)) {
        state->SetFilter(CTextureState::FM_NEAREST, CTextureState::FM_NEAREST);
        state->SetWrap(CTextureState::WM_CLAMP_TO_EDGE);
    }
}

// Elements run along a row first. In a 4 x 2 pool, element 5 lies in column 1, row 1, so all its
// vertices carry x = 1.5 / 4 = 0.375 and y = 1.5 / 2 = 0.75. A side of 0 gives empty lists, and
// the loop with its divisions never runs.
CLookupQuads BuildLookupQuads(std::int32_t width, std::int32_t height)
{
    static const CVec2<float> c_corners[4] = {CVec2<float>(0, 0), CVec2<float>(1, 0), CVec2<float>(1, 1),
                                              CVec2<float>(0, 1)};
    // Widened before multiplying, since the product of two large sides can exceed 32 bits.
    const std::size_t count = std::size_t(width) * std::size_t(height);
    CLookupQuads quads;
    quads.positions.reserve(count * 4);
    quads.texcoords.reserve(count * 4);
    quads.indices.reserve(count * 6);
    for (std::size_t i = 0; i < count; ++i) {
        // The half texel puts the lookup at the texel's centre, away from the borders where
        // rounding could pick a neighbour.
        const float x = (float(i % std::size_t(width)) + 0.5f) / float(width);
        const float y = (float(i / std::size_t(width)) + 0.5f) / float(height);
        for (int corner = 0; corner < 4; ++corner) {
            quads.positions.emplace_back(x, y, float(corner + 1));
            quads.texcoords.push_back(c_corners[corner]);
        }
        const unsigned first = unsigned(i * 4);
        // Corners 0, 3, 1 and 1, 3, 2 share the diagonal and turn the same way, so face culling
        // treats both triangles alike. Element 5 starts at vertex 20 and gets 20, 23, 21, 21, 23,
        // 22.
        for (unsigned offset : {0u, 3u, 1u, 1u, 3u, 2u})
            quads.indices.push_back(first + offset);
    }
    return quads;
}

// Only fills the recipe; the helper does the building. An empty configure is passed on as it is.
CShaderProgram* BuildFileProgram(const std::wstring& program, const std::wstring& vertexShader,
                                 const std::wstring& vertexFile, const std::wstring& fragmentShader,
                                 const std::wstring& fragmentFile,
                                 const std::function<void(CShader& vertex, CShader& fragment)>& configure)
{
    CPostProcessHelper::CProgramRecipe recipe;
    recipe.program = program;
    recipe.vertexShader = vertexShader;
    recipe.vertexSource.file = vertexFile;
    recipe.fragmentShader = fragmentShader;
    recipe.fragmentSource.file = fragmentFile;
    recipe.configure = configure;
    return CPostProcessHelper::BuildProgram(recipe);
}

// The states hold the program and the source texture, a technique of the named effect holds the
// states, and the pass draws with that effect into the target.
CRenderQuadPass* CreateCopyPass(CRenderPassChain& chain, const CCopyPassNames& names,
                                CRenderPass::EnRenderPassGroup group, CTextureTarget* target, CTexture* source)
{
    CRenderQuadPass* pass = chain.CreateRenderQuadPass(names.pass, group);
    pass->SetRenderTarget(target);
    // One copy a frame, after the frame's one step: continued draws of a slow frame copy
    // nothing again.
    pass->SetFlag(CRenderPass::RPF_NEW_FRAME_ONLY);
    CRefPtr<CStateSet> states = new CStateSet;
    states->SetShaderProgram(BuildFileProgram(names.program, names.vertexShader, L"Shaders/Standard_quad_vs.glsl",
                                              names.fragmentShader, L"Shaders/Rain/copy_ps.glsl"));
    AddNearestTexture(*states, source);
    CEffect* effect = CEffectManager::GetInstance()->GetOrCreate(names.effect);
    effect->CreateTechnique()->AddStateSet(states.get());
    pass->SetEffect(effect);
    return pass;
}

// Names alone identify what goes; the source files and configure stay unset.
void RemoveProgram(const std::wstring& program, const std::wstring& vertexShader, const std::wstring& fragmentShader)
{
    CPostProcessHelper::CProgramRecipe recipe;
    recipe.program = program;
    recipe.vertexShader = vertexShader;
    recipe.fragmentShader = fragmentShader;
    CPostProcessHelper::RemoveProgram(recipe);
}

} // namespace kbe::simulation
